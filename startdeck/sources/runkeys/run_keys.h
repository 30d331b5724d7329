#pragma once

// The registry keys the Run sources read and the store keys disabled values move into.

#include <windows.h>

#include <cstdint>

#include "startdeck/scan/startup_item.h"

namespace RunKeys {

inline constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kMachineStoreKey[] = L"Software\\Ormex\\run\\Disable\\hklm";
inline constexpr wchar_t kUserStoreKey[] = L"Software\\Ormex\\run\\Disable\\hkcu";
// Read only: where 360safe keeps the Run values it disabled, under both hives.
inline constexpr wchar_t k360DisabledKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\360Disabled";

struct RegPlace {
    HKEY root;
    const wchar_t* key;
};

// Root and key of a registry location code (1 to 4); false for any other code.
inline bool PlaceOf(std::int32_t location, RegPlace* place) {
    switch (location) {
        case HklmRun:
            *place = {HKEY_LOCAL_MACHINE, kRunKey};
            return true;
        case HkcuRun:
            *place = {HKEY_CURRENT_USER, kRunKey};
            return true;
        case HklmRunDisabled:
            *place = {HKEY_LOCAL_MACHINE, kMachineStoreKey};
            return true;
        case HkcuRunDisabled:
            *place = {HKEY_CURRENT_USER, kUserStoreKey};
            return true;
        default:
            return false;
    }
}

}  // namespace RunKeys
