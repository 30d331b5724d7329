#include "startdeck/scan/item_facts.h"

#include <windows.h>

#include <vector>

#include "startdeck/cmdline/cmdline_env.h"
#include "startdeck/scan/item_where.h"
#include "startdeck/trust/entry_trust.h"
#include "vx/win/u16.h"

namespace Security {

const std::wstring& ItemFacts::WindowsFolder() {
    if (!windowsFolder_) {
        char16_t folder[MAX_PATH] = {};
        windowsFolder_.emplace(context_.QueryWindowsDirectory(folder, MAX_PATH)
                                   ? VX::Win::ToWide(folder)
                                   : std::wstring());
    }
    return *windowsFolder_;
}

const WindowsSwitchTable& ItemFacts::Switches() {
    if (!switches_) {
        std::vector<SwitchRecord> records;
        sources_.WindowsSwitches(records);
        switches_.emplace(records);
    }
    return *switches_;
}

void ItemFacts::Fill(StartupItem& item, bool machineRun32) {
    // The other places name their key and value themselves.
    if (item.kind != Other) {
        item.where = ItemWhere(item, item.kind == Task ? WindowsFolder() : std::wstring());
    }

    item.fileMissing = false;
    if (!item.path.empty()) {
        const auto attributes = context_.QueryFileAttributes(VX::Win::ToU16(item.path).c_str());
        item.fileMissing = !attributes || (*attributes & VX::CmdLine::kAttrDirectory) != 0;
    }

    item.windowsSwitch = WindowsSwitchNone;
    if (item.kind == Startup) {
        item.windowsSwitch = Switches().Of(item.location, item.name);
    } else if (item.kind == Other && machineRun32) {
        item.windowsSwitch = Switches().Find(true, ApprovedKey::Run32, item.name);
    }

    Trust::FillCheckedFile(item, context_);
}

}  // namespace Security
