#include "startdeck/sources/runkeys/startup_approved.h"

#include "startdeck/scan/startup_item.h"
#include "vx/win/scoped_handle.h"

namespace StartupApproved {

std::int32_t SwitchOfValue(DWORD type, const BYTE* data, DWORD size) {
    if (type != REG_BINARY || size == 0 || data == nullptr) {
        return WindowsSwitchNone;
    }
    return (data[0] & 1) != 0 ? WindowsSwitchDisabled : WindowsSwitchAllowed;
}

LONG ReadKey(HKEY root, const wchar_t* key, std::vector<Entry>& out) {
    VX::Win::UniqueKey opened;
    LONG result = ::RegOpenKeyExW(root, key, 0, KEY_READ, opened.Receive());
    if (result != ERROR_SUCCESS) {
        return result;
    }
    DWORD maxName = 0;  // characters, without the terminator
    DWORD maxData = 0;  // bytes
    result = ::RegQueryInfoKeyW(opened.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, &maxName, &maxData, nullptr, nullptr);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    std::vector<wchar_t> name(maxName + 1);
    std::vector<BYTE> data(maxData + 1);
    for (DWORD index = 0;;) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        result = ::RegEnumValueW(opened.Get(), index, name.data(), &nameSize, nullptr, &type,
                                 data.data(), &dataSize);
        if (result == ERROR_MORE_DATA) {
            // A value grew since the sizes were read: the same index with larger buffers.
            name.resize(name.size() * 2 + 260);
            data.resize(data.size() * 2 + 260);
            continue;
        }
        if (result != ERROR_SUCCESS) {
            return result == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : result;
        }
        const std::int32_t state = SwitchOfValue(type, data.data(), dataSize);
        if (state != WindowsSwitchNone) {
            out.push_back({std::wstring(name.data(), nameSize), state});
        }
        ++index;
    }
}

}  // namespace StartupApproved
