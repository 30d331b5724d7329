/*
 * Decides whether the tests may run in this process and answers path questions for them.
 * WhyNotInRig wants two independent signs, the environment marker and Wine itself, and returns the
 * first missing one as text.
 */
#include "tests/rig/test_rig.h"

#include <windows.h>

#include <shlobj.h>

namespace VX::TestRig {

std::wstring WhyNotInRig() {
    wchar_t marker[64] = {};
    DWORD n = ::GetEnvironmentVariableW(L"VX_TEST_RIG", marker, 64);
    if (n == 0 || n >= 64 || std::wstring(marker) != L"disposable-prefix") {
        return L"VX_TEST_RIG is not set: run the tests through ctest or cmake/wine-run.sh";
    }
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and Windows' own does not, so the marker alone is not
    // enough on a real machine.
    if (ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr) {
        return L"not running under Wine: these tests change machine state and never run on "
               L"a real Windows machine";
    }
    return {};
}

std::wstring BinaryDirectory() {
    wchar_t path[MAX_PATH * 2] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring dir(path, n);
    // The + 1 keeps the separator; if none is found, npos + 1 wraps to 0 and the result is empty.
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, path))) {
        return {};
    }
    return path;
}

bool PathExists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace VX::TestRig
