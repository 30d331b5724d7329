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
    // What the signature check found. None: read from an export written before these fields,
    // so nothing is known of them (an empty Signature means the check never answered).
    std::optional<std::u16string> publisher;  // the signer's name as read
    std::optional<std::u16string> signature;  // as SignatureText writes it
    std::optional<std::u16string> runs;       // the file a host program runs; empty: no host
    std::optional<std::u16string> notes;      // why the entry deserves a look

    bool operator==(const ExportRow&) const = default;
};

// "Startup", "Task", "Service", "Other"; empty for any other kind.
std::u16string_view KindName(std::int32_t kind);
std::optional<std::int32_t> KindOfName(std::u16string_view name);

// "Allowed", "Disabled"; empty for none.
std::u16string_view SwitchName(std::int32_t windowsSwitch);
std::optional<std::int32_t> SwitchOfName(std::u16string_view name);

// A Signature text's state: "Verified", "Not verified" (also for "Not verified: reason"),
// "Unsigned", "Not checked", or empty while not answered; none for any other text.
std::optional<std::u16string_view> SignatureStateOf(std::u16string_view text);

}  // namespace Security::Export
