// The machine's writable folders, from the prefix's real known folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "startdeck/trust/entry_trust.h"

namespace Security::Trust {
namespace {

std::string Narrow(const std::wstring& s) {
    std::string out;
    for (const wchar_t c : s) {
        out += (c > 0 && c < 0x80) ? char(c) : '?';
    }
    return out;
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring Variable(const wchar_t* name) {
    wchar_t buffer[MAX_PATH] = {};
    const DWORD units = ::GetEnvironmentVariableW(name, buffer, MAX_PATH);
    return units > 0 && units < MAX_PATH ? std::wstring(buffer, units) : std::wstring();
}

TEST(MachineWritableFoldersTest, TheFoldersExist) {
    const WritableFolders folders = MachineWritableFolders();
    ASSERT_FALSE(folders.trees.empty());
    ASSERT_EQ(folders.roots.size(), 1u);
    for (const std::wstring& folder : folders.trees) {
        std::printf("tree: %s\n", Narrow(folder).c_str());  // for the log's reader
        SCOPED_TRACE(Narrow(folder));
        EXPECT_TRUE(IsFolder(folder));
    }
    for (const std::wstring& folder : folders.roots) {
        std::printf("root: %s\n", Narrow(folder).c_str());
        SCOPED_TRACE(Narrow(folder));
        EXPECT_TRUE(IsFolder(folder));
    }
}

TEST(MachineWritableFoldersTest, TheProfilesRootHoldsTheUsersProfile) {
    const WritableFolders folders = MachineWritableFolders();
    ASSERT_FALSE(folders.trees.empty());
    const std::wstring profile = Variable(L"USERPROFILE");
    ASSERT_FALSE(profile.empty());
    SCOPED_TRACE(Narrow(folders.trees[0]) + " / " + Narrow(profile));
    EXPECT_TRUE(InWritableFolder(profile, WritableFolders{{folders.trees[0]}, {}}));
    EXPECT_TRUE(InWritableFolder(profile + L"\\AppData\\x.exe", folders));
}

TEST(MachineWritableFoldersTest, TempIsWritableAndTheSystemFolderIsNot) {
    const WritableFolders folders = MachineWritableFolders();
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0u);
    EXPECT_TRUE(InWritableFolder(std::wstring(temp) + L"x.exe", folders));
    const std::wstring windows = Variable(L"SystemRoot");
    ASSERT_FALSE(windows.empty());
    EXPECT_TRUE(InWritableFolder(windows + L"\\Temp\\x.exe", folders));
    EXPECT_FALSE(InWritableFolder(windows + L"\\system32\\x.exe", folders));
    EXPECT_FALSE(InWritableFolder(windows + L"\\x.exe", folders));
    // Directly in the common application data, not below it.
    EXPECT_TRUE(InWritableFolder(folders.roots[0] + L"\\x.exe", folders));
    EXPECT_FALSE(InWritableFolder(folders.roots[0] + L"\\Vendor\\x.exe", folders));
}

}  // namespace
}  // namespace Security::Trust
