#include "startdeck/sources/dir_file_list.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A fresh folder under the prefix's temp folder with a few files and a subfolder.
class DirFileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, temp));
        static int serial = 0;
        folder_ = std::wstring(temp) + L"dir_file_list_" + std::to_wstring(++serial);
        ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
        for (const wchar_t* name : {L"a.lnk", L"B.LNK", L"c.exe", L"notes.txt"}) {
            MakeFile(folder_ + L"\\" + name);
        }
        // A folder whose name matches the pattern is still no file.
        ASSERT_TRUE(::CreateDirectoryW((folder_ + L"\\sub.lnk").c_str(), nullptr));
        MakeFile(folder_ + L"\\sub.lnk\\inner.lnk");
    }

    static void MakeFile(const std::wstring& path) {
        HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h) << path;
        ::CloseHandle(h);
    }

    static std::vector<std::wstring> SortedNames(const CDirFileList& list) {
        std::vector<std::wstring> names;
        for (std::size_t i = 0; i < list.GetCount(); ++i) {
            names.push_back(list.GetName(i));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::wstring folder_;
};

TEST_F(DirFileListTest, ListsMatchingFilesButNoFolders) {
    struct Case {
        const wchar_t* pattern;
        bool trailingBackslash;
        std::vector<std::wstring> names;
    };
    const Case cases[] = {
        {L"\\*.lnk", false, {L"B.LNK", L"a.lnk"}},
        {L"\\*.lnk", true, {L"B.LNK", L"a.lnk"}},
        {L"\\*.exe", false, {L"c.exe"}},
        {L"*.*", false, {L"B.LNK", L"a.lnk", L"c.exe", L"notes.txt"}},
        {L"*.*", true, {L"B.LNK", L"a.lnk", L"c.exe", L"notes.txt"}},
        {L"\\*.bat", false, {}},
    };
    for (const Case& c : cases) {
        const std::wstring folder = c.trailingBackslash ? folder_ + L"\\" : folder_;
        CDirFileList list(folder, c.pattern);
        EXPECT_EQ(c.names, SortedNames(list)) << c.pattern << L" " << c.trailingBackslash;
        for (std::size_t i = 0; i < list.GetCount(); ++i) {
            // One backslash between folder and name, whichever way the folder was given.
            EXPECT_EQ(folder_ + L"\\" + list.GetName(i), list.GetFullPath(i));
            EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(list.GetFullPath(i).c_str()));
        }
    }
}

TEST_F(DirFileListTest, MissingFolderGivesEmptyList) {
    EXPECT_EQ(0u, CDirFileList(folder_ + L"\\missing", L"*.*").GetCount());

    // An unresolved folder comes as an empty name; the current drive's root holds files.
    wchar_t saved[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetCurrentDirectoryW(MAX_PATH, saved));
    ASSERT_TRUE(::SetCurrentDirectoryW(folder_.c_str()));
    const std::wstring rootFile = folder_.substr(0, 3) + L"dir_file_list_root.lnk";
    MakeFile(rootFile);
    for (const wchar_t* pattern : {L"\\*.lnk", L"*.*"}) {
        EXPECT_EQ(0u, CDirFileList(L"", pattern).GetCount()) << pattern;
    }
    ::DeleteFileW(rootFile.c_str());
    ::SetCurrentDirectoryW(saved);
}

TEST(FileNameOfPathTest, TextAfterLastBackslash) {
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
    };
    const Case cases[] = {
        {L"C:\\a\\b\\c.lnk", L"c.lnk"},
        {L"c.lnk", L"c.lnk"},
        {L"C:\\a\\", L""},
        {L"\\x", L"x"},
        {L"", L""},
        {nullptr, L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.name, FileNameOfPath(c.path)) << (c.path ? c.path : L"(null)");
    }
}

}  // namespace
