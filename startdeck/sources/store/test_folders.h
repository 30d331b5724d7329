#pragma once

// Test helpers for the store and startup folders of the test prefix.

#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/rig/wait.h"
#include "vx/win/scoped_handle.h"

namespace TestFolders {

inline std::wstring Known(int csidl) {
    wchar_t path[MAX_PATH] = {};
    EXPECT_TRUE(::SHGetSpecialFolderPathW(nullptr, path, csidl, TRUE)) << csidl;
    return path;
}

inline int RunLinux(const std::string& command);
inline std::string UnixPath(const std::wstring& path);

// Names in a folder, without "." and "..".
inline std::vector<std::wstring> Entries(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    VX::Win::UniqueFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (find) {
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") {
                names.push_back(name);
            }
        } while (::FindNextFileW(find.Get(), &data));
    }
    return names;
}

// Names of the processes running, for a failure message.
inline std::wstring Processes() {
    std::wstring names;
    VX::Win::UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = snapshot && ::Process32FirstW(snapshot.Get(), &entry); more;
         more = ::Process32NextW(snapshot.Get(), &entry)) {
        names += L" ";
        names += entry.szExeFile;
    }
    return names;
}

// Removes a folder with everything in it (a link only as a link); nothing when it is missing.
inline void RemoveTree(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        EXPECT_EQ(0, RunLinux("rm -f '" + UnixPath(path) + "'")) << path;
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_TRUE(::DeleteFileW(path.c_str())) << path;
        return;
    }
    for (const std::wstring& name : Entries(path)) {
        RemoveTree(path + L"\\" + name);
    }
    // A file deleted while another process of the prefix still has it open (Wine's menu
    // builder opens each shortcut the shell saves) stays in the folder until that process
    // closes it: wait for the folder to empty, and say what was left if it does not.
    DWORD error = ERROR_SUCCESS;
    const bool removed = VX::TestRig::Eventually(
        [&] {
            if (::RemoveDirectoryW(path.c_str())) {
                return true;
            }
            error = ::GetLastError();
            return false;
        },
        20000);
    if (removed) {
        return;
    }
    std::wstring left;
    for (const std::wstring& name : Entries(path)) {
        left += L" " + name;
    }
    ADD_FAILURE() << path << ": error " << error << ", left:" << left
                  << "; processes:" << Processes();
}

inline void WriteFile(const std::wstring& path, const std::string& content) {
    VX::Win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << path;
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()),
                            &written, nullptr));
}

// Content of a file, or "<missing>".
inline std::string ReadFile(const std::wstring& path) {
    VX::Win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    if (!file) {
        return "<missing>";
    }
    std::string content(::GetFileSize(file.Get(), nullptr), '\0');
    DWORD read = 0;
    ::ReadFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &read, nullptr);
    content.resize(read);
    return content;
}

inline bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Linux path of a file in the prefix (Wine's kernel32 export); empty outside Wine.
inline std::string UnixPath(const std::wstring& path) {
    using Fn = char*(__cdecl*)(const wchar_t*);
    const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* unix = fn ? fn(path.c_str()) : nullptr;
    std::string out = unix ? unix : "";
    ::HeapFree(::GetProcessHeap(), 0, unix);
    return out;
}

// Runs a Linux shell command and gives its exit status (-1 when it did not finish in a
// minute). Wine starts Linux programs, but hands back no process handle to wait on: the
// command leaves its status in a file when it is done.
inline int RunLinux(const std::string& command) {
    static int serial = 0;
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring done = std::wstring(temp) + L"vx-linux-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++serial) + L".status";
    ::DeleteFileW(done.c_str());
    const std::string status = UnixPath(done);
    const std::string script = "(" + command + "); echo $? > '" + status + ".tmp' && mv '" +
                               status + ".tmp' '" + status + "'";
    std::wstring line = L"Z:\\bin\\sh -c \"" + std::wstring(script.begin(), script.end()) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi)) {
        return -1;
    }
    VX::Win::UniqueHandle process(pi.hProcess), thread(pi.hThread);
    if (!VX::TestRig::Eventually([&] { return Exists(done); }, 60000)) {
        return -1;
    }
    const std::string text = ReadFile(done);
    ::DeleteFileW(done.c_str());
    return std::atoi(text.c_str());
}

// Makes `link` a Linux symbolic link to the folder `target`; Wine shows it as a folder that
// is a reparse point, as a junction is on Windows.
inline void LinkFolder(const std::wstring& link, const std::wstring& target) {
    const std::wstring parent = link.substr(0, link.find_last_of(L'\\'));
    ASSERT_EQ(0, RunLinux("ln -s '" + UnixPath(target) + "' '" + UnixPath(parent) + "/" +
                          std::string(link.begin() + parent.size() + 1, link.end()) + "'"))
        << link;
    const DWORD attributes = ::GetFileAttributesW(link.c_str());
    ASSERT_TRUE(attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        << link;
}

}  // namespace TestFolders
