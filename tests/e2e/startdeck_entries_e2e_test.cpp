// startdeck.exe end to end on Run values and startup-folder files of the rig's prefix: the
// rows of a scan and what Change and Clean, clicked as a person would, do to the machine.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "tests/e2e/program_under_test.h"
#include "tests/rig/test_rig.h"

namespace VX::E2E {
namespace {

using VX::TestRig::KnownFolder;
using VX::TestRig::PathExists;

// Both test files start this copy of the program through ProgramUnderTest.Start; the gate variable
// VX_SCAN_GATE is set in the export tests alone.
constexpr wchar_t kExe[] = L"startdeck-gated\\startdeck.exe";
constexpr DWORD kWaitMs = 20000;
// GetDlgItem finds the list and the buttons by these ids, so they have to equal the ids the
// program gives its controls.
constexpr int kListStartup = 1000, kClean = 1004, kScan = 1005, kChange = 1006;
constexpr wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where a disabled machine-wide Run value is expected: present after one Change, gone after the
// second.
constexpr wchar_t kStoreHklm[] = L"Software\\Ormex\\run\\Disable\\hklm";

// With null for type, data and size SHGetValueW only reports whether the value is there, whatever
// it holds.
bool HasValue(HKEY root, const wchar_t* key, const wchar_t* name) {
    return ::SHGetValueW(root, key, name, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::wstring ButtonText(HWND window, int id) {
    wchar_t text[64] = {};
    ::GetWindowTextW(::GetDlgItem(window, id), text, 64);
    return text;
}

// Cell 1 holds Yes or No. A missing row gives a text of its own, so a failed comparison says so
// and the empty vector is not indexed.
std::wstring EnableCell(HWND list, const std::wstring& name) {
    std::vector<std::wstring> cells;
    return FindRow(list, name, &cells) < 0 ? L"<no row>" : cells[1];
}

// A click on row `name` (its label rectangle read across processes); true once selected.
bool SelectRow(HWND list, const std::wstring& name) {
    const int row = FindRow(list, name);
    if (row < 0)
        return false;
    ::SendMessageW(list, LVM_ENSUREVISIBLE, row, FALSE);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(list, &pid);
    // LVM_GETITEMRECT takes a pointer that is not carried across processes, so the RECT has to
    // live in the program's memory; these rights allow allocating, writing and reading it there.
    VX::Win::UniqueHandle process(
        ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid));
    void* remote =
        ::VirtualAllocEx(process.Get(), nullptr, sizeof(RECT), MEM_COMMIT, PAGE_READWRITE);
    // The message reads the wanted part from `left` and then overwrites the struct, hence the
    // write before it and the read after it.
    RECT r{LVIR_LABEL, 0, 0, 0};
    ::WriteProcessMemory(process.Get(), remote, &r, sizeof(r), nullptr);
    ::SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(remote));
    ::ReadProcessMemory(process.Get(), remote, &r, sizeof(r), nullptr);
    ::VirtualFreeEx(process.Get(), remote, 0, MEM_RELEASE);
    // The middle of the label in client coordinates: left 20, right 120, top 40, bottom 56 give
    // (70, 48). Both mouse messages are posted, so the release is queued without waiting for the
    // list to finish with the press.
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(list, WM_LBUTTONUP, 0, at);
    // Posted clicks are handled later, so the selection is polled; searching from -1 finds the
    // first selected row.
    return Eventually([&] {
        return ::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                              MAKELPARAM(LVNI_SELECTED, 0)) == row;
    });
}

// BM_CLICK is sent, so the window has been notified of the click before this returns, and the test
// checks cells, registry and files without polling.
void Press(HWND window, int id) {
    ::SendMessageW(::GetDlgItem(window, id), BM_CLICK, 0, 0);
}

class StartdeckEntriesTest : public ::testing::Test {
protected:
    // The test reads rows right after this without pressing Scan, so the button's caption serves
    // as the sign that the list is ready.
    HWND Start() {
        if (!program_.Start(kExe))
            return nullptr;
        HWND window = nullptr;
        Eventually(
            [&] {
                auto found = VX::TestRig::WindowsWithControl(program_.Pid(), kScan, true);
                window = found.empty() ? nullptr : found.front();
                return window != nullptr && ButtonText(window, kScan) == L"Scan";
            },
            kWaitMs);
        return window;
    }
    void Close(HWND window) {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        DWORD code = 1;
        ASSERT_TRUE(program_.WaitExit(kWaitMs, &code));
        EXPECT_EQ(code, 0u);
    }
    ProgramUnderTest program_;
};

TEST_F(StartdeckEntriesTest, RunValueAndStartupFileRoundTrips) {
    const std::wstring notepad = KnownFolder(CSIDL_WINDOWS) + L"\\notepad.exe";
    // The path is quoted and followed by an argument, so the round trip covers more than a bare
    // path.
    const std::wstring data = L"\"" + notepad + L"\" /tray";
    ASSERT_EQ(::SHSetValueW(HKEY_LOCAL_MACHINE, kRun, L"VxE2eTray", REG_SZ, data.c_str(),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    const std::wstring startup = KnownFolder(CSIDL_STARTUP);
    const std::wstring store = KnownFolder(CSIDL_APPDATA) + L"\\Ormex\\userrun";
    ASSERT_TRUE(::CopyFileW(notepad.c_str(), (startup + L"\\VxE2eNote.exe").c_str(), FALSE));

    HWND window = Start();
    ASSERT_NE(window, nullptr);
    HWND list = ::GetDlgItem(window, kListStartup);
    // Folder files come before Run values.
    ASSERT_LT(FindRow(list, L"VxE2eNote.exe"), FindRow(list, L"VxE2eTray"));
    // A missing row is -1, which would pass the order check above; this line rules that out.
    ASSERT_GE(FindRow(list, L"VxE2eNote.exe"), 0);
    EXPECT_EQ(EnableCell(list, L"VxE2eTray"), L"Yes");

    // Machine-wide Run value: into the store and back.
    ASSERT_TRUE(SelectRow(list, L"VxE2eTray"));
    Press(window, kChange);
    EXPECT_EQ(EnableCell(list, L"VxE2eTray"), L"No");
    EXPECT_FALSE(HasValue(HKEY_LOCAL_MACHINE, kRun, L"VxE2eTray"));
    EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, kStoreHklm, L"VxE2eTray"));
    // No new click is needed: the second press acts on the row still selected.
    Press(window, kChange);
    EXPECT_EQ(EnableCell(list, L"VxE2eTray"), L"Yes");
    EXPECT_TRUE(HasValue(HKEY_LOCAL_MACHINE, kRun, L"VxE2eTray"));
    EXPECT_FALSE(HasValue(HKEY_LOCAL_MACHINE, kStoreHklm, L"VxE2eTray"));

    // User startup file: Change twice puts it back; Clean after one Change deletes the
    // store's file.
    ASSERT_TRUE(SelectRow(list, L"VxE2eNote.exe"));
    Press(window, kChange);
    EXPECT_EQ(EnableCell(list, L"VxE2eNote.exe"), L"No");
    EXPECT_TRUE(PathExists(store + L"\\VxE2eNote.exe"));
    Press(window, kChange);
    EXPECT_EQ(EnableCell(list, L"VxE2eNote.exe"), L"Yes");
    EXPECT_TRUE(PathExists(startup + L"\\VxE2eNote.exe"));
    EXPECT_FALSE(PathExists(store + L"\\VxE2eNote.exe"));
    // The third Change puts the file into the store again, so Clean meets a disabled entry.
    Press(window, kChange);
    Press(window, kClean);
    EXPECT_EQ(FindRow(list, L"VxE2eNote.exe"), -1);
    EXPECT_FALSE(PathExists(store + L"\\VxE2eNote.exe"));
    EXPECT_FALSE(PathExists(startup + L"\\VxE2eNote.exe"));

    Close(window);
}

}  // namespace
}  // namespace VX::E2E
