// Portable code holds UTF-16 as char16_t; Win32 code as wchar_t (16-bit on Windows).
// These two convert at the boundary without changing a unit.
#pragma once

#include <string>
#include <string_view>

namespace VX::Win {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wchar_t is UTF-16");

inline std::wstring ToWide(std::u16string_view s) {
    return std::wstring(reinterpret_cast<const wchar_t*>(s.data()), s.size());
}

inline std::u16string ToU16(std::wstring_view s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.data()), s.size());
}

}  // namespace VX::Win
