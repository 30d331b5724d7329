#include "startdeck/export/export_row.h"

namespace Security::Export {

std::u16string_view KindName(std::int32_t kind) {
    switch (kind) {
        case Startup:
            return u"Startup";
        case Task:
            return u"Task";
        case Service:
            return u"Service";
        case Other:
            return u"Other";
        default:
            return {};
    }
}

std::optional<std::int32_t> KindOfName(std::u16string_view name) {
    for (const std::int32_t kind : {Startup, Task, Service, Other}) {
        if (name == KindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

std::u16string_view SwitchName(std::int32_t windowsSwitch) {
    switch (windowsSwitch) {
        case WindowsSwitchAllowed:
            return u"Allowed";
        case WindowsSwitchDisabled:
            return u"Disabled";
        default:
            return {};
    }
}

std::optional<std::int32_t> SwitchOfName(std::u16string_view name) {
    for (const std::int32_t state :
         {WindowsSwitchNone, WindowsSwitchAllowed, WindowsSwitchDisabled}) {
        if (name == SwitchName(state)) {
            return state;
        }
    }
    return std::nullopt;
}

std::optional<std::u16string_view> SignatureStateOf(std::u16string_view text) {
    constexpr std::u16string_view kNotVerified = u"Not verified";
    if (text.starts_with(u"Not verified: ")) {
        return kNotVerified;
    }
    for (const std::u16string_view state :
         {std::u16string_view(), std::u16string_view(u"Verified"), kNotVerified,
          std::u16string_view(u"Unsigned"), std::u16string_view(u"Not checked")}) {
        if (text == state) {
            return state;
        }
    }
    return std::nullopt;
}

}  // namespace Security::Export
