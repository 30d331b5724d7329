// The startup manager window in process: the status line, how rows are drawn, their tooltips
// and context menu, and the Path column. Items with the facts only the scan fills in (where an
// entry lives, a missing file, Windows' own switch) are fed to the window beside the seeded
// machine's, as the scan's callback hands them over.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "startdeck/sources/regular_file.h"
#include "startdeck/sources/store/store_file.h"
#include "startdeck/ui/look_up_runner.h"
#include "startdeck/ui/test/info_tip.h"
#include "startdeck/ui/test/optimize_dlg_fixture.h"
#include "tests/rig/input.h"
#include "tests/rig/screenshot.h"
#include "tests/rig/windows.h"
#include "vx/win/scoped_handle.h"
#include "vx/win/shell_open.h"

namespace {

using Security::Source;
using Security::Testing::InfoTip;
using Security::Testing::OptimizeDlgTest;
using Security::Testing::Pump;
using Security::Testing::Pumped;
using Security::Testing::SeededSources;
using Security::Testing::SmallMachine;

constexpr wchar_t kRunKey[] =
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// A text for test messages (non-ASCII characters become '?').
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

StartupItem Fed(const std::wstring& name, std::int32_t kind = Startup) {
    StartupItem item;
    item.enabled = true;
    item.name = name;
    item.displayName = name;
    item.kind = kind;
    item.location = kind == Startup ? HklmRun : 0;
    item.path = L"C:\\Programs\\" + name + L".exe";
    item.commandLine = L"\"" + item.path + L"\" /background";
    item.where = kind == Startup ? kRunKey : L"\\Vexil\\" + name;
    return item;
}

std::shared_ptr<SeededSources> MachineOfRunValues(int count) {
    auto m = std::make_shared<SeededSources>();
    for (int i = 0; i < count; ++i) {
        m->liveRun.push_back({L"Run" + std::to_wstring(i), L"", HklmRun, false});
    }
    m->services = {{L"svcA", L"", L"", L"Service A", L"", 2}};
    return m;
}

class WindowPartsTest : public OptimizeDlgTest {
protected:
    std::wstring Status() const { return dialog_->ItemText(IDC_STATUS, 1024); }
    // Hands items to the window as the scan's callback does; call while the scan runs.
    void Feed(const std::vector<StartupItem>& items) {
        for (const StartupItem& item : items) {
            dialog_->Outbox().PostItem(item);
        }
    }
    int RowOf(int list, const std::wstring& name) const {
        const auto names = Column(list, 0);
        const auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? -1 : static_cast<int>(it - names.begin());
    }
    // Opens the window over the small machine plus `items`, and waits for the scan's end.
    void OpenWith(const std::vector<StartupItem>& items) {
        auto machine = SmallMachine();
        machine->Hold(Source::Services);
        Open(machine);
        ASSERT_TRUE(Pumped([&] { return machine->Reached(Source::Services); }));
        Feed(items);
        machine->Open(Source::Services);
        ASSERT_TRUE(ScanDone());
    }
};

// ---- Status line

TEST_F(WindowPartsTest, StatusLineTellsTheScansProgressAndWhatItFound) {
    auto machine = SmallMachine();
    machine->Hold(Source::Tasks);
    Open(machine);
    ASSERT_TRUE(Pumped([&] { return machine->Reached(Source::Tasks); }));
    StartupItem gone = Fed(L"Gone");
    gone.fileMissing = true;
    StartupItem goneService = Fed(L"Gone service", Service);
    goneService.fileMissing = true;
    Feed({gone, goneService});
    // Held before the tasks: the progress catches up with the rows taken so far.
    EXPECT_TRUE(Pumped([&] { return Status() == L"Scanning... 6 entries"; })) << Status();
    machine->Open(Source::Tasks);
    ASSERT_TRUE(ScanDone());
    // Missing: the two fed, and the small machine's shortcut and other program (no such files).
    EXPECT_EQ(Status(),
              L"Scan done: 5 startup entries, 1 task, 3 services, 1 other entry; 4 files missing");

    // Scan again and cancel it before the tasks: what it found until then.
    machine->Hold(Source::Tasks);
    machine->ForgetReached();
    Click(IDC_BTN_SCAN);
    EXPECT_EQ(Status(), L"Scanning... 0 entries");
    ASSERT_TRUE(Pumped([&] { return machine->Reached(Source::Tasks); }));
    Feed({gone});
    Click(IDC_BTN_SCAN);
    machine->Open(Source::Tasks);
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(Status(),
              L"Scan cancelled: 5 startup entries, 0 tasks, 0 services, 0 other entries; 2 files "
              L"missing");
}

int g_statusTexts = 0;
LRESULT CALLBACK CountTexts(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                            DWORD_PTR) {
    g_statusTexts += message == WM_SETTEXT;
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

// The progress goes to the status line a few times a second, not per row or batch, and
// reaches the last count while the scan waits.
TEST_F(WindowPartsTest, StatusLineFollowsAScanOfThousandsAFewTimesASecond) {
    constexpr int kRows = 20000;
    auto machine = MachineOfRunValues(kRows);
    machine->Hold(Source::Services);
    const ULONGLONG start = ::GetTickCount64();
    Open(machine);
    g_statusTexts = 0;
    ASSERT_TRUE(::SetWindowSubclass(Ctl(IDC_STATUS), &CountTexts, 1, 0));
    ASSERT_TRUE(Pumped([&] { return Status() == L"Scanning... 20000 entries"; }, 60000))
        << Status();
    const auto elapsed = static_cast<int>(::GetTickCount64() - start);
    EXPECT_LE(g_statusTexts, 1 + elapsed / 250) << "in " << elapsed << " ms";
    ::RemoveWindowSubclass(Ctl(IDC_STATUS), &CountTexts, 1);
    machine->Open(Source::Services);
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(
        Status(),
        L"Scan done: 20000 startup entries, 0 tasks, 1 service, 0 other entries; no file missing");
    EXPECT_EQ(VX::UI::ListRowCount(Ctl(IDC_LIST_STARTUP)), kRows);
}

TEST_F(WindowPartsTest, StatusLineTellsWhatChangeAndCleanDidAndWhyTheyFailed) {
    Open();
    ASSERT_TRUE(ScanDone());
    const int lists[] = {IDC_LIST_STARTUP, IDC_LIST_TASK, IDC_LIST_SERVICE, IDC_LIST_OTHER};
    const struct {
        int tab;
        const wchar_t* name;
        int button;
        bool answer;
        DWORD error;  // left as the last error by a failing operation (0: left alone)
        const wchar_t* status;
    } cases[] = {
        {0, L"RunOne", IDC_BTN_CHANGE, true, 0, L"Disabled \"RunOne\""},
        // Refusals of the store's own: the file is not what was checked, or not the store's.
        {0, L"RunOne", IDC_BTN_CHANGE, false, kUnprotectedStoreFileError,
         L"Could not enable \"RunOne\": its stored file may have been placed or changed by "
         L"another user; only an administrator can make it the store's own"},
        {0, L"RunOne", IDC_BTN_CHANGE, false, kNotRegularFileError,
         L"Could not enable \"RunOne\": its file is a link, a folder or a device, not a file of "
         L"its own"},
        {0, L"RunOne", IDC_BTN_CHANGE, true, 0, L"Enabled \"RunOne\""},
        {0, L"RunOne", IDC_BTN_CHANGE, false, ERROR_ACCESS_DENIED,
         L"Could not disable \"RunOne\": access is denied; machine-wide entries need an "
         L"administrator"},
        {0, L"RunTwo", IDC_BTN_CHANGE, false, ERROR_ACCESS_DENIED,
         L"Could not disable \"RunTwo\": access is denied"},
        {0, L"RunTwo", IDC_BTN_CLEAN, false, ERROR_FILE_NOT_FOUND,
         L"Could not remove \"RunTwo\": it is no longer there; Scan lists what is there now"},
        // The cause of the failure before is not taken for this one's.
        {0, L"Tool.lnk", IDC_BTN_CLEAN, false, 0, L"Could not remove \"Tool.lnk\""},
        // Task operations run on a thread of their own: the cause comes back from there.
        {1, L"Nightly", IDC_BTN_CHANGE, false, ERROR_ACCESS_DENIED,
         L"Could not disable \"Nightly\": access is denied; machine-wide entries need an "
         L"administrator"},
        // Other causes in the system's words (Wine's here).
        {2, L"Service B", IDC_BTN_CHANGE, false, ERROR_SERVICE_MARKED_FOR_DELETE,
         L"Could not enable \"Service B\": service marked for delete"},
        {2, L"Service B", IDC_BTN_CLEAN, true, 0, L"Removed \"Service B\""},
        // The other places are listed only: nothing is asked of the operations.
        {3, L"Userinit", IDC_BTN_CHANGE, true, 0,
         L"Could not disable \"Userinit\": listed only: this place is changed with the system's "
         L"own tools"},
        {3, L"Userinit", IDC_BTN_CLEAN, true, 0,
         L"Could not remove \"Userinit\": listed only: this place is changed with the system's "
         L"own tools"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << Narrow(c.status));
        SelectTab(c.tab);
        const int row = RowOf(lists[c.tab], c.name);
        ASSERT_GE(row, 0);
        Select(lists[c.tab], row);
        operations_->answer = c.answer;
        operations_->error = c.error;
        Click(c.button);
        EXPECT_EQ(Status(), c.status);
    }
    EXPECT_EQ(RowOf(IDC_LIST_SERVICE, L"Service B"), -1);
    EXPECT_EQ(RowOf(IDC_LIST_STARTUP, L"RunTwo"), 2) << "a failed Clean keeps the row";
}

// ---- Rows drawn by their file and Windows' switch

struct DrawnRow {
    COLORREF before;
    COLORREF after;
    LRESULT answer;
};
std::map<int, DrawnRow> g_drawn;  // by row
LRESULT g_prepaintAnswer = 0;

LRESULT CALLBACK RecordDrawing(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                               DWORD_PTR list) {
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
    const bool ours = message == WM_NOTIFY && draw->nmcd.hdr.code == NM_CUSTOMDRAW &&
                      draw->nmcd.hdr.hwndFrom == reinterpret_cast<HWND>(list);
    const COLORREF before = ours ? draw->clrText : 0;
    const LRESULT answer = ::DefSubclassProc(hwnd, message, wParam, lParam);
    if (ours && draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
        g_prepaintAnswer = answer;
    } else if (ours && draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        g_drawn[static_cast<int>(draw->nmcd.dwItemSpec)] = {before, draw->clrText, answer};
    }
    return answer;
}

// The list paints; the window's answers to its custom-draw notifications are recorded.
TEST_F(WindowPartsTest, MissingFilesAreDrawnInTheWarningColourAndWindowsSwitchedOffGrey) {
    StartupItem gone = Fed(L"Gone");
    gone.fileMissing = true;
    StartupItem off = Fed(L"Off");
    off.windowsSwitch = WindowsSwitchDisabled;
    StartupItem both = Fed(L"Both");
    both.fileMissing = true;
    both.windowsSwitch = WindowsSwitchDisabled;
    StartupItem allowed = Fed(L"Allowed");
    allowed.windowsSwitch = WindowsSwitchAllowed;
    OpenWith({gone, off, both, allowed});

    HWND list = Ctl(IDC_LIST_STARTUP);
    g_drawn.clear();
    ASSERT_TRUE(::SetWindowSubclass(window_, &RecordDrawing, 1, reinterpret_cast<DWORD_PTR>(list)));
    ::InvalidateRect(list, nullptr, TRUE);
    ::UpdateWindow(list);
    ::RemoveWindowSubclass(window_, &RecordDrawing, 1);
    EXPECT_EQ(g_prepaintAnswer & CDRF_NOTIFYITEMDRAW, CDRF_NOTIFYITEMDRAW);

    const COLORREF grey = ::GetSysColor(COLOR_GRAYTEXT);
    const struct {
        const wchar_t* name;
        bool coloured;
        COLORREF colour;
    } expected[] = {
        // The small machine's shortcut names no file on this machine.
        {L"Tool.lnk", true, CVexilOptimizeDlg::kMissingFileColour},
        {L"RunOne", false, 0},
        {L"Gone", true, CVexilOptimizeDlg::kMissingFileColour},
        {L"Off", true, grey},
        // Missing matters more than switched off.
        {L"Both", true, CVexilOptimizeDlg::kMissingFileColour},
        {L"Allowed", false, 0},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(Narrow(e.name));
        const int row = RowOf(IDC_LIST_STARTUP, e.name);
        ASSERT_EQ(g_drawn.count(row), 1u) << "row " << row << " not drawn";
        const DrawnRow& drawn = g_drawn[row];
        if (e.coloured) {
            EXPECT_EQ(drawn.after, e.colour);
            EXPECT_EQ(drawn.answer & CDRF_NEWFONT, CDRF_NEWFONT);
        } else {
            EXPECT_EQ(drawn.after, drawn.before);
        }
    }
    EXPECT_NE(CVexilOptimizeDlg::kMissingFileColour, grey);
    ::UpdateWindow(window_);
    VX::TestRig::SaveScreenshot(L"startdeck_dlg_row_colours.bmp");
}

// ---- Tooltips

TEST_F(WindowPartsTest, TooltipOfARowTellsItsCommandLineLocationAndWindowsSwitch) {
    StartupItem off = Fed(L"Off");
    off.windowsSwitch = WindowsSwitchDisabled;
    StartupItem gone = Fed(L"Nightly check", Task);
    gone.fileMissing = true;
    OpenWith({Fed(L"Plain"), off, gone});

    HWND startup = Ctl(IDC_LIST_STARTUP);
    const std::wstring plain =
        L"Command line: \"C:\\Programs\\Plain.exe\" /background\r\nLocation: " +
        std::wstring(kRunKey);
    EXPECT_EQ(InfoTip(window_, startup, RowOf(IDC_LIST_STARTUP, L"Plain"), LVGIT_UNFOLDED, L""),
              plain);
    // A cut-off name comes first in the buffer: the tip follows it.
    EXPECT_EQ(InfoTip(window_, startup, RowOf(IDC_LIST_STARTUP, L"Plain"), 0, L"Plain"),
              L"Plain\r\n" + plain);
    EXPECT_EQ(InfoTip(window_, startup, RowOf(IDC_LIST_STARTUP, L"Off"), LVGIT_UNFOLDED, L""),
              L"Command line: \"C:\\Programs\\Off.exe\" /background\r\nLocation: " +
                  std::wstring(kRunKey) +
                  L"\r\nWindows' own startup switch (Task Manager, Settings) disables it.");
    EXPECT_EQ(
        InfoTip(window_, Ctl(IDC_LIST_TASK), RowOf(IDC_LIST_TASK, L"Nightly check"), LVGIT_UNFOLDED,
                L""),
        L"Command line: \"C:\\Programs\\Nightly check.exe\" /background\r\nLocation: "
        L"\\Vexil\\Nightly check\r\nThe file does not exist: C:\\Programs\\Nightly check.exe");
    // A row without a command line tells where it lives only; a small buffer gets what fits.
    EXPECT_EQ(InfoTip(window_, startup, RowOf(IDC_LIST_STARTUP, L"RunOne"), LVGIT_UNFOLDED, L""),
              L"Location: " + std::wstring(kRunKey));
    EXPECT_EQ(InfoTip(window_, startup, RowOf(IDC_LIST_STARTUP, L"Plain"), LVGIT_UNFOLDED, L"", 14),
              L"Command line:");
}

// ---- Context menu

// Right-clicks `row` of `list` (or presses `key`, with Shift for F10, when not 0) and, on
// another thread once the menu shows, reads it and presses `choice` (a mnemonic letter, or
// Escape).
struct MenuRun {
    VX::TestRig::OpenMenu seen;
    bool shown = false;
};
MenuRun RunMenu(HWND window, HWND list, int row, WORD key, WORD choice) {
    MenuRun run;
    std::atomic<bool> done{false};
    std::thread picker([&] {
        run.shown = VX::TestRig::Eventually(
            [&] { return VX::TestRig::FindOpenMenu(::GetCurrentProcessId(), &run.seen); });
        VX::TestRig::PressKey(choice);
        done = true;
    });
    if (key == 0) {
        VX::TestRig::ClickAt(VX::TestRig::ListRowPoint(list, row), true);
    } else {
        VX::TestRig::FocusControl(window, list);
        VX::TestRig::PressKey(key, key == VK_F10 ? std::initializer_list<WORD>{VK_SHIFT}
                                                 : std::initializer_list<WORD>{});
    }
    Pumped([&] { return done.load(); }, 20000);
    picker.join();
    Pump();
    return run;
}

const std::vector<std::wstring> kMenuTexts = {
    L"Look up file", L"Open file location", L"Copy", L"", L"Change", L"Clean"};

TEST_F(WindowPartsTest, ContextMenuOffersWhatTheRowAllowsAndCopiesTheRow) {
    StartupItem gone = Fed(L"Gone");
    gone.fileMissing = true;
    gone.description = L"Tab\there";
    OpenWith({Fed(L"Plain"), gone});
    HWND list = Ctl(IDC_LIST_STARTUP);
    ASSERT_TRUE(::SetForegroundWindow(window_));

    const int plain = RowOf(IDC_LIST_STARTUP, L"Plain");
    MenuRun run = RunMenu(window_, list, plain, 0, VK_ESCAPE);
    ASSERT_TRUE(run.shown);
    ASSERT_TRUE(run.seen.read);
    EXPECT_EQ(run.seen.texts, kMenuTexts);
    EXPECT_EQ(run.seen.enabled[0], true);
    EXPECT_EQ(run.seen.enabled[1], true);
    EXPECT_EQ(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                             MAKELPARAM(LVNI_SELECTED, 0)),
              plain)
        << "the right click selects its row";

    // No file to read: nothing to look up; its location can still be opened.
    const int goneRow = RowOf(IDC_LIST_STARTUP, L"Gone");
    run = RunMenu(window_, list, goneRow, 0, 'C');
    ASSERT_TRUE(run.shown);
    EXPECT_EQ(run.seen.enabled[0], false);
    EXPECT_EQ(run.seen.enabled[1], true);
    EXPECT_EQ(VX::TestRig::ClipboardText(),
              L"Gone\tYes\tTab here\tC:\\Programs\\Gone.exe\t"
              L"\"C:\\Programs\\Gone.exe\" /background\t" +
                  std::wstring(kRunKey) + L"\t");
    EXPECT_EQ(Status(), L"Copied \"Gone\"");

    // A row without a path: neither.
    const int runOne = RowOf(IDC_LIST_STARTUP, L"RunOne");
    run = RunMenu(window_, list, runOne, 0, VK_ESCAPE);
    ASSERT_TRUE(run.shown);
    EXPECT_EQ(run.seen.enabled[0], false);
    EXPECT_EQ(run.seen.enabled[1], false);
    EXPECT_EQ(operations_->calls, 0);
}

// The menu's Look up file and Open file location start nothing here: the shell's open is
// recorded.
std::vector<std::wstring> g_started;
HINSTANCE WINAPI RecordStart(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR, INT) {
    g_started.push_back(std::wstring(verb) + L"|" + file + L"|" + (parameters ? parameters : L""));
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
}

std::string FileBytes(const std::wstring& path) {
    VX::Win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    std::string bytes(8192, '\0');
    DWORD got = 0;
    ::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    bytes.resize(got);
    return bytes;
}

// A file whose reading does not end (here a pipe nobody writes to yet, as a file on a slow
// drive or a very large one would) leaves the window answering; the page opens once the
// reading ends, for the bytes read.
TEST_F(WindowPartsTest, LookUpReadsTheFileWithoutHoldingTheWindow) {
    const std::wstring pipeName =
        L"\\\\.\\pipe\\vx-lookup-" + std::to_wstring(::GetCurrentProcessId());
    VX::Win::UniqueHandle pipe(::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND,
                                                  PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                                                  nullptr));
    ASSERT_TRUE(pipe);
    StartupItem slow = Fed(L"Slow");
    slow.path = pipeName;
    OpenWith({slow});
    g_started.clear();
    const VX::Win::ShellOpenFunction before = VX::Win::SetShellOpenForTest(&RecordStart);
    ASSERT_TRUE(::SetForegroundWindow(window_));

