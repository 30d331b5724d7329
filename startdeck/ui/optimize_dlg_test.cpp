// The startup manager window in process, from the program's own resources, over a seeded
// machine whose scan the test can hold between sources, and recording item operations.
#include "startdeck/ui/optimize_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "startdeck/scan/test/seeded_sources.h"
#include "startdeck/ui/resource.h"
#include "startdeck/ui/test/optimize_dlg_fixture.h"
#include "tests/rig/screenshot.h"
#include "tests/rig/wait.h"
#include "vx/ui/controls.h"
#include "vx/win/scoped_handle.h"

namespace {

using Security::ItemOutbox;
using Security::Source;
using Security::Testing::OptimizeDlgTest;
using Security::Testing::Pump;
using Security::Testing::Pumped;
using Security::Testing::SeededSources;
using Security::Testing::SmallMachine;

TEST_F(OptimizeDlgTest, TemplateControlsStylesAndColumns) {
    auto machine = SmallMachine();
    machine->Hold(Source::LiveFolders);
    Open(machine);

    wchar_t caption[64] = {};
    ::GetWindowTextW(window_, caption, 64);
    EXPECT_STREQ(caption, L"Start Deck");
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE));
    for (DWORD bit : {DWORD(WS_POPUP), DWORD(WS_CAPTION), DWORD(WS_SYSMENU), DWORD(WS_THICKFRAME),
                      DWORD(WS_MINIMIZEBOX), DWORD(WS_MAXIMIZEBOX)}) {
        EXPECT_EQ(style & bit, bit) << std::hex << bit;
    }
    EXPECT_TRUE(::GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_NE(::SendMessageW(window_, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_EQ(::SendMessageW(window_, WM_QUERYDRAGICON, 0, 0),
              ::SendMessageW(window_, WM_GETICON, ICON_SMALL, 0));

    // Controls in template order, with their classes and texts.
    const struct {
        int id;
        const wchar_t* cls;
        const wchar_t* text;
        bool tabStop;
    } controls[] = {
        {IDC_LIST_STARTUP, L"SysListView32", L"", true},
        {IDC_TAB, L"SysTabControl32", L"", false},
        {IDC_LIST_TASK, L"SysListView32", L"", true},
        {IDC_LIST_SERVICE, L"SysListView32", L"", true},
        {IDC_BTN_CLEAN, L"Button", L"Clean", true},
        {IDC_BTN_SCAN, L"Button", L"Cancel Scan", true},
        {IDC_BTN_CHANGE, L"Button", L"Change", true},
        {IDC_LIST_OTHER, L"SysListView32", L"", true},
        {IDC_STATUS, L"Static", L"Scanning... 0 entries", false},
        {IDC_HIDE_WINDOWS, L"Button", L"&Hide Windows entries", false},
    };
    HWND child = ::GetWindow(window_, GW_CHILD);
    for (const auto& c : controls) {
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(::GetDlgCtrlID(child), c.id);
        wchar_t cls[64] = {}, text[64] = {};
        ::GetClassNameW(child, cls, 64);
        ::GetWindowTextW(child, text, 64);
        EXPECT_STREQ(cls, c.cls) << c.id;
        EXPECT_STREQ(text, c.text) << c.id;
        const auto s = static_cast<DWORD>(::GetWindowLongPtrW(child, GWL_STYLE));
        EXPECT_EQ((s & WS_TABSTOP) != 0, c.tabStop) << c.id;
        child = ::GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr) << "no other control";

    EXPECT_EQ(::SendMessageW(Ctl(IDC_TAB), TCM_GETITEMCOUNT, 0, 0), 4);
    const wchar_t* tabs[] = {L"Startup", L"Task", L"Service", L"Other"};
    for (int i = 0; i < 4; ++i) {
        wchar_t text[32] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 32;
        ::SendMessageW(Ctl(IDC_TAB), TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
        EXPECT_STREQ(text, tabs[i]);
    }
    EXPECT_EQ(::SendMessageW(Ctl(IDC_TAB), TCM_GETCURSEL, 0, 0), 0);

    for (int id : {IDC_LIST_STARTUP, IDC_LIST_TASK, IDC_LIST_SERVICE, IDC_LIST_OTHER}) {
        HWND list = Ctl(id);
        const auto s = static_cast<DWORD>(::GetWindowLongPtrW(list, GWL_STYLE));
        for (DWORD bit : {DWORD(LVS_REPORT), DWORD(LVS_SINGLESEL), DWORD(LVS_SHAREIMAGELISTS),
                          DWORD(LVS_SHOWSELALWAYS)}) {
            EXPECT_EQ(s & bit, bit) << id << " " << std::hex << bit;
        }
        // The dialog manager draws a template's WS_BORDER as a sunken client edge.
        const auto ex = static_cast<DWORD>(::GetWindowLongPtrW(list, GWL_EXSTYLE));
        EXPECT_TRUE((s & WS_BORDER) || (ex & WS_EX_CLIENTEDGE)) << std::hex << s << " " << ex;
        EXPECT_EQ(::SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0),
                  LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
        const wchar_t* headers[] = {L"Name", L"Enable", L"Description", L"Path"};
        const int widths[] = {150, 30, 200, 500};
        for (int c = 0; c < 4; ++c) {
            wchar_t text[32] = {};
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            column.pszText = text;
            column.cchTextMax = 32;
            ASSERT_TRUE(::SendMessageW(list, LVM_GETCOLUMNW, c, reinterpret_cast<LPARAM>(&column)));
            EXPECT_STREQ(text, headers[c]);
            EXPECT_EQ(column.cx, widths[c]);
            EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_LEFT);
        }
    }
    EXPECT_TRUE(::IsWindowVisible(Ctl(IDC_LIST_STARTUP)));
    EXPECT_FALSE(::IsWindowVisible(Ctl(IDC_LIST_TASK)));
    EXPECT_FALSE(::IsWindowVisible(Ctl(IDC_LIST_SERVICE)));
    EXPECT_FALSE(::IsWindowVisible(Ctl(IDC_LIST_OTHER)));

    // Tab order: the visible list, then the buttons (the tab control, hidden lists and the check
    // box, which Alt+H reaches, skipped).
    std::vector<int> order;
    HWND at = Ctl(IDC_LIST_STARTUP);
    for (int i = 0; i < 5; ++i) {
        order.push_back(::GetDlgCtrlID(at));
        at = ::GetNextDlgTabItem(window_, at, FALSE);
    }
    EXPECT_EQ(order, (std::vector<int>{IDC_LIST_STARTUP, IDC_BTN_CLEAN, IDC_BTN_SCAN,
                                       IDC_BTN_CHANGE, IDC_LIST_STARTUP}));
    machine->Open(Source::LiveFolders);
    EXPECT_TRUE(ScanDone());
}

constexpr int kControlIds[] = {IDC_LIST_STARTUP, IDC_TAB,         IDC_LIST_TASK,  IDC_LIST_SERVICE,
                               IDC_BTN_CLEAN,    IDC_BTN_SCAN,    IDC_BTN_CHANGE, IDC_LIST_OTHER,
                               IDC_STATUS,       IDC_HIDE_WINDOWS};

RECT ChildRect(HWND window, HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void SetClientSize(HWND window, int w, int h) {
    RECT frame{0, 0, w, h};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
    ::SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(OptimizeDlgTest, LayoutFollowsTheClientSize) {
    Open();
    ASSERT_TRUE(ScanDone());
    // The last size is below the window's minimum: the layout follows the client area the
    // window keeps.
    const struct { int w, h; } sizes[] = {{600, 400}, {900, 700}, {10, 20}};
    for (const auto& size : sizes) {
        SetClientSize(window_, size.w, size.h);
        RECT client{};
        ::GetClientRect(window_, &client);
        const int W = client.right, H = client.bottom;
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " kept as " << W << "x" << H);
        if (size.w >= CVexilOptimizeDlg::kMinClientWidth) {
            EXPECT_EQ(W, size.w);
            EXPECT_EQ(H, size.h);
        }
        auto expect = [&](int id, int l, int t, int w, int h) {
            const RECT r = ChildRect(window_, Ctl(id));
            EXPECT_EQ(r.left, l) << id;
            EXPECT_EQ(r.top, t) << id;
            EXPECT_EQ(r.right - r.left, w) << id;
            EXPECT_EQ(r.bottom - r.top, h) << id;
        };
        expect(IDC_TAB, 10, 10, W - 24, 25);
        expect(IDC_HIDE_WINDOWS, std::max(10, W - 14 - CVexilOptimizeDlg::kHideBoxWidth), 12,
               CVexilOptimizeDlg::kHideBoxWidth, 20);
        for (int id : {IDC_LIST_STARTUP, IDC_LIST_TASK, IDC_LIST_SERVICE, IDC_LIST_OTHER}) {
            expect(id, 10, 30, W - 24, H - 70);
        }
        expect(IDC_BTN_SCAN, W - 420, H - 30, 136, 24);
        expect(IDC_BTN_CHANGE, W - 284, H - 30, 136, 24);
        expect(IDC_BTN_CLEAN, W - 148, H - 30, 136, 24);
        // The status line: the room left of the buttons, below the lists.
        expect(IDC_STATUS, 10, H - 32, std::max(0, W - 438), 28);
        if (W == 600) {
            const RECT scan = ChildRect(window_, Ctl(IDC_BTN_SCAN));
            EXPECT_EQ(scan.left, 180);
            EXPECT_EQ(scan.top, 370);
        }
    }
    // Minimising (a client area of nothing) leaves every control where it was.
    SetClientSize(window_, 700, 500);
    std::vector<RECT> before;
    for (int id : kControlIds) {
        before.push_back(ChildRect(window_, Ctl(id)));
    }
    ::ShowWindow(window_, SW_MINIMIZE);
    Pump();
    ASSERT_TRUE(::IsIconic(window_));
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_TRUE(SameRect(ChildRect(window_, Ctl(kControlIds[i])), before[i]))
            << "minimised moved " << kControlIds[i];
    }
    ::ShowWindow(window_, SW_RESTORE);
    Pump();
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_TRUE(SameRect(ChildRect(window_, Ctl(kControlIds[i])), before[i]))
            << "restored moved " << kControlIds[i];
    }
}

// Dragged as small as it goes, the window keeps the three buttons whole inside it, apart,
// and a few rows of the list.
TEST_F(OptimizeDlgTest, TheSmallestWindowKeepsTheButtonsAndAFewRows) {
    Open();
    ASSERT_TRUE(ScanDone());
    const struct { int w, h; } sizes[] = {{116, 27}, {150, 100}, {300, 120}, {600, 60}};
    for (const auto& size : sizes) {
        SetClientSize(window_, size.w, size.h);
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
        RECT client{};
        ::GetClientRect(window_, &client);
        const RECT tab = ChildRect(window_, Ctl(IDC_TAB));
        for (int id : {IDC_BTN_SCAN, IDC_BTN_CHANGE, IDC_BTN_CLEAN}) {
            const RECT r = ChildRect(window_, Ctl(id));
            EXPECT_GE(r.left, tab.left) << id;
            EXPECT_LE(r.right, client.right) << id;
            EXPECT_LE(r.bottom, client.bottom) << id;
        }
        EXPECT_GE(::SendMessageW(Ctl(IDC_LIST_STARTUP), LVM_GETCOUNTPERPAGE, 0, 0), 3);
    }
}

TEST_F(OptimizeDlgTest, ListsFillInArrivalOrderAndTheButtonTellsTheScanState) {
    auto machine = SmallMachine();
    machine->Hold(Source::Services);
    Open(machine);
    EXPECT_EQ(ScanText(), L"Cancel Scan");
    ASSERT_TRUE(Pumped([&] { return Column(IDC_LIST_TASK, 0).size() == 1; }));
    // Tabs switch lists while the scan runs.
    for (int tab : {1, 2, 3, 0}) {
        SelectTab(tab);
        const int lists[] = {IDC_LIST_STARTUP, IDC_LIST_TASK, IDC_LIST_SERVICE, IDC_LIST_OTHER};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(::IsWindowVisible(Ctl(lists[i])) != FALSE, i == tab) << tab;
        }
    }
    Pump();
    EXPECT_EQ(ScanText(), L"Cancel Scan") << "still held before the services";
    EXPECT_TRUE(Column(IDC_LIST_SERVICE, 0).empty());
    machine->Open(Source::Services);
    ASSERT_TRUE(ScanDone());

    EXPECT_EQ(Column(IDC_LIST_STARTUP, 0),
              (std::vector<std::wstring>{L"Tool.lnk", L"RunOne", L"RunTwo", L"Parked"}));
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 1),
              (std::vector<std::wstring>{L"Yes", L"Yes", L"Yes", L"No"}));
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 3)[0], L"C:\\u\\Tool.lnk");
    EXPECT_EQ(Column(IDC_LIST_TASK, 0), std::vector<std::wstring>{L"Nightly"});
    EXPECT_EQ(Column(IDC_LIST_TASK, 2), std::vector<std::wstring>{L"Own words"});
    EXPECT_EQ(Column(IDC_LIST_SERVICE, 0), (std::vector<std::wstring>{L"Service A", L"Service B"}));
    EXPECT_EQ(Column(IDC_LIST_SERVICE, 1), (std::vector<std::wstring>{L"Yes", L"No"}));
    EXPECT_EQ(Column(IDC_LIST_OTHER, 0), std::vector<std::wstring>{L"Userinit"});
    EXPECT_EQ(Column(IDC_LIST_OTHER, 1), std::vector<std::wstring>{L"Yes"});
    EXPECT_EQ(Column(IDC_LIST_OTHER, 3), std::vector<std::wstring>{L"C:\\o.exe"});

    // A second scan empties the lists first: no duplicates.
    Click(IDC_BTN_SCAN);
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 0).size(), 4u);
    EXPECT_EQ(Column(IDC_LIST_SERVICE, 0).size(), 2u);
    EXPECT_EQ(Column(IDC_LIST_OTHER, 0).size(), 1u);
    SelectTab(2);
    ::UpdateWindow(window_);
    VX::TestRig::SaveScreenshot(L"startdeck_dlg_services.bmp");
}

