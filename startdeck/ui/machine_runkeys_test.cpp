// Clean and Change on Run values through the window, against the registry of the rig's
// prefix: what each does to the keys, the "Enable" column after it, and the rows.
#include <windows.h>

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "startdeck/sources/other/test/seed_registry.h"
#include "startdeck/ui/test/machine_window.h"
#include "vx/win/scoped_handle.h"

namespace {

using Security::Testing::DeniedKey;
using Security::Testing::GetRegRaw;
using Security::Testing::MachineWindow;
using Security::Testing::RegRaw;
using Security::Testing::Utf8;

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

// A value's type and bytes as stored, terminator included.
// Row of the Startup list with this Name and Path; -1 when there is none.
int RowOf(const MachineWindow& window, const std::wstring& name, const std::wstring& path) {
    const HWND list = window.List(0);
    for (int row = 0; row < VX::UI::ListRowCount(list); ++row) {
        if (VX::UI::ListCell(list, row, 0) == name && VX::UI::ListCell(list, row, 3) == path) {
            return row;
        }
    }
    return -1;
}

std::wstring CellOf(const MachineWindow& window, const std::wstring& name, const std::wstring& path,
                    int column) {
    const int row = RowOf(window, name, path);
    return row < 0 ? L"<no row>" : VX::UI::ListCell(window.List(0), row, column);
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

TEST(MachineRunKeysTest, ACleanThatCannotDeleteLeavesRowAndValues) {
    const struct {
        const wchar_t* name;
        HKEY root;
        const wchar_t* store;
        bool live;  // in the Run key, else in the store
    } cases[] = {
        {L"VxLockedLive", HKEY_LOCAL_MACHINE, kStoreHklm, true},
        {L"VxLockedParked", HKEY_CURRENT_USER, kStoreHkcu, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + Utf8(c.name) + "\"");
        const wchar_t* key = c.live ? kRun : c.store;
        SetValue(c.root, key, c.name, L"C:\\windows\\notepad.exe /locked");
        if (c.live) {
            // A store namesake of a live value goes with it, never before it.
            SetValue(c.root, c.store, c.name, L"C:\\windows\\notepad.exe /stored");
        } else {
            ::SHDeleteValueW(c.root, kRun, c.name);
        }
        MachineWindow window;
        ASSERT_TRUE(window.Open());
        ASSERT_EQ(window.Rows(0, c.name), 1);
        const int rows = VX::UI::ListRowCount(window.List(0));
        std::wstring before[4];
        for (int column = 0; column < 4; ++column) {
            before[column] = window.Cell(0, c.name, column);
        }
        EXPECT_EQ(before[1], c.live ? L"Yes" : L"No");

        // Nobody may set or delete the key's values.
        DeniedKey lock(c.root, key, 0, KEY_SET_VALUE);
        ASSERT_TRUE(lock.Ok());
        ASSERT_NE(::SHDeleteValueW(c.root, key, c.name), ERROR_SUCCESS) << "the key is locked";
        window.Press(0, c.name, IDC_BTN_CLEAN);
        EXPECT_EQ(VX::UI::ListRowCount(window.List(0)), rows);
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(window.Cell(0, c.name, column), before[column]) << "column " << column;
        }
        EXPECT_EQ(Data(c.root, key, c.name), L"C:\\windows\\notepad.exe /locked");
        if (c.live) {
            EXPECT_EQ(Data(c.root, c.store, c.name), L"C:\\windows\\notepad.exe /stored");
        }

        // The row still names the value where it is: once the key is open, Clean removes it.
        EXPECT_TRUE(lock.Restore());
        window.Press(0, c.name, IDC_BTN_CLEAN);
        EXPECT_EQ(window.Rows(0, c.name), 0);
        EXPECT_EQ(Place(c.root, c.store, c.name), "none");
    }
}

TEST(MachineRunKeysTest, ChangeOnNonLatinNamesAndTheUnnamedValue) {
    const std::wstring notepad = L"C:\\windows\\notepad.exe";
    const std::wstring regedit = L"C:\\windows\\regedit.exe";
    const struct {
        std::wstring name;
        HKEY root;
        const wchar_t* store;
        std::wstring program;
        std::wstring data;
    } cases[] = {
        // "Japanese tool" in kanji and katakana, with a Japanese argument.
        {L"\u65e5\u672c\u8a9e\u30c4\u30fc\u30eb", HKEY_CURRENT_USER, kStoreHkcu, notepad,
         notepad + L" /\u8a2d\u5b9a"},
        // "Update launcher" in Cyrillic, with a space.
        {L"\u0417\u0430\u043f\u0443\u0441\u043a \u043e\u0431\u043d\u043e\u0432\u043b\u0435"
         L"\u043d\u0438\u0439",
         HKEY_LOCAL_MACHINE, kStoreHklm, regedit, regedit + L" -\u0442\u0438\u0445\u043e"},
        // The keys' unnamed default values.
        {L"", HKEY_CURRENT_USER, kStoreHkcu, notepad, notepad + L" /default"},
        {L"", HKEY_LOCAL_MACHINE, kStoreHklm, regedit, regedit + L" /default"},
    };
    for (const auto& c : cases) {
        ::SHDeleteValueW(c.root, c.store, c.name.c_str());
        SetValue(c.root, kRun, c.name, c.data);
    }
    MachineWindow window;
    ASSERT_TRUE(window.Open());

    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + Utf8(c.name) + "\"");
        const RegRaw written = GetRegRaw(c.root, kRun, 0, c.name);
        ASSERT_EQ(written.type, static_cast<DWORD>(REG_SZ));
        ASSERT_GE(RowOf(window, c.name, c.program), 0);
        EXPECT_EQ(CellOf(window, c.name, c.program, 1), L"Yes");

        window.PressRow(0, RowOf(window, c.name, c.program), IDC_BTN_CHANGE);
        EXPECT_EQ(Place(c.root, c.store, c.name), "store");
        EXPECT_EQ(GetRegRaw(c.root, c.store, 0, c.name), written) << "same name, type and bytes";
        EXPECT_EQ(CellOf(window, c.name, c.program, 1), L"No");

        // The store gives the name back as it was: the rescanned row enables it.
        ASSERT_TRUE(window.Rescan());
        ASSERT_GE(RowOf(window, c.name, c.program), 0);
        EXPECT_EQ(CellOf(window, c.name, c.program, 1), L"No");
        window.PressRow(0, RowOf(window, c.name, c.program), IDC_BTN_CHANGE);
        EXPECT_EQ(Place(c.root, c.store, c.name), "run");
        EXPECT_EQ(GetRegRaw(c.root, kRun, 0, c.name), written);
        EXPECT_EQ(CellOf(window, c.name, c.program, 1), L"Yes");
    }
    for (const auto& c : cases) {
        ::SHDeleteValueW(c.root, kRun, c.name.c_str());
    }
}

}  // namespace
