#include "startdeck/ui/row_shell.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "vx/lookup/lookup_page.h"
#include "vx/lookup/lookup_page_win.h"
#include "vx/win/shell_open.h"

namespace Security {

std::wstring SelectInExplorerArguments(const std::wstring& path) {
    const bool unsafe = std::any_of(path.begin(), path.end(),
                                    [](wchar_t c) { return c == L'"' || c < L' ' || c == 0x7F; });
    if (path.empty() || unsafe) {
        return {};
    }
    return L"/select,\"" + path + L"\"";
}

bool OpenFileLocation(const std::wstring& path) {
    const std::wstring arguments = SelectInExplorerArguments(path);
    wchar_t windows[MAX_PATH] = {};
    const UINT n = ::GetWindowsDirectoryW(windows, MAX_PATH);
    if (arguments.empty() || n == 0 || n >= MAX_PATH) {
        return false;
    }
    const std::wstring explorer = std::wstring(windows, n) + L"\\explorer.exe";
    return VX::Win::ShellOpen(L"open", explorer.c_str(), arguments.c_str());
}

bool HashForLookUp(const std::wstring& path, std::string& hexDigest) {
    hexDigest.clear();
    uint8_t digest[20] = {};
    VX::Lookup::HashFile(path.c_str(), digest);
    // Twenty zero bytes: the file could not be opened (no file's digest is all zero).
    if (std::all_of(std::begin(digest), std::end(digest), [](uint8_t b) { return b == 0; })) {
        return false;
    }
    hexDigest = VX::Lookup::HexDigest(digest);
    return true;
}

void OpenLookUpPage(const std::string& hexDigest) {
    VX::Lookup::WriteLookupPage(hexDigest);
}

}  // namespace Security
