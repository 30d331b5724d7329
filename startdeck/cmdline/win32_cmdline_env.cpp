#include "startdeck/cmdline/win32_cmdline_env.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <climits>
#include <cwchar>

#include "startdeck/cmdline/quiet_error_mode.h"
#include "vx/win/scoped_handle.h"
#include "vx/win/u16.h"

namespace VX::CmdLine {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units pass through unchanged");

wchar_t* W(char16_t* s) {
    return reinterpret_cast<wchar_t*>(s);
}
const wchar_t* W(const char16_t* s) {
    return reinterpret_cast<const wchar_t*>(s);
}

DWORD Cap(size_t cap) {
    return cap > MAXDWORD ? MAXDWORD : static_cast<DWORD>(cap);
}

// The Get*W calls that return the length written (without NUL), or the size needed (with
// NUL) when the buffer is too small, or 0 on failure.
bool FitsReturned(DWORD n, size_t cap) {
    return n != 0 && n < cap;
}

bool SpecialFolder(int csidl, char16_t* buf, size_t cap) {
    wchar_t folder[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, folder, csidl, FALSE)) {
        return false;
    }
    const size_t len = wcslen(folder);
    if (len + 1 > cap) {
        return false;
    }
    wmemcpy(W(buf), folder, len + 1);
    return true;
}

}  // namespace

std::optional<uint32_t> CWin32CmdLineEnv::QueryFileAttributes(const char16_t* path) {
    DWORD attributes;
    {
        CQuietErrorMode quiet;
        attributes = ::GetFileAttributesW(W(path));
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::nullopt;
    }
    return attributes;
}

bool CWin32CmdLineEnv::QueryLongPathName(const char16_t* path, char16_t* buf, size_t cap) {
    return FitsReturned(::GetLongPathNameW(W(path), W(buf), Cap(cap)), cap);
}

bool CWin32CmdLineEnv::QuerySystemDirectory(char16_t* buf, size_t cap) {
    const UINT cch = cap > UINT_MAX ? UINT_MAX : static_cast<UINT>(cap);
    return FitsReturned(::GetSystemDirectoryW(W(buf), cch), cap);
}

bool CWin32CmdLineEnv::QueryWindowsDirectory(char16_t* buf, size_t cap) {
    const UINT cch = cap > UINT_MAX ? UINT_MAX : static_cast<UINT>(cap);
    return FitsReturned(::GetSystemWindowsDirectoryW(W(buf), cch), cap);
}

bool CWin32CmdLineEnv::QueryProgramFilesDirectory(char16_t* buf, size_t cap) {
    return SpecialFolder(CSIDL_PROGRAM_FILES, buf, cap);
}

bool CWin32CmdLineEnv::QueryCommonProgramFilesDirectory(char16_t* buf, size_t cap) {
    return SpecialFolder(CSIDL_PROGRAM_FILES_COMMON, buf, cap);
}

bool CWin32CmdLineEnv::QueryTempDirectory(char16_t* buf, size_t cap) {
    return FitsReturned(::GetTempPathW(Cap(cap), W(buf)), cap);
}

bool CWin32CmdLineEnv::QueryCurrentDirectory(char16_t* buf, size_t cap) {
    return FitsReturned(::GetCurrentDirectoryW(Cap(cap), W(buf)), cap);
}

std::optional<std::u16string> CWin32CmdLineEnv::QueryPathVariable() {
    // The value can change between the size query and the read; retry until it fits.
    std::wstring value;
    DWORD needed = ::GetEnvironmentVariableW(L"path", nullptr, 0);
    while (needed != 0) {
        value.resize(needed);
        const DWORD got = ::GetEnvironmentVariableW(L"path", value.data(), needed);
        if (got < needed) {
            value.resize(got);
            return Win::ToU16(value);
        }
        needed = got;
    }
    if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    return std::u16string();
}

std::optional<std::u16string> CWin32CmdLineEnv::QueryFirstArgument(const char16_t* commandLine) {
    int count = 0;
    Win::UniqueLocalBlock block(::CommandLineToArgvW(W(commandLine), &count));
    if (!block || count < 1) {
        return std::nullopt;
    }
    const auto* argv = static_cast<LPWSTR*>(block.Get());
    return Win::ToU16(argv[0]);
}

}  // namespace VX::CmdLine