    ASSERT_TRUE(
        RunMenu(window_, Ctl(IDC_LIST_STARTUP), RowOf(IDC_LIST_STARTUP, L"Slow"), 0, 'L').shown);
    // The reader has the pipe open and waits for bytes: the window still answers and says so.
    ASSERT_TRUE(::ConnectNamedPipe(pipe.Get(), nullptr) ||
                ::GetLastError() == ERROR_PIPE_CONNECTED);
    DWORD_PTR answer = 0;
    EXPECT_NE(::SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &answer), 0);
    Pump();
    EXPECT_EQ(Status(), L"Reading \"" + pipeName + L"\" to look it up...");
    EXPECT_TRUE(g_started.empty());

    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(pipe.Get(), "abc", 3, &written, nullptr));
    ::FlushFileBuffers(pipe.Get());
    pipe.Reset();
    ASSERT_TRUE(Pumped([&] { return !g_started.empty(); }));
    wchar_t temp[MAX_PATH] = {};
    const std::wstring page =
        std::wstring(temp, ::GetTempPathW(MAX_PATH, temp)) + L"VXL_Report.htm";
    EXPECT_NE(FileBytes(page).find("a9993e364706816aba3e25717850c26c9cd0d89d"), std::string::npos);
    EXPECT_EQ(Status(), L"Opened the lookup page of \"Slow\"");

    // A forged notice names no request of the window's: nothing opens.
    g_started.clear();
    ::PostMessageW(window_, Security::WM_LOOKUP_HASHED, 1, 0);
    ::PostMessageW(window_, Security::WM_LOOKUP_HASHED, 77, 0);
    Pump();
    EXPECT_TRUE(g_started.empty());
    VX::Win::SetShellOpenForTest(before);
}

