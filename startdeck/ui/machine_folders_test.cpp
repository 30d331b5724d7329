// Clean and Change on startup-folder files through the window, against the folders of the
// rig's prefix: where the file is after each, the "Enable" column, and the rows.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

#include "startdeck/sources/store/test_folders.h"
#include "startdeck/ui/test/machine_window.h"
#include "tests/rig/test_rig.h"

namespace {

using VX::TestRig::KnownFolder;
using VX::TestRig::PathExists;

using Security::Testing::MachineWindow;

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

}  // namespace
