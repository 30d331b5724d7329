#pragma once

// What the scan adds to an item beside its source's record: where the entry lives, whether
// its resolved file is missing, and Windows' own switch for it. File questions go through the
// scan's resolution context (folders listed once); the switches are read once per scan, when
// the first Run value or startup file needs them.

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

    // Fills `where`, `fileMissing` and `windowsSwitch`. A missing file is a non-empty path
    // that names nothing, or a folder; an item without a path misses nothing.
    void Fill(StartupItem& item);

private:
    const std::wstring& WindowsFolder();

    SourceSet& sources_;
    VX::CmdLine::CScanResolveContext& context_;
    std::optional<WindowsSwitchTable> switches_;
    std::optional<std::wstring> windowsFolder_;
};

}  // namespace Security