// Cancel Scan returns at once while the scan is busy in a source; the scan stops before its
// next entry, what it delivered stays, and the button reads "Scan" once it has ended.
TEST_F(OptimizeDlgTest, CancelStopsTheScanWithoutBlockingTheWindow) {
    auto machine = SmallMachine();
    machine->Hold(Source::Tasks);
    Open(machine);
    ASSERT_TRUE(Pumped([&] { return machine->Reached(Source::Tasks); }));
    ASSERT_TRUE(Pumped([&] { return Column(IDC_LIST_STARTUP, 0).size() == 4; }));

    Click(IDC_BTN_SCAN);  // returns while the scan is still held in its task source
    EXPECT_EQ(machine->inside.load(), 1) << "Cancel Scan waited for the busy source";
    EXPECT_EQ(ScanText(), L"Cancel Scan") << "the scan has not ended yet";
    Click(IDC_BTN_SCAN);  // a second click while it stops changes nothing
    Pump();
    EXPECT_EQ(ScanText(), L"Cancel Scan");

    machine->Open(Source::Tasks);
    ASSERT_TRUE(ScanDone());
    EXPECT_FALSE(Pumped([&] { return dialog_->Impl().thread().running(); }, 0));
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 0),
              (std::vector<std::wstring>{L"Tool.lnk", L"RunOne", L"RunTwo", L"Parked"}));
    EXPECT_TRUE(Column(IDC_LIST_TASK, 0).empty()) << "no entry after the cut";
    EXPECT_TRUE(Column(IDC_LIST_SERVICE, 0).empty());

    // The next Scan runs the whole machine again, from empty lists.
    machine->Hold(Source::LiveFolders);
    machine->ForgetReached();
    Click(IDC_BTN_SCAN);
    ASSERT_EQ(ScanText(), L"Cancel Scan");
    ASSERT_TRUE(Pumped([&] { return machine->Reached(Source::LiveFolders); }));
    for (int id : {IDC_LIST_STARTUP, IDC_LIST_TASK, IDC_LIST_SERVICE, IDC_LIST_OTHER}) {
        EXPECT_TRUE(Column(id, 0).empty()) << id;
    }
    machine->Open(Source::LiveFolders);
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 0).size(), 4u);
    EXPECT_EQ(Column(IDC_LIST_TASK, 0).size(), 1u);
    EXPECT_EQ(Column(IDC_LIST_SERVICE, 0).size(), 2u);
}

