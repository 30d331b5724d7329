#pragma once

// The three registry calls a value move makes. The real ones are the default; tests put a
// double in front of them to make one step fail, which the registry under Wine cannot.

#include <windows.h>

class RegValueOps {
public:
    virtual ~RegValueOps() = default;

    // Raw type and bytes of root\key\name (REG_EXPAND_SZ stays unexpanded). Null data asks
    // for type and size only. ERROR_MORE_DATA when the buffer is too small.
    virtual LONG Read(HKEY root, const wchar_t* key, const wchar_t* name, DWORD* type, BYTE* data,
                      DWORD* size) const;
    // Stores exactly `size` bytes; creates the key when missing.
    virtual LONG Write(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type,
                       const BYTE* data, DWORD size) const;
    virtual LONG Delete(HKEY root, const wchar_t* key, const wchar_t* name) const;

    static const RegValueOps& Real();
};
