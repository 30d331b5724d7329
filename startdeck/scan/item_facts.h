#pragma once

// What the scan adds to an item beside its source's record: where the entry lives, whether
// its resolved file is missing, and Windows' own switch for it. File questions go through the
// scan's resolution context (folders listed once); the switches are read once per scan, when
// the first entry needs them.

#include <optional>
#include <string>

#include "startdeck/cmdline/scan_resolve_context.h"
#include "startdeck/scan/source_set.h"
#include "startdeck/scan/startup_item.h"
#include "startdeck/scan/windows_switch_table.h"

namespace Security {

class ItemFacts {
public:
    ItemFacts(SourceSet& sources, VX::CmdLine::CScanResolveContext& context)
        : sources_(sources), context_(context) {}

    // Fills `where`, `fileMissing`, `windowsSwitch` and the file whose signature counts
    // (`checkedFile`, `host`). A missing file is a non-empty path
    // that names nothing, or a folder; an item without a path misses nothing. `machineRun32`:
    // an Other item from the machine's 32-bit Run key, which Windows switches by Run32.
    void Fill(StartupItem& item, bool machineRun32 = false);

private:
    const std::wstring& WindowsFolder();
    const WindowsSwitchTable& Switches();

    SourceSet& sources_;
    VX::CmdLine::CScanResolveContext& context_;
    std::optional<WindowsSwitchTable> switches_;
    std::optional<std::wstring> windowsFolder_;
};

}  // namespace Security