// Another thread sends the window WM_NULL over and over and keeps the longest wait for an
// answer.
class AnswerProbe {
public:
    explicit AnswerProbe(HWND window) : window_(window) {
        thread_ = ::CreateThread(nullptr, 0, &AnswerProbe::Run, this, 0, nullptr);
    }
    ~AnswerProbe() { Stop(); }
    // Stops probing; the caller's thread must serve the window meanwhile.
    DWORD Stop() {
        if (thread_ != nullptr) {
            stop_.store(true);
            while (::MsgWaitForMultipleObjects(1, &thread_, FALSE, INFINITE, QS_ALLINPUT) !=
                   WAIT_OBJECT_0) {
                Pump();
            }
            ::CloseHandle(thread_);
            thread_ = nullptr;
        }
        return worstMs_.load();
    }

private:
    static DWORD WINAPI Run(void* self) {
        auto* probe = static_cast<AnswerProbe*>(self);
        while (!probe->stop_.load()) {
            const ULONGLONG start = ::GetTickCount64();
            ::SendMessageTimeoutW(probe->window_, WM_NULL, 0, 0, SMTO_BLOCK, 60000, nullptr);
            const auto ms = static_cast<DWORD>(::GetTickCount64() - start);
            if (ms > probe->worstMs_.load()) {
                probe->worstMs_.store(ms);
            }
            ::Sleep(2);
        }
        return 0;
    }
    HWND window_;
    HANDLE thread_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<DWORD> worstMs_{0};
};

