#pragma once

// Orders names as the file system matches them: unit by unit after both are upper-cased by the
// system's table, so "App.EXE" and "app.exe" are one key.

#include <windows.h>

#include <climits>
#include <string_view>

namespace VX::CmdLine {

struct NoCaseLess {
    using is_transparent = void;

    bool operator()(std::wstring_view a, std::wstring_view b) const {
        return Compare(a, b) == CSTR_LESS_THAN;
    }
    static bool Same(std::wstring_view a, std::wstring_view b) {
        return Compare(a, b) == CSTR_EQUAL;
    }

private:
    static int Compare(std::wstring_view a, std::wstring_view b) {
        return ::CompareStringOrdinal(a.data(), Count(a), b.data(), Count(b), TRUE);
    }
    static int Count(std::wstring_view s) {
        return s.size() > size_t(INT_MAX) ? INT_MAX : static_cast<int>(s.size());
    }
};

}  // namespace VX::CmdLine