TEST_F(WindowPartsTest, LookUpHashesWhatTheEntryStartsAndOpenLocationSelectsOnlyItsFile) {
    wchar_t temp[MAX_PATH] = {};
    const std::wstring dir(temp, ::GetTempPathW(MAX_PATH, temp));
    const std::wstring program = dir + L"abc tool.exe";
    {
        VX::Win::UniqueHandle file(::CreateFileW(program.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD done = 0;
        ASSERT_TRUE(::WriteFile(file.Get(), "abc", 3, &done, nullptr));
    }
    StartupItem tool = Fed(L"Tool");
    tool.path = program;
    // A shortcut in a startup folder: its target is what starts.
    StartupItem shortcut = Fed(L"Short.lnk");
    shortcut.location = UserStartup;
    shortcut.path = dir + L"Short.lnk";
    shortcut.target = program;
    StartupItem unreadable = Fed(L"Locked");
    unreadable.path = dir + L"no such file.exe";
    // A path that would end Explorer's quoted argument early and hand it more.
    StartupItem quoted = Fed(L"Quoted");
    quoted.path = L"C:\\a.exe\",/root,\"C:\\evil";
    StartupItem lineBreak = Fed(L"Broken");
    lineBreak.path = L"C:\\a.exe\n/root,C:\\evil";
    OpenWith({tool, shortcut, unreadable, quoted, lineBreak});

    g_started.clear();
    const VX::Win::ShellOpenFunction before = VX::Win::SetShellOpenForTest(&RecordStart);
    HWND list = Ctl(IDC_LIST_STARTUP);
    ASSERT_TRUE(::SetForegroundWindow(window_));
    wchar_t windows[MAX_PATH] = {};
    const std::wstring explorer =
        std::wstring(windows, ::GetWindowsDirectoryW(windows, MAX_PATH)) + L"\\explorer.exe";
    const std::wstring page = dir + L"VXL_Report.htm";

    ASSERT_TRUE(RunMenu(window_, list, RowOf(IDC_LIST_STARTUP, L"Tool"), 0, 'L').shown);
    ASSERT_TRUE(Pumped([&] { return !g_started.empty(); })) << "hashed off the window thread";
    EXPECT_EQ(g_started, std::vector<std::wstring>{L"open|" + page + L"|"});
    EXPECT_NE(FileBytes(page).find("value=\"a9993e364706816aba3e25717850c26c9cd0d89d\""),
              std::string::npos)
        << FileBytes(page);
    EXPECT_EQ(Status(), L"Opened the lookup page of \"Tool\"");

    ::DeleteFileW(page.c_str());
    g_started.clear();
    ASSERT_TRUE(RunMenu(window_, list, RowOf(IDC_LIST_STARTUP, L"Short.lnk"), 0, 'L').shown);
    ASSERT_TRUE(Pumped([&] { return !g_started.empty(); }));
    EXPECT_NE(FileBytes(page).find("a9993e364706816aba3e25717850c26c9cd0d89d"), std::string::npos);

    g_started.clear();
    ASSERT_TRUE(RunMenu(window_, list, RowOf(IDC_LIST_STARTUP, L"Locked"), 0, 'L').shown);
    const std::wstring unread = L"Could not read \"" + dir + L"no such file.exe\" to look it up";
    EXPECT_TRUE(Pumped([&] { return Status() == unread; })) << Narrow(Status());
    EXPECT_TRUE(g_started.empty()) << "a page for a file that cannot be read";

    ASSERT_TRUE(RunMenu(window_, list, RowOf(IDC_LIST_STARTUP, L"Short.lnk"), 0, 'O').shown);
    EXPECT_EQ(g_started, std::vector<std::wstring>{L"open|" + explorer + L"|/select,\"" + dir +
                                                   L"Short.lnk\""});
    EXPECT_EQ(Status(), L"Opened the location of \"Short.lnk\"");

    for (const StartupItem& item : {quoted, lineBreak}) {
        g_started.clear();
        ASSERT_TRUE(RunMenu(window_, list, RowOf(IDC_LIST_STARTUP, item.name), 0, 'O').shown);
        EXPECT_TRUE(g_started.empty()) << Narrow(g_started.empty() ? L"" : g_started[0]);
        EXPECT_EQ(Status(), L"Could not open the location of \"" + item.path + L"\"");
    }
    VX::Win::SetShellOpenForTest(before);
}

// The menu key and Shift+F10 open the menu at the selected row; Change and Clean in it act on
// that row as the buttons do.
TEST_F(WindowPartsTest, MenuKeysOpenTheSelectedRowsMenuAndItsChangeAndCleanAct) {
    OpenWith({});
    HWND list = Ctl(IDC_LIST_STARTUP);
    const int runTwo = RowOf(IDC_LIST_STARTUP, L"RunTwo");
    Select(IDC_LIST_STARTUP, runTwo);

    MenuRun run = RunMenu(window_, list, runTwo, VK_APPS, 'H');
    ASSERT_TRUE(run.shown);
    EXPECT_EQ(run.seen.texts, kMenuTexts);
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 1)[static_cast<size_t>(runTwo)], L"No");
    EXPECT_EQ(Status(), L"Disabled \"RunTwo\"");

    run = RunMenu(window_, list, runTwo, VK_F10, 'E');
    ASSERT_TRUE(run.shown);
    EXPECT_EQ(RowOf(IDC_LIST_STARTUP, L"RunTwo"), -1);
    EXPECT_EQ(Status(), L"Removed \"RunTwo\"");
    EXPECT_EQ(operations_->calls, 2);
}

