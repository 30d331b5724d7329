// Clean and Change on startup-folder files through the window, against the folders of the
// rig's prefix: where the file is after each, the "Enable" column, and the rows.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

#include "startdeck/sources/store/test_folders.h"
#include "startdeck/ui/test/machine_window.h"
#include "tests/rig/test_rig.h"
#include "vx/win/scoped_handle.h"

namespace {

using VX::TestRig::KnownFolder;
using VX::TestRig::PathExists;

using Security::Testing::MachineWindow;
using Security::Testing::Utf8;

std::wstring Notepad() {
    return KnownFolder(CSIDL_WINDOWS) + L"\\notepad.exe";
}

struct Scope {
    const char* what;
    std::wstring live;   // the startup folder
    std::wstring store;  // the store folder of its disabled files
};

Scope User() {
    return {"user", KnownFolder(CSIDL_STARTUP), KnownFolder(CSIDL_APPDATA) + L"\\Ormex\\userrun"};
}
Scope Common() {
    return {"common", KnownFolder(CSIDL_COMMON_STARTUP),
            KnownFolder(CSIDL_COMMON_APPDATA) + L"\\Ormex\\Cache\\commrun"};
}

// Where the file is: "live", "store", "both" or "none".
std::string Place(const Scope& scope, const std::wstring& name) {
    const bool live = PathExists(scope.live + L"\\" + name);
    const bool stored = PathExists(scope.store + L"\\" + name);
    return live && stored ? "both" : live ? "live" : stored ? "store" : "none";
}

// Removes what an earlier run of a test in the same prefix left of `name`.
void Forget(const Scope& scope, const std::wstring& name) {
    for (const std::wstring& folder : {scope.live, scope.store}) {
        const std::wstring path = folder + L"\\" + name;
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(path.c_str());
    }
}

TEST(MachineFoldersTest, ChangeTwicePutsTheFileBackAndCleanAfterOneChangeDeletesTheStoreFile) {
    for (const Scope& scope : {User(), Common()}) {
        SCOPED_TRACE(scope.what);
        const std::wstring name =
            std::wstring(L"Vx") + (scope.what[0] == 'u' ? L"User" : L"Common") + L"Tool.exe";
        ASSERT_TRUE(::CopyFileW(Notepad().c_str(), (scope.live + L"\\" + name).c_str(), FALSE));
        MachineWindow window;
        ASSERT_TRUE(window.Open());
        ASSERT_EQ(window.Rows(0, name), 1);
        EXPECT_EQ(window.Cell(0, name, 1), L"Yes");
        EXPECT_EQ(window.Cell(0, name, 3), scope.live + L"\\" + name);

        window.Press(0, name, IDC_BTN_CHANGE);
        EXPECT_EQ(Place(scope, name), "store");
        EXPECT_EQ(window.Cell(0, name, 1), L"No");
        // The Path column keeps its text while the item follows the file.
        EXPECT_EQ(window.Cell(0, name, 3), scope.live + L"\\" + name);
        window.Press(0, name, IDC_BTN_CHANGE);
        EXPECT_EQ(Place(scope, name), "live");
        EXPECT_EQ(window.Cell(0, name, 1), L"Yes");

        window.Press(0, name, IDC_BTN_CHANGE);
        ASSERT_EQ(Place(scope, name), "store");
        const int rows = VX::UI::ListRowCount(window.List(0));
        window.Press(0, name, IDC_BTN_CLEAN);
        EXPECT_EQ(Place(scope, name), "none");
        EXPECT_EQ(window.Rows(0, name), 0);
        EXPECT_EQ(VX::UI::ListRowCount(window.List(0)), rows - 1);
    }
}

TEST(MachineFoldersTest, AFailedEnableLeavesRowAndItem) {
    const Scope scope = User();
    const std::wstring name = L"VxTaken.exe";
    ASSERT_TRUE(::CopyFileW(Notepad().c_str(), (scope.live + L"\\" + name).c_str(), FALSE));
    MachineWindow window;
    ASSERT_TRUE(window.Open());
    window.Press(0, name, IDC_BTN_CHANGE);
    ASSERT_EQ(Place(scope, name), "store");
    // The startup folder gets a file of that name again: enabling cannot move it back.
    ASSERT_TRUE(::CopyFileW(Notepad().c_str(), (scope.live + L"\\" + name).c_str(), FALSE));
    window.Press(0, name, IDC_BTN_CHANGE);
    EXPECT_EQ(window.Cell(0, name, 1), L"No");
    EXPECT_EQ(Place(scope, name), "both");
    // Still the store's file: once the folder is free again, Change enables it.
    ASSERT_TRUE(::DeleteFileW((scope.live + L"\\" + name).c_str()));
    window.Press(0, name, IDC_BTN_CHANGE);
    EXPECT_EQ(window.Cell(0, name, 1), L"Yes");
    EXPECT_EQ(Place(scope, name), "live");
}

TEST(MachineFoldersTest, AFileWithAStoredNamesakeIsListedOnceAndCanBeDisabled) {
    const Scope scope = User();
    TestFolders::WriteFile(scope.live + L"\\VxAgain.exe", "old version");
    MachineWindow window;
    ASSERT_TRUE(window.Open());
    window.Press(0, L"VxAgain.exe", IDC_BTN_CHANGE);
    ASSERT_EQ(Place(scope, L"VxAgain.exe"), "store");
    // The program puts its file back, its name now in lower case: one name for the system.
    TestFolders::WriteFile(scope.live + L"\\vxagain.exe", "new version");
    ASSERT_TRUE(window.Rescan());
    EXPECT_EQ(window.Rows(0, L"VxAgain.exe"), 0);  // the stored file hides behind it
    ASSERT_EQ(window.Rows(0, L"vxagain.exe"), 1);

    window.Press(0, L"vxagain.exe", IDC_BTN_CHANGE);
    EXPECT_EQ(window.Cell(0, L"vxagain.exe", 1), L"No");
    EXPECT_EQ(Place(scope, L"vxagain.exe"), "store");
    EXPECT_EQ(TestFolders::ReadFile(scope.store + L"\\VxAgain.exe"), "new version");
}

TEST(MachineFoldersTest, ACleanThatCannotDeleteLeavesRowAndFiles) {
    // A live file that a running program holds open without delete sharing, and a file in
    // the store made read-only.
    const struct {
        Scope scope;
        std::wstring name;
        bool live;
    } cases[] = {
        {User(), L"VxHeld.exe", true},
        {Common(), L"VxReadOnly.exe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        Forget(c.scope, c.name);
        const std::wstring live = c.scope.live + L"\\" + c.name;
        const std::wstring stored = c.scope.store + L"\\" + c.name;
        TestFolders::WriteFile(live, "the program");
        if (c.live) {
            // A store namesake of a live file goes with it, never before it.
            const int made = ::SHCreateDirectoryExW(nullptr, c.scope.store.c_str(), nullptr);
            ASSERT_TRUE(made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS) << made;
            TestFolders::WriteFile(stored, "an older copy");
        }
        MachineWindow window;
        ASSERT_TRUE(window.Open());
        ASSERT_EQ(window.Rows(0, c.name), 1);
        if (!c.live) {
            window.Press(0, c.name, IDC_BTN_CHANGE);
            ASSERT_EQ(Place(c.scope, c.name), "store");
        }
        const std::wstring blocked = c.live ? live : stored;
        VX::Win::UniqueHandle held;
        if (c.live) {
            held.Reset(::CreateFileW(blocked.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
            ASSERT_TRUE(held);
        } else {
            ASSERT_TRUE(::SetFileAttributesW(blocked.c_str(), FILE_ATTRIBUTE_READONLY));
        }
        const int rows = VX::UI::ListRowCount(window.List(0));
        std::wstring before[4];
        for (int column = 0; column < 4; ++column) {
            before[column] = window.Cell(0, c.name, column);
        }
        EXPECT_EQ(before[1], c.live ? L"Yes" : L"No");

        window.Press(0, c.name, IDC_BTN_CLEAN);
        EXPECT_EQ(VX::UI::ListRowCount(window.List(0)), rows);
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(window.Cell(0, c.name, column), before[column]) << "column " << column;
        }
        EXPECT_EQ(TestFolders::ReadFile(blocked), "the program");
        if (c.live) {
            EXPECT_EQ(TestFolders::ReadFile(stored), "an older copy");
        } else {
            EXPECT_FALSE(PathExists(live));
        }

        // The row still names the file where it is: once it is free, Clean deletes it.
        held.Reset();
        ASSERT_TRUE(::SetFileAttributesW(blocked.c_str(), FILE_ATTRIBUTE_NORMAL));
        window.Press(0, c.name, IDC_BTN_CLEAN);
        EXPECT_EQ(window.Rows(0, c.name), 0);
        EXPECT_EQ(Place(c.scope, c.name), "none");
    }
}

TEST(MachineFoldersTest, ChangeOnNonLatinFileNames) {
    const struct {
        Scope scope;
        std::wstring name;
    } cases[] = {
        // "Japanese tool" in kanji and katakana.
        {User(), L"\u65e5\u672c\u8a9e\u30c4\u30fc\u30eb.exe"},
        // "Update launcher" in Cyrillic, with a space.
        {Common(),
         L"\u0417\u0430\u043f\u0443\u0441\u043a \u043e\u0431\u043d\u043e\u0432\u043b"
         L"\u0435\u043d\u0438\u0439.exe"},
    };
    for (const auto& c : cases) {
        Forget(c.scope, c.name);
        TestFolders::WriteFile(c.scope.live + L"\\" + c.name, Utf8(c.name));
    }
    MachineWindow window;
    ASSERT_TRUE(window.Open());

    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        ASSERT_EQ(window.Rows(0, c.name), 1);
        EXPECT_EQ(window.Cell(0, c.name, 1), L"Yes");
        EXPECT_EQ(window.Cell(0, c.name, 3), c.scope.live + L"\\" + c.name);

        window.Press(0, c.name, IDC_BTN_CHANGE);
        EXPECT_EQ(Place(c.scope, c.name), "store");
        EXPECT_EQ(TestFolders::ReadFile(c.scope.store + L"\\" + c.name), Utf8(c.name));
        EXPECT_EQ(window.Cell(0, c.name, 1), L"No");

        // The store gives the name back as it was: the rescanned row enables it.
        ASSERT_TRUE(window.Rescan());
        ASSERT_EQ(window.Rows(0, c.name), 1);
        EXPECT_EQ(window.Cell(0, c.name, 1), L"No");
        EXPECT_EQ(window.Cell(0, c.name, 3), c.scope.store + L"\\" + c.name);
        window.Press(0, c.name, IDC_BTN_CHANGE);
        EXPECT_EQ(Place(c.scope, c.name), "live");
        EXPECT_EQ(TestFolders::ReadFile(c.scope.live + L"\\" + c.name), Utf8(c.name));
        EXPECT_EQ(window.Cell(0, c.name, 1), L"Yes");

        window.Press(0, c.name, IDC_BTN_CLEAN);
        EXPECT_EQ(window.Rows(0, c.name), 0);
        EXPECT_EQ(Place(c.scope, c.name), "none");
    }
}

}  // namespace
