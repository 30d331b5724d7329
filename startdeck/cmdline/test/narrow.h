// Test messages: UTF-16 text shown with its ASCII characters, '?' for the rest.
#pragma once

#include <string>
#include <string_view>

namespace VX::CmdLine::Testing {

inline std::string Narrow(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        out += c < 0x80 ? char(c) : '?';
    }
    return out;
}
inline std::string Narrow(const char16_t* s) {
    return s == nullptr ? "(null)" : Narrow(std::u16string_view(s));
}

}  // namespace VX::CmdLine::Testing