std::shared_ptr<SeededSources> MachineOfRunValues(int count) {
    auto m = std::make_shared<SeededSources>();
    for (int i = 0; i < count; ++i) {
        m->liveRun.push_back({L"Run" + std::to_wstring(i), L"", HklmRun, false});
    }
    m->services = {{L"svcA", L"", L"", L"Service A", L"", 2}};
    return m;
}

// Scan again over thousands of rows on the shown list: the old rows go at once, the window
// keeps answering, and the new scan's rows come back (more than a page of them). Clearing
// the rows one by one while the list drew took the window away for minutes.
TEST_F(OptimizeDlgTest, ScanAgainOverThousandsOfShownRowsKeepsTheWindowAnswering) {
    constexpr int kRows = 5000;
    auto machine = MachineOfRunValues(kRows);
    Open(machine);
    ASSERT_TRUE(ScanDone());
    ASSERT_EQ(VX::UI::ListRowCount(Ctl(IDC_LIST_STARTUP)), kRows);
    ASSERT_GT(kRows, ::SendMessageW(Ctl(IDC_LIST_STARTUP), LVM_GETCOUNTPERPAGE, 0, 0));
    ::SendMessageW(Ctl(IDC_LIST_STARTUP), LVM_ENSUREVISIBLE, kRows / 2, FALSE);
    ::UpdateWindow(window_);

    AnswerProbe probe(window_);
    machine->Hold(Source::LiveRunValues);
    ::PostMessageW(window_, WM_COMMAND, MAKEWPARAM(IDC_BTN_SCAN, BN_CLICKED), 0);
    ASSERT_TRUE(Pumped([&] { return machine->Reached(Source::LiveRunValues); }, 60000));
    EXPECT_EQ(VX::UI::ListRowCount(Ctl(IDC_LIST_STARTUP)), 0) << "emptied before new rows";
    machine->Open(Source::LiveRunValues);
    ASSERT_TRUE(Pumped([&] { return ScanText() == L"Scan"; }, 60000));
    // Far above the goal, far below what clearing row by row cost: a hang, not a speed, check.
    EXPECT_LT(probe.Stop(), 3000u) << "the window stopped answering";
    EXPECT_EQ(VX::UI::ListRowCount(Ctl(IDC_LIST_STARTUP)), kRows);
    EXPECT_EQ(VX::UI::ListCell(Ctl(IDC_LIST_STARTUP), kRows - 1, 0),
              L"Run" + std::to_wstring(kRows - 1));
    ::UpdateWindow(window_);
    VX::TestRig::SaveScreenshot(L"startdeck_dlg_rescan.bmp");
}

