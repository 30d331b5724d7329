#pragma once

// One startup entry as an export file holds it, and the texts its list and Windows' switch
// are written as.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "startdeck/scan/startup_item.h"

namespace Security::Export {

struct ExportRow {
    std::int32_t kind = Startup;  // the list: Startup, Task, Service
    std::u16string name;          // the key the entry is addressed by
    std::u16string displayName;
    bool enabled = false;
    std::u16string description;
    std::u16string path;             // the resolved file
    std::u16string commandLine;      // as the source stores it
    std::u16string location;         // the key, folder or task path the entry lives in
    std::optional<bool> fileExists;  // none: no resolved path to look for
    std::u16string sha1;             // lower-case hex; empty when the file could not be read
    std::int32_t windowsSwitch = WindowsSwitchNone;

    bool operator==(const ExportRow&) const = default;
};

// "Startup", "Task", "Service", "Other"; empty for any other kind.
std::u16string_view KindName(std::int32_t kind);
std::optional<std::int32_t> KindOfName(std::u16string_view name);

// "Allowed", "Disabled"; empty for none.
std::u16string_view SwitchName(std::int32_t windowsSwitch);
std::optional<std::int32_t> SwitchOfName(std::u16string_view name);

}  // namespace Security::Export
