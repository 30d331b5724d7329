#include "startdeck/scan/windows_switch_table.h"

namespace Security {

namespace {

int Index(bool machine, ApprovedKey key) {
    return (machine ? kApprovedKeyCount : 0) + static_cast<int>(key);
}

}  // namespace

WindowsSwitchTable::WindowsSwitchTable(const std::vector<SwitchRecord>& records) {
    for (const SwitchRecord& r : records) {
        keys_[Index(r.machine, r.key)].emplace(r.name, r.state);
    }
}

std::int32_t WindowsSwitchTable::Find(bool machine, ApprovedKey key,
                                      const std::wstring& name) const {
    const Names& names = keys_[Index(machine, key)];
    const auto it = names.find(name);
    return it == names.end() ? WindowsSwitchNone : it->second;
}

std::int32_t WindowsSwitchTable::Of(std::int32_t location, const std::wstring& name) const {
    switch (location) {
        case HklmRun:
        case HklmRunDisabled:
        case HkcuRun:
        case HkcuRunDisabled: {
            const bool machine = location == HklmRun || location == HklmRunDisabled;
            const std::int32_t state = Find(machine, ApprovedKey::Run, name);
            return state != WindowsSwitchNone ? state : Find(machine, ApprovedKey::Run32, name);
        }
        case CommonStartup:
        case CommonStartupDisabled:
            return Find(true, ApprovedKey::StartupFolder, name);
        case UserStartup:
        case UserStartupDisabled:
            return Find(false, ApprovedKey::StartupFolder, name);
        default:
            return WindowsSwitchNone;
    }
}

}  // namespace Security
