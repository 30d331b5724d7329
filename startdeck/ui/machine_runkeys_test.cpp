// Clean and Change on Run values through the window, against the registry of the rig's
// prefix: what each does to the keys, the "Enable" column after it, and the rows.
#include <gtest/gtest.h>
#include <shlwapi.h>

#include <string>

#include "startdeck/ui/test/machine_window.h"

namespace {

using Security::Testing::MachineWindow;

constexpr wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kStoreHklm[] = L"Software\\Ormex\\run\\Disable\\hklm";
constexpr wchar_t kStoreHkcu[] = L"Software\\Ormex\\run\\Disable\\hkcu";

void SetValue(HKEY root, const wchar_t* key, const std::wstring& name, const std::wstring& data) {
    ASSERT_EQ(::SHSetValueW(root, key, name.c_str(), REG_SZ, data.c_str(),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

std::wstring Data(HKEY root, const wchar_t* key, const std::wstring& name) {
    wchar_t data[MAX_PATH] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    return ::SHGetValueW(root, key, name.c_str(), nullptr, data, &size) == ERROR_SUCCESS
               ? data
               : L"<none>";
}

bool HasValue(HKEY root, const wchar_t* key, const std::wstring& name) {
    return ::SHGetValueW(root, key, name.c_str(), nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Where a value is: "run", "store", "both" or "none".
std::string Place(HKEY root, const wchar_t* store, const std::wstring& name) {
    const bool run = HasValue(root, kRun, name);
    const bool stored = HasValue(root, store, name);
    return run && stored ? "both" : run ? "run" : stored ? "store" : "none";
}

TEST(MachineRunKeysTest, ChangeAndCleanPerHiveAndState) {
    const struct {
        const wchar_t* name;
        HKEY root;
        const wchar_t* store;
        bool startsEnabled;
    } cases[] = {
        {L"VxLiveMachine", HKEY_LOCAL_MACHINE, kStoreHklm, true},
        {L"VxLiveUser", HKEY_CURRENT_USER, kStoreHkcu, true},
        {L"VxParkedMachine", HKEY_LOCAL_MACHINE, kStoreHklm, false},
        {L"VxParkedUser", HKEY_CURRENT_USER, kStoreHkcu, false},
    };
    for (const auto& c : cases) {
        SetValue(c.root, c.startsEnabled ? kRun : c.store, c.name, L"C:\\windows\\notepad.exe /x");
    }
    MachineWindow window;
    ASSERT_TRUE(window.Open());

    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
        const char* live = c.startsEnabled ? "run" : "store";
        const char* other = c.startsEnabled ? "store" : "run";
        ASSERT_EQ(window.Rows(0, c.name), 1);
        EXPECT_EQ(window.Cell(0, c.name, 1), c.startsEnabled ? L"Yes" : L"No");
        EXPECT_EQ(window.Cell(0, c.name, 3), L"C:\\windows\\notepad.exe");

        window.Press(0, c.name, IDC_BTN_CHANGE);
        EXPECT_EQ(Place(c.root, c.store, c.name), other);
        EXPECT_EQ(window.Cell(0, c.name, 1), c.startsEnabled ? L"No" : L"Yes");
        window.Press(0, c.name, IDC_BTN_CHANGE);
        EXPECT_EQ(Place(c.root, c.store, c.name), live);
        EXPECT_EQ(window.Cell(0, c.name, 1), c.startsEnabled ? L"Yes" : L"No");

        const int rows = VX::UI::ListRowCount(window.List(0));
        window.Press(0, c.name, IDC_BTN_CLEAN);
        EXPECT_EQ(Place(c.root, c.store, c.name), "none");
        EXPECT_EQ(window.Rows(0, c.name), 0);
        EXPECT_EQ(VX::UI::ListRowCount(window.List(0)), rows - 1) << "exactly that row";
    }
}

TEST(MachineRunKeysTest, AFailedChangeLeavesRowAndItem) {
    // A store copy left by an earlier run of this test in the same prefix.
    ::SHDeleteValueW(HKEY_LOCAL_MACHINE, kStoreHklm, L"VxVanishing");
    SetValue(HKEY_LOCAL_MACHINE, kRun, L"VxVanishing", L"C:\\windows\\notepad.exe");
    MachineWindow window;
    ASSERT_TRUE(window.Open());
    ASSERT_EQ(window.Cell(0, L"VxVanishing", 1), L"Yes");
    // Another program removes the value: disabling it fails.
    ASSERT_EQ(::SHDeleteValueW(HKEY_LOCAL_MACHINE, kRun, L"VxVanishing"), ERROR_SUCCESS);
    window.Press(0, L"VxVanishing", IDC_BTN_CHANGE);
    EXPECT_EQ(window.Cell(0, L"VxVanishing", 1), L"Yes");
    EXPECT_EQ(Place(HKEY_LOCAL_MACHINE, kStoreHklm, L"VxVanishing"), "none");
    // The item kept its place: after the value comes back, Change works on it.
    SetValue(HKEY_LOCAL_MACHINE, kRun, L"VxVanishing", L"C:\\windows\\notepad.exe");
    window.Press(0, L"VxVanishing", IDC_BTN_CHANGE);
    EXPECT_EQ(window.Cell(0, L"VxVanishing", 1), L"No");
    EXPECT_EQ(Place(HKEY_LOCAL_MACHINE, kStoreHklm, L"VxVanishing"), "store");
}

TEST(MachineRunKeysTest, ARescanListsEachEntryOnceAndADisabledCopyHidesBehindItsLiveValue) {
    SetValue(HKEY_LOCAL_MACHINE, kRun, L"VxTwice", L"C:\\windows\\notepad.exe");
    // A stale store copy of a live value of the same hive stays hidden.
    SetValue(HKEY_LOCAL_MACHINE, kStoreHklm, L"VXTWICE", L"C:\\windows\\notepad.exe");
    MachineWindow window;
    ASSERT_TRUE(window.Open());
    EXPECT_EQ(window.Rows(0, L"VxTwice"), 1);
    EXPECT_EQ(window.Rows(0, L"VXTWICE"), 0);
    const int rows = VX::UI::ListRowCount(window.List(0));
    ASSERT_TRUE(window.Rescan());
    EXPECT_EQ(VX::UI::ListRowCount(window.List(0)), rows);
    EXPECT_EQ(window.Rows(0, L"VxTwice"), 1);
}

TEST(MachineRunKeysTest, AValueWithAStoredNamesakeCanBeDisabled) {
    constexpr wchar_t k360[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\360Disabled";
    // A program that adds its value again after it was disabled (an update), and one that
    // 360safe disabled once, whose twin every scan copies into the store again.
    SetValue(HKEY_CURRENT_USER, kRun, L"VxUpdated", L"C:\\windows\\notepad.exe /old");
    SetValue(HKEY_CURRENT_USER, k360, L"VxTwin", L"rem C:\\windows\\notepad.exe /old");
    SetValue(HKEY_CURRENT_USER, kRun, L"VxTwin", L"C:\\windows\\notepad.exe /new");
    MachineWindow window;
    ASSERT_TRUE(window.Open());
    window.Press(0, L"VxUpdated", IDC_BTN_CHANGE);
    ASSERT_EQ(Place(HKEY_CURRENT_USER, kStoreHkcu, L"VxUpdated"), "store");
    SetValue(HKEY_CURRENT_USER, kRun, L"VxUpdated", L"C:\\windows\\notepad.exe /new");
    ASSERT_TRUE(window.Rescan());

    for (const wchar_t* name : {L"VxUpdated", L"VxTwin"}) {
        SCOPED_TRACE(testing::Message() << std::string(name, name + wcslen(name)));
        ASSERT_EQ(window.Rows(0, name), 1);  // the live value; its stored namesake hides
        EXPECT_EQ(window.Cell(0, name, 1), L"Yes");
        window.Press(0, name, IDC_BTN_CHANGE);
        EXPECT_EQ(window.Cell(0, name, 1), L"No");
        EXPECT_EQ(Place(HKEY_CURRENT_USER, kStoreHkcu, name), "store");
        EXPECT_EQ(Data(HKEY_CURRENT_USER, kStoreHkcu, name), L"C:\\windows\\notepad.exe /new");
    }
}

}  // namespace
