#pragma once

// Lists the values of the two Run keys (machine-wide first, then the user's).

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vx/win/scoped_handle.h"

struct RunRegEntry {
    std::wstring name;     // empty for the key's unnamed default value
    std::wstring command;  // data up to its first NUL, unexpanded
    std::int32_t location = 0;
    std::int32_t alsoIn360Store = 0;
};

class CRunRegEnumer {
public:
    CRunRegEnumer() = default;
    ~CRunRegEnumer() = default;  // not virtual: enumerators live on the stack
    CRunRegEnumer(const CRunRegEnumer&) = delete;
    CRunRegEnumer& operator=(const CRunRegEnumer&) = delete;

    // Lists HKLM's Run key, then HKCU's; a key that cannot be read adds nothing. Always TRUE.
    virtual BOOL Enumerate();
    // Appends the string values of root\subKey with non-empty data. Values of other types
    // are passed over, as Windows does when it starts the Run entries. Returns the error of
    // opening the key, else ERROR_SUCCESS.
    virtual LONG EnumerateKey(HKEY root, const wchar_t* subKey, std::int32_t location);

    // Name and data (each up to its first NUL) of the string value at `index`. ERROR_BAD_FORMAT
    // for a value that is not REG_SZ or REG_EXPAND_SZ (name and data unchanged); any other
    // registry error, such as ERROR_NO_MORE_ITEMS after the last value, unchanged.
    LONG ReadStringValue(HKEY key, DWORD index, std::wstring& name, std::wstring& data);

    // Calls visit(name, data) for each string value of root\subKey in order, passing over
    // values of other types, until visit returns false. Returns the error of opening the key,
    // else ERROR_SUCCESS.
    template <typename Visit>
    LONG ForEachStringValue(HKEY root, const wchar_t* subKey, Visit visit) {
        VX::Win::UniqueKey key;
        const LONG opened = ::RegOpenKeyExW(root, subKey, 0, KEY_READ, key.Receive());
        if (opened != ERROR_SUCCESS) {
            return opened;
        }
        std::wstring name;
        std::wstring data;
        for (DWORD index = 0;; ++index) {
            const LONG read = ReadStringValue(key.Get(), index, name, data);
            if (read == ERROR_BAD_FORMAT) {
                continue;
            }
            if (read != ERROR_SUCCESS || !visit(name, data)) {
                return ERROR_SUCCESS;
            }
        }
    }

    std::size_t GetCount() const { return entries_.size(); }
    const RunRegEntry& GetEntry(std::size_t index) const { return entries_[index]; }

protected:
    void Append(RunRegEntry entry);

private:
    std::vector<RunRegEntry> entries_;
};
