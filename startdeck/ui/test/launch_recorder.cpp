// Test build of startdeck only: with VX_LAUNCH_LOG set, what the program would start through
// the shell (the lookup page, Explorer) is appended to that file instead of started, one line
// per start in UTF-8: verb, file and parameters, tab-separated. Installed before main runs.
#include <windows.h>

#include <string>

#include "vx/win/scoped_handle.h"
#include "vx/win/shell_open.h"

namespace {

std::wstring g_log;

HINSTANCE WINAPI Record(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT) {
    const std::wstring line = std::wstring(verb ? verb : L"") + L"\t" + (file ? file : L"") +
                              L"\t" + (parameters ? parameters : L"") + L"\n";
    std::string utf8(line.size() * 3, '\0');
    utf8.resize(::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                      utf8.data(), static_cast<int>(utf8.size()), nullptr,
                                      nullptr));
    VX::Win::UniqueHandle out(::CreateFileW(g_log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ,
                                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ::WriteFile(out.Get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));  // above 32: started
}

const bool g_installed = [] {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"VX_LAUNCH_LOG", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return false;
    }
    g_log.assign(path, n);
    VX::Win::SetShellOpenForTest(&Record);
    return true;
}();

}  // namespace