// More entries than a thread's message queue holds, delivered while the window thread serves
// nothing: every row arrives. One posted message per item lost all past the queue's 10,000.
TEST_F(OptimizeDlgTest, ThirtyThousandEntriesArriveWhileTheWindowIsBusy) {
    constexpr int kRows = 30000;
    auto machine = MachineOfRunValues(kRows);
    Open(machine);
    // The window's thread (this one) serves nothing until the scan has delivered everything.
    ASSERT_TRUE(
        VX::TestRig::Eventually([&] { return !dialog_->Impl().thread().running(); }, 120000));
    ASSERT_TRUE(Pumped([&] { return ScanText() == L"Scan"; }, 60000));
    EXPECT_EQ(VX::UI::ListRowCount(Ctl(IDC_LIST_STARTUP)), kRows);
    EXPECT_EQ(VX::UI::ListCell(Ctl(IDC_LIST_STARTUP), kRows - 1, 0),
              L"Run" + std::to_wstring(kRows - 1));
    EXPECT_EQ(Column(IDC_LIST_SERVICE, 0), std::vector<std::wstring>{L"Service A"});
}

// Notices that cannot be posted (a full queue) delay the rows but lose none, nor the finish.
TEST_F(OptimizeDlgTest, NoticesThatCannotBePostedLoseNoRow) {
    for (int posts : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << posts << " posts go through");
        auto machine = MachineOfRunValues(3000);
        Make(machine);
        auto left = std::make_shared<std::atomic<int>>(posts);
        dialog_->Outbox().SetPostForTest([left](HWND window, UINT message, WPARAM w, LPARAM l) {
            return left->fetch_sub(1) > 0 ? ::PostMessageW(window, message, w, l) : FALSE;
        });
        Open(machine);
        ASSERT_TRUE(ScanDone());
        EXPECT_EQ(VX::UI::ListRowCount(Ctl(IDC_LIST_STARTUP)), 3000);
        EXPECT_EQ(Column(IDC_LIST_SERVICE, 0), std::vector<std::wstring>{L"Service A"});
        dialog_.reset();
        Pump();
    }
}

