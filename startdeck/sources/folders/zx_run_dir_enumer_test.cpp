#include "startdeck/sources/folders/zx_run_dir_enumer.h"

#include <shlwapi.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "startdeck/scan/startup_item.h"
#include "startdeck/sources/folders/dir_run_oper.h"
#include "startdeck/sources/folders/startup_fixture.h"

namespace {

using TestFolders::Exists;
using TestFolders::ReadFile;
using TestFolders::WriteFile;

using Listed = std::tuple<std::int32_t, std::wstring, std::wstring>;  // location, path, target

std::vector<Listed> All(const CZxRunDirEnumer& e) {
    std::vector<Listed> out;
    for (std::size_t i = 0; i < e.GetCount(); ++i) {
        out.emplace_back(e.GetEntry(i).location, e.GetEntry(i).path, e.GetEntry(i).target);
    }
    return out;
}

class ZxRunDirEnumerTest : public StartupFolderTest {};

TEST_F(ZxRunDirEnumerTest, Copies360FilesOnceAndListsCommonStoreFirst) {
    const std::wstring u360 = user360_ + L"\\360Disabled";
    const std::wstring c360 = common360_ + L"\\360Disabled";
    ASSERT_EQ(0, ::SHCreateDirectoryExW(nullptr, u360.c_str(), nullptr));
    ASSERT_EQ(0, ::SHCreateDirectoryExW(nullptr, c360.c_str(), nullptr));
    ASSERT_EQ(0, ::SHCreateDirectoryExW(nullptr, userStore_.c_str(), nullptr));
    MakeShortcut(Join(u360, L"u.lnk"), notepad_);
    WriteFile(Join(u360, L"kept.exe"), "360's");
    WriteFile(Join(u360, L"notes.txt"), "text");
    ASSERT_TRUE(::CreateDirectoryW(Join(u360, L"sub").c_str(), nullptr));
    WriteFile(Join(u360, L"sub\\deep.exe"), "deep");
    WriteFile(Join(userStore_, L"kept.exe"), "the store's");
    WriteFile(Join(c360, L"c.exe"), "common");

    CZxRunDirEnumer e;
    EXPECT_TRUE(e.Enumerate());

    // Copied, never moved; a name the store has stays as it is; subfolders are not copied.
    EXPECT_EQ(ReadFile(Join(u360, L"u.lnk")), ReadFile(Join(userStore_, L"u.lnk")));
    EXPECT_EQ("text", ReadFile(Join(userStore_, L"notes.txt")));
    EXPECT_EQ("the store's", ReadFile(Join(userStore_, L"kept.exe")));
    EXPECT_EQ("common", ReadFile(Join(commonStore_, L"c.exe")));
    EXPECT_FALSE(Exists(Join(userStore_, L"sub")));
    EXPECT_FALSE(Exists(Join(userStore_, L"deep.exe")));
    for (const wchar_t* name : {L"u.lnk", L"kept.exe", L"notes.txt"}) {
        EXPECT_TRUE(Exists(Join(u360, name))) << name;
    }

    std::vector<Listed> listed = All(e);
    ASSERT_EQ(3u, listed.size());  // the text file is copied, never listed
    EXPECT_EQ(
        Listed(CommonStartupDisabled, Join(commonStore_, L"c.exe"), Join(commonStore_, L"c.exe")),
        listed[0]);
    EXPECT_EQ(Listed(UserStartupDisabled, Join(userStore_, L"u.lnk"), notepad_), listed[1]);
    EXPECT_EQ(
        Listed(UserStartupDisabled, Join(userStore_, L"kept.exe"), Join(userStore_, L"kept.exe")),
        listed[2]);

    // Clean removes the store copy; the next scan brings it back from 360safe's folder.
    EXPECT_TRUE(CDirRunOper().Delete(UserStartupDisabled, Join(userStore_, L"u.lnk")));
    EXPECT_FALSE(Exists(Join(userStore_, L"u.lnk")));
    CZxRunDirEnumer next;
    next.Enumerate();
    EXPECT_EQ(listed, All(next));
}

TEST_F(ZxRunDirEnumerTest, No360FoldersListsTheStoresOnly) {
    std::wstring store;
    CZxRunDirEnumer e;
    EXPECT_FALSE(e.Find360DisabledFolder(TRUE, store));
    EXPECT_FALSE(e.Find360DisabledFolder(FALSE, store));
    EXPECT_TRUE(e.Enumerate());
    EXPECT_EQ(0u, e.GetCount());
    // Listing creates both stores.
    EXPECT_TRUE(::PathIsDirectoryW(userStore_.c_str()));
    EXPECT_TRUE(::PathIsDirectoryW(commonStore_.c_str()));
}

}  // namespace
