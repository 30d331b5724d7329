#include "startdeck/sources/runkeys/run_reg_enumer.h"

#include <shlwapi.h>

#include <new>
#include <utility>

#include "startdeck/scan/startup_item.h"
#include "startdeck/sources/runkeys/run_keys.h"

BOOL CRunRegEnumer::Enumerate() {
    EnumerateKey(HKEY_LOCAL_MACHINE, RunKeys::kRunKey, HklmRun);
    EnumerateKey(HKEY_CURRENT_USER, RunKeys::kRunKey, HkcuRun);
    return TRUE;
}

LONG CRunRegEnumer::EnumerateKey(HKEY root, const wchar_t* subKey, std::int32_t location) {
    // Values that are not strings are passed over: Windows does not start them either.
    return ForEachStringValue(root, subKey,
                              [&](const std::wstring& name, const std::wstring& data) {
                                  if (!data.empty()) {
                                      Append({name, data, location, 0});
                                  }
                                  return true;
                              });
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