// ---- Path column

bool HasHorizontalScrollBar(HWND list) {
    return (::GetWindowLongPtrW(list, GWL_STYLE) & WS_HSCROLL) != 0;
}

int ColumnsWidth(HWND list) {
    int width = 0;
    for (int c = 0; c <= Security::ItemRows::kPublisherColumn; ++c) {
        width += static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, c, 0));
    }
    return width;
}

void SetClientSize(HWND window, int w, int h) {
    RECT frame{0, 0, w, h};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
    ::SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Wider than the columns, the list gives Path the rest of its width, also once thousands of
// rows bring a vertical scroll bar; narrower, Path keeps its 500 pixels.
TEST_F(WindowPartsTest, PathColumnFillsAWideListAndKeepsItsWidthInANarrowOne) {
    auto machine = MachineOfRunValues(3000);
    machine->Hold(Source::LiveRunValues);
    Open(machine);
    ASSERT_TRUE(Pumped([&] { return machine->Reached(Source::LiveRunValues); }));
    SetClientSize(window_, 1200, 600);
    for (int id : {IDC_LIST_STARTUP, IDC_LIST_TASK, IDC_LIST_SERVICE}) {
        RECT client{};
        ::GetClientRect(Ctl(id), &client);
        EXPECT_EQ(ColumnsWidth(Ctl(id)), client.right) << id;
        EXPECT_GT(::SendMessageW(Ctl(id), LVM_GETCOLUMNWIDTH, 3, 0), 500) << id;
    }
    HWND list = Ctl(IDC_LIST_STARTUP);
    const RECT before = [&] {
        RECT r{};
        ::GetClientRect(list, &r);
        return r;
    }();
    machine->Open(Source::LiveRunValues);
    ASSERT_TRUE(ScanDone());
    RECT client{};
    ::GetClientRect(list, &client);
    ASSERT_LT(client.right, before.right) << "a vertical scroll bar came";
    EXPECT_EQ(ColumnsWidth(list), client.right);
    EXPECT_FALSE(HasHorizontalScrollBar(list));
    ::UpdateWindow(window_);
    VX::TestRig::SaveScreenshot(L"startdeck_dlg_wide.bmp");

    SetClientSize(window_, 640, 400);
    EXPECT_EQ(::SendMessageW(list, LVM_GETCOLUMNWIDTH, 3, 0), CVexilOptimizeDlg::kPathWidth);
    EXPECT_TRUE(HasHorizontalScrollBar(list));
}

}  // namespace
