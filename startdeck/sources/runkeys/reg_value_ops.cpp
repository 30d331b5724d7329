#include "startdeck/sources/runkeys/reg_value_ops.h"

#include <vector>

#include "vx/win/scoped_handle.h"

namespace {

// The moves built on these calls report only success or failure: a failed call also leaves
// its code in the thread's last error, for the window to tell why. A too-small buffer is no
// failure.
LONG Reported(LONG result) {
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) {
        ::SetLastError(static_cast<DWORD>(result));
    }
    return result;
}

}  // namespace

LONG RegValueOps::Read(HKEY root, const wchar_t* key, const wchar_t* name, DWORD* type, BYTE* data,
                       DWORD* size) const {
    VX::Win::UniqueKey opened;
    const LONG result = ::RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, opened.Receive());
    if (result != ERROR_SUCCESS) {
        return Reported(result);
    }
    // RegQueryValueExW, unlike SHGetValueW, neither expands nor terminates the data.
    return Reported(::RegQueryValueExW(opened.Get(), name, nullptr, type, data, size));
}

LONG RegValueOps::Write(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type,
                        const BYTE* data, DWORD size) const {
    VX::Win::UniqueKey opened;
    const LONG result = ::RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                          opened.Receive(), nullptr);
    if (result != ERROR_SUCCESS) {
        return Reported(result);
    }
    // RegSetValueExW counts in a terminator that the caller left out when the character after
    // the data happens to be NUL. Values move with their exact byte count, so the data is
    // written from a copy followed by a character that is not NUL.
    if ((type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) && size > 0) {
        std::vector<BYTE> guarded(data, data + size);
        guarded.insert(guarded.end(), {0xFF, 0xFF});
        return Reported(::RegSetValueExW(opened.Get(), name, 0, type, guarded.data(), size));
    }
    return Reported(::RegSetValueExW(opened.Get(), name, 0, type, data, size));
}

LONG RegValueOps::Delete(HKEY root, const wchar_t* key, const wchar_t* name) const {
    VX::Win::UniqueKey opened;
    const LONG result = ::RegOpenKeyExW(root, key, 0, KEY_SET_VALUE, opened.Receive());
    if (result != ERROR_SUCCESS) {
        return Reported(result);
    }
    return Reported(::RegDeleteValueW(opened.Get(), name));
}

const RegValueOps& RegValueOps::Real() {
    static const RegValueOps real;
    return real;
}
