/*
 * Splits a value's text into trimmed items and tells whether one item is a given system program.
 * Items are compared as whole paths after expansion, so one that carries arguments doesn't match.
 * The two functions share no state; a caller can split first and test each item.
 */
#include "startdeck/sources/other/program_list.h"

#include <windows.h>

namespace {

bool SameText(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The first call returns the length with its terminator, which the final resize drops. If the
// variables change between the calls so that the lengths differ, the text comes back unexpanded.
std::wstring Expanded(const std::wstring& text) {
    const DWORD units = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (units == 0) {
        return text;
    }
    std::wstring out(units, L'\0');
    if (::ExpandEnvironmentStringsW(text.c_str(), out.data(), units) != units) {
        return text;
    }
    out.resize(units - 1);
    return out;
}

}  // namespace

std::vector<std::wstring> SplitProgramList(const std::wstring& text, const wchar_t* separators) {
    std::vector<std::wstring> items;
    size_t at = 0;
    // `<=` gives an empty tail one last pass that adds nothing. With separator `,` the text `a,
    // b,` gives `a` (end 1) and `b` (end 4), then stops after at = 5.
    while (at <= text.size()) {
        size_t end = text.find_first_of(separators, at);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        const size_t first = text.find_first_not_of(L" \t", at);
        if (first != std::wstring::npos && first < end) {
            const size_t last = text.find_last_not_of(L" \t", end - 1);
            items.push_back(text.substr(first, last - first + 1));
        }
        at = end + 1;
    }
    return items;
}

bool IsSystemProgram(const std::wstring& program, const wchar_t* fileName,
                     const std::wstring& folder) {
    std::wstring path = Expanded(program);
    // Quotes go after expansion, so a pair that came from a variable is stripped too.
    if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') {
        path = path.substr(1, path.size() - 2);
    }
    return SameText(path, fileName) || SameText(path, folder + L"\\" + fileName);
}
