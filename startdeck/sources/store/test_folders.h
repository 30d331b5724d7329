#pragma once

// Test helpers for the store and startup folders of the test prefix.

#include <windows.h>
#include <shlobj.h>

#include <string>

#include <gtest/gtest.h>

#include "vx/win/scoped_handle.h"

namespace TestFolders {

inline std::wstring Known(int csidl) {
    wchar_t path[MAX_PATH] = {};
    EXPECT_TRUE(::SHGetSpecialFolderPathW(nullptr, path, csidl, TRUE)) << csidl;
    return path;
}

// Removes a folder with everything in it; nothing when it is missing.
inline void RemoveTree(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_TRUE(::DeleteFileW(path.c_str())) << path;
        return;
    }
    WIN32_FIND_DATAW data{};
    VX::Win::UniqueFindHandle find(::FindFirstFileW((path + L"\\*").c_str(), &data));
    if (find) {
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") {
                RemoveTree(path + L"\\" + name);
            }
        } while (::FindNextFileW(find.Get(), &data));
    }
    find.Reset();
    EXPECT_TRUE(::RemoveDirectoryW(path.c_str())) << path;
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

}  // namespace TestFolders