// Rows arriving pause the shown list's drawing; switching tabs meanwhile or the scan's end
// must leave exactly the selected tab's list shown.
TEST_F(OptimizeDlgTest, OnlyTheSelectedTabsListIsShownWhileAndAfterRowsArrive) {
    auto visible = [&] {
        std::vector<bool> shown;
        for (int id : {IDC_LIST_STARTUP, IDC_LIST_TASK, IDC_LIST_SERVICE, IDC_LIST_OTHER}) {
            shown.push_back(::IsWindowVisible(Ctl(id)) != FALSE);
        }
        return shown;
    };
    auto machine = SmallMachine();
    machine->Hold(Source::Services);
    Open(machine);
    ASSERT_TRUE(Pumped([&] { return machine->Reached(Source::Services); }));
    ASSERT_TRUE(Pumped([&] { return Column(IDC_LIST_STARTUP, 0).size() == 4; }));
    SelectTab(2);
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, true, false}));
    machine->Open(Source::Services);
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(Column(IDC_LIST_SERVICE, 0).size(), 2u);
    SelectTab(3);
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, false, true}));
    SelectTab(0);
    EXPECT_EQ(visible(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 0),
              (std::vector<std::wstring>{L"Tool.lnk", L"RunOne", L"RunTwo", L"Parked"}));
}

TEST_F(OptimizeDlgTest, AStaleFinishLeavesTheRunningScansButton) {
    auto machine = SmallMachine();
    Open(machine);
    ASSERT_TRUE(ScanDone());
    // Scan 2 held; a finish of scan 1 arriving now changes nothing.
    machine->Hold(Source::Services);
    Click(IDC_BTN_SCAN);
    ::PostMessageW(window_, Security::WM_SCAN_FINISHED, 1, 0);
    Pump();
    EXPECT_EQ(ScanText(), L"Cancel Scan");
    machine->Open(Source::Services);
    EXPECT_TRUE(ScanDone());
}

TEST_F(OptimizeDlgTest, ForeignItemPostsAreIgnored) {
    Open();
    ASSERT_TRUE(ScanDone());
    StartupItem forged;
    forged.name = L"forged";
    ::PostMessageW(window_, Security::WM_STARTUP_ITEM, reinterpret_cast<WPARAM>(&forged), 1);
    ::PostMessageW(window_, Security::WM_STARTUP_ITEM, 0x1234, 1);
    ::PostMessageW(window_, Security::WM_STARTUP_ITEM, 0, 0);
    Pump();
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 0).size(), 4u);
    EXPECT_EQ(forged.name, L"forged");
}

// The opening scan starts before the window is made: what it delivers before the window
// names itself waits, and the window is told of it when it does; after the window has gone,
// nothing is kept.
TEST(ItemOutboxTest, ItemsBeforeTheWindowWaitForItAndNoneAreKeptAfterIt) {
    VX::Win::UniqueWindow target(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                                   nullptr, nullptr, nullptr));
    ASSERT_NE(target.Get(), nullptr);
    const long before = ItemOutbox::LiveCopies();
    {
        ItemOutbox box;
        StartupItem item;
        for (const wchar_t* name : {L"early one", L"early two"}) {
            item.name = name;
            box.PostItem(item);
        }
        box.PostFinished();
        MSG msg;
        EXPECT_FALSE(::PeekMessageW(&msg, target.Get(), 0, 0, PM_REMOVE)) << "no window yet";

        box.Open(target.Get());
        ASSERT_TRUE(::PeekMessageW(&msg, target.Get(), 0, 0, PM_REMOVE));
        EXPECT_EQ(msg.message, Security::WM_STARTUP_ITEM);
        bool finished = false;
        const auto taken = box.Take(10, &finished);
        ASSERT_EQ(taken.size(), 2u);
        EXPECT_EQ(taken[0]->name, L"early one");
        EXPECT_EQ(taken[1]->name, L"early two");
        EXPECT_TRUE(finished);

        box.Close();
        box.PostItem(item);
        box.PostFinished();
        EXPECT_FALSE(box.Pending());
        EXPECT_FALSE(::PeekMessageW(&msg, target.Get(), 0, 0, PM_REMOVE));
    }
    EXPECT_EQ(ItemOutbox::LiveCopies(), before);
}

