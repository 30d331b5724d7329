#include "startdeck/sources/runkeys/run_reg_enumer.h"

#include <shlwapi.h>

#include <new>
#include <utility>

#include "startdeck/scan/startup_item.h"
#include "startdeck/sources/runkeys/run_keys.h"
#include "vx/win/scoped_handle.h"

BOOL CRunRegEnumer::Enumerate() {
    EnumerateKey(HKEY_LOCAL_MACHINE, RunKeys::kRunKey, HklmRun);
    EnumerateKey(HKEY_CURRENT_USER, RunKeys::kRunKey, HkcuRun);
    return TRUE;
}

LONG CRunRegEnumer::EnumerateKey(HKEY root, const wchar_t* subKey, std::int32_t location) {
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
            continue;  // not a string: Windows passes it over too
        }
        if (read != ERROR_SUCCESS) {
            break;
        }
        if (!data.empty()) {
            Append({name, data, location, 0});
        }
    }
    return ERROR_SUCCESS;
}

LONG CRunRegEnumer::ReadStringValue(HKEY key, DWORD index, std::wstring& name, std::wstring& data) {
    DWORD nameSize = 260;  // characters
    DWORD dataSize = 260;  // bytes
    for (;;) {
        // The data buffer is twice the declared size and zeroed, so text stored without a
        // terminator still ends in a NUL.
        std::vector<wchar_t> nameBuffer(nameSize + 1, L'\0');
        std::vector<BYTE> dataBuffer(static_cast<std::size_t>(dataSize) * 2 + sizeof(wchar_t), 0);
        DWORD type = REG_SZ;
        const LONG result = ::SHEnumValueW(key, index, nameBuffer.data(), &nameSize, &type,
                                           dataBuffer.data(), &dataSize);
        if (result == ERROR_MORE_DATA) {
            nameSize += 260;
            dataSize += 260;
            continue;
        }
        if (result != ERROR_SUCCESS) {
            return result;
        }
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            return ERROR_BAD_FORMAT;
        }
        name.assign(nameBuffer.data());
        data.assign(reinterpret_cast<const wchar_t*>(dataBuffer.data()));
        return ERROR_SUCCESS;
    }
}

void CRunRegEnumer::Append(RunRegEntry entry) {
    try {
        entries_.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        // An entry that cannot be stored is dropped; the listing goes on.
    }
}
