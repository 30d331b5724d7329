#pragma once

// Text checks on 360safe's disabled Run values and on value names. Portable: the data comes
// from a key another product writes.

#include <cstddef>
#include <string>
#include <string_view>

namespace RunKeys {

inline char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Equal when they differ only in the case of the letters A-Z.
inline bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// 360safe keeps a disabled command as "rem " + command. True for data longer than the
// prefix that starts with it in any ASCII case; `command` then receives the rest.
inline bool ParseRemCommand(std::u16string_view data, std::u16string* command) {
    constexpr std::u16string_view kPrefix = u"rem ";
    if (data.size() <= kPrefix.size() ||
        !EqualsIgnoreAsciiCase(data.substr(0, kPrefix.size()), kPrefix)) {
        return false;
    }
    if (command != nullptr) {
        command->assign(data.substr(kPrefix.size()));
    }
    return true;
}

}  // namespace RunKeys