// The scan stops queueing once a first page waits for a window that is still being made,
// so that making it has the processor; naming the window, closing the outbox or the bound
// on the wait lets it go on, and no item is lost or reordered either way.
TEST(ItemOutboxTest, TheScanWaitsForTheWindowOnceAFirstPageWaits) {
    VX::Win::UniqueWindow target(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                                   nullptr, nullptr, nullptr));
    ASSERT_NE(target.Get(), nullptr);
    enum class Release { Open, Close, Nothing };
    for (Release release : {Release::Open, Release::Close, Release::Nothing}) {
        SCOPED_TRACE(static_cast<int>(release));
        ItemOutbox box;
        // Open and Close are the releases under test: the bound is out of their way.
        box.SetWindowWaitForTest(release == Release::Nothing ? 300 : 60000);
        struct Scan {
            ItemOutbox* box;
            std::atomic<int> posted{0};
            static DWORD WINAPI Run(void* self) {
                auto* scan = static_cast<Scan*>(self);
                StartupItem item;
                for (int i = 0; i < 100; ++i) {
                    item.name = std::to_wstring(i);
                    scan->box->PostItem(item);
                    scan->posted.fetch_add(1);
                }
                return 0;
            }
        } scan{&box};
        VX::Win::UniqueHandle thread(::CreateThread(nullptr, 0, &Scan::Run, &scan, 0, nullptr));
        ASSERT_NE(thread.Get(), nullptr);
        const int page = 20;
        ASSERT_TRUE(VX::TestRig::Eventually([&] { return scan.posted.load() >= page; }));
        if (release != Release::Nothing) {
            // A scan that never waited would have posted all 100 long before this.
            EXPECT_EQ(::WaitForSingleObject(thread.Get(), 200), static_cast<DWORD>(WAIT_TIMEOUT));
            EXPECT_EQ(scan.posted.load(), page);
        }

        if (release == Release::Open) {
            box.Open(target.Get());
        } else if (release == Release::Close) {
            box.Close();
        }
        // Without a window the scan waits once, not once per item.
        ASSERT_EQ(::WaitForSingleObject(thread.Get(), 10000), WAIT_OBJECT_0);
        bool finished = false;
        const auto taken = box.Take(1000, &finished);
        ASSERT_EQ(taken.size(), release == Release::Close ? 0u : 100u);
        for (size_t i = 0; i < taken.size(); ++i) {
            ASSERT_EQ(taken[i]->name, std::to_wstring(i));
        }
    }
    MSG msg;
    while (::PeekMessageW(&msg, target.Get(), 0, 0, PM_REMOVE)) {
    }
}

TEST_F(OptimizeDlgTest, ClosingDuringAScanFreesEverything) {
    for (Source at : {Source::LiveFolders, Source::Tasks, Source::Services}) {
        auto machine = SmallMachine();
        machine->Hold(at);
        Open(machine);
        ASSERT_TRUE(Pumped([&] { return machine->Reached(at); }));
        // Copies wait untaken in the outbox while the window goes.
        dialog_.reset();
        Pump();
        EXPECT_EQ(ItemOutbox::LiveCopies(), 0);
        EXPECT_EQ(Security::StartupSpeedImpl::instance(), nullptr);
        EXPECT_EQ(machine->inside.load(), 0);
    }
}

