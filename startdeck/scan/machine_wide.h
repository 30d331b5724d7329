#pragma once

// Which entries start for the whole machine rather than for one user: the machine's Run key
// and startup folder and their store, tasks, services, and the other places' values under
// HKEY_LOCAL_MACHINE. Changing such an entry needs an administrator, and a file such an entry
// starts runs for every user. Portable, header only.

#include <cstddef>
#include <string_view>

#include "startdeck/scan/startup_item.h"

namespace Security {

// True when `where` (an Other entry's "root\key path\value name") lies in the machine's hive.
inline bool IsMachineHivePath(std::wstring_view where) {
    constexpr std::wstring_view kRoots[] = {L"HKEY_LOCAL_MACHINE\\", L"HKLM\\"};
    for (const std::wstring_view root : kRoots) {
        if (where.size() < root.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < root.size() && same; ++i) {
            wchar_t c = where[i];
            if (c >= L'a' && c <= L'z') {
                c = wchar_t(c - 32);
            }
            same = c == root[i];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

inline bool IsMachineWide(const StartupItem& item) {
    switch (item.kind) {
        case Task:
        case Service:
            return true;
        case Other:
            return IsMachineHivePath(item.where);
        default:
            break;
    }
    switch (item.location) {
        case HklmRun:
        case HklmRunDisabled:
        case CommonStartup:
        case CommonStartupDisabled:
            return true;
        default:
            return false;
    }
}

}  // namespace Security
