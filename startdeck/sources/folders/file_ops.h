#pragma once

// The file calls a startup-file move makes. The real ones are the default; tests put a double
// in front of them to make one step fail or to act as a cross-volume move that could not
// remove its source, which real files under Wine cannot be made to do.

#include <windows.h>

class FileOps {
public:
    virtual ~FileOps() = default;
    virtual BOOL Move(const wchar_t* from, const wchar_t* to, DWORD flags) const;
    virtual BOOL Delete(const wchar_t* path) const;
    virtual BOOL Copy(const wchar_t* from, const wchar_t* to, BOOL failIfExists) const;
    virtual BOOL Exists(const wchar_t* path) const;

    static const FileOps& Real();
};