// A source that never returns (a file read on an unreachable network path) cannot keep the
// window from closing: the scan is left behind, delivering nothing, and ends on its own later.
TEST_F(OptimizeDlgTest, ClosingWhileASourceIsStuckDoesNotWaitForIt) {
    auto machine = SmallMachine();
    machine->Hold(Source::Tasks);
    machine->stuck = true;
    Open(machine);
    ASSERT_TRUE(Pumped([&] { return machine->Reached(Source::Tasks); }));
    // Should the close wait for the source after all, this lets it go after a while, and
    // the check below tells.
    struct Watchdog {
        SeededSources* machine;
        VX::Win::UniqueHandle done{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    } dog{machine.get()};
    VX::Win::UniqueHandle watchdog(::CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* d = static_cast<Watchdog*>(p);
            if (::WaitForSingleObject(d->done.Get(), 30000) == WAIT_TIMEOUT) {
                d->machine->Open(Source::Tasks);
            }
            return 0;
        },
        &dog, 0, nullptr));
    ASSERT_TRUE(watchdog);
    dialog_.reset();
    EXPECT_EQ(machine->inside.load(), 1) << "the close waited for the stuck source";
    EXPECT_TRUE(Security::StartupSpeedImpl::ScanLeftRunning());
    EXPECT_EQ(Security::StartupSpeedImpl::instance(), nullptr);

    // Let the left scan go: it ends without a single further item or callback.
    machine->Open(Source::Tasks);
    EXPECT_TRUE(
        VX::TestRig::Eventually([] { return Security::StartupSpeedThread::LiveScans() == 0; }));
    Pump();
    EXPECT_EQ(ItemOutbox::LiveCopies(), 0);
    ::SetEvent(dog.done.Get());
    ::WaitForSingleObject(watchdog.Get(), INFINITE);
}

// Change and Clean work on the selected row while the scan still adds rows.
TEST_F(OptimizeDlgTest, ChangeAndCleanDuringAScan) {
    auto machine = SmallMachine();
    machine->Hold(Source::Tasks);
    Open(machine);
    ASSERT_TRUE(Pumped([&] { return Column(IDC_LIST_STARTUP, 0).size() == 4; }));
    Select(IDC_LIST_STARTUP, 1);  // RunOne
    Click(IDC_BTN_CHANGE);
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 1)[1], L"No");
    Select(IDC_LIST_STARTUP, 0);  // Tool.lnk
    Click(IDC_BTN_CLEAN);
    machine->Open(Source::Tasks);
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 0),
              (std::vector<std::wstring>{L"RunOne", L"RunTwo", L"Parked"}));
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 1), (std::vector<std::wstring>{L"No", L"Yes", L"No"}));
    EXPECT_EQ(Column(IDC_LIST_TASK, 0), std::vector<std::wstring>{L"Nightly"});
    EXPECT_EQ(operations_->calls, 2);
}

TEST_F(OptimizeDlgTest, ChangeAndCleanUpdateTheSelectedRow) {
    Open();
    ASSERT_TRUE(ScanDone());

    // No selection: nothing happens.
    Click(IDC_BTN_CHANGE);
    Click(IDC_BTN_CLEAN);
    EXPECT_EQ(operations_->calls, 0);

    Select(IDC_LIST_STARTUP, 1);  // RunOne, Yes
    Click(IDC_BTN_CHANGE);
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 1)[1], L"No");
    Click(IDC_BTN_CHANGE);
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 1)[1], L"Yes");

    operations_->answer = false;  // a failing action leaves the row
    Click(IDC_BTN_CHANGE);
    Click(IDC_BTN_CLEAN);
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 1)[1], L"Yes");
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 0).size(), 4u);

    operations_->answer = true;
    Click(IDC_BTN_CLEAN);
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 0),
              (std::vector<std::wstring>{L"Tool.lnk", L"RunTwo", L"Parked"}));

    // The action works on the selected tab's list.
    SelectTab(2);
    Select(IDC_LIST_SERVICE, 1);  // Service B, No
    Click(IDC_BTN_CHANGE);
    EXPECT_EQ(Column(IDC_LIST_SERVICE, 1), (std::vector<std::wstring>{L"Yes", L"Yes"}));
    Click(IDC_BTN_CLEAN);
    EXPECT_EQ(Column(IDC_LIST_SERVICE, 0), std::vector<std::wstring>{L"Service A"});
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 0).size(), 3u);

    // A row of the "Other" list is listed only: no operation runs, the row stays as it was.
    const int calls = operations_->calls;
    SelectTab(3);
    Select(IDC_LIST_OTHER, 0);
    Click(IDC_BTN_CHANGE);
    Click(IDC_BTN_CLEAN);
    EXPECT_EQ(operations_->calls, calls);
    EXPECT_EQ(Column(IDC_LIST_OTHER, 0), std::vector<std::wstring>{L"Userinit"});
    EXPECT_EQ(Column(IDC_LIST_OTHER, 1), std::vector<std::wstring>{L"Yes"});
}

}  // namespace
