// The startup manager window in process, from the program's own resources, over a seeded
// machine whose scan the test can hold between sources, and recording item operations.
#include "startdeck/ui/optimize_dlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startdeck/scan/test/seeded_sources.h"
#include "startdeck/ui/resource.h"
#include "tests/rig/screenshot.h"
#include "tests/rig/wait.h"
#include "vx/ui/controls.h"

namespace {

using Security::ItemOutbox;
using Security::Source;
using Security::Testing::SeededSources;

// Answers every operation with `answer`, moving Run values and files as the real ones do.
class FakeOperations : public Security::ItemOperations {
public:
    bool answer = true;
    int calls = 0;
    bool DeleteRunValue(std::int32_t, const std::wstring&) override { return Call(); }
    bool DisableRunValue(std::int32_t& location, const std::wstring&) override {
        return Call() && (location += 2, true);
    }
    bool EnableRunValue(std::int32_t& location, const std::wstring&) override {
        return Call() && (location -= 2, true);
    }
    bool DeleteFolderFile(std::int32_t, const std::wstring&) override { return Call(); }
    bool ChangeFolderFile(bool enable, std::int32_t& location, std::wstring&) override {
        return Call() && (location += enable ? -2 : 2, true);
    }
    bool RemoveService(const std::wstring&) override { return Call(); }
    bool EnableService(const std::wstring&, bool) override { return Call(); }
    bool RemoveTask(const std::wstring&, std::int32_t) override { return Call(); }
    bool EnableTask(const std::wstring&, bool, std::int32_t) override { return Call(); }

private:
    bool Call() {
        ++calls;
        return answer;
    }
};

// Serves this thread's windows while waiting.
template <typename F>
bool Pumped(F condition, DWORD ms = 10000) {
    return VX::TestRig::Eventually(
        [&] {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (!::IsDialogMessageW(msg.hwnd, &msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
            }
            return condition();
        },
        ms);
}

void Pump() {
    Pumped([] { return true; }, 0);
}

std::shared_ptr<SeededSources> SmallMachine() {
    auto m = std::make_shared<SeededSources>();
    m->liveFolders = {{L"C:\\u\\Tool.lnk", L"C:\\t.exe", L"", UserStartup}};
    m->liveRun = {{L"RunOne", L"", HklmRun, false}, {L"RunTwo", L"", HkcuRun, false}};
    m->disabledRun = {{L"Parked", L"", HklmRunDisabled, false}};
    m->tasks = {{true, L"Nightly", L"\\Vexil\\Nightly", L"", L" ", L"Own words", 2}};
    m->services = {{L"svcA", L"", L"", L"Service A", L"", 2},
                   {L"svcB", L"", L"", L"Service B", L"", 3}};
    return m;
}

class OptimizeDlgTest : public ::testing::Test {
protected:
    void Open(std::shared_ptr<SeededSources> machine = SmallMachine()) {
        machine_ = machine;
        dialog_ = std::make_unique<CVexilOptimizeDlg>(machine_, operations_);
        dialog_->SetIcon(::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME)));
        ASSERT_TRUE(dialog_->CreateModeless());
        window_ = dialog_->Hwnd();
    }
    void TearDown() override {
        dialog_.reset();
        Pump();
        EXPECT_EQ(ItemOutbox::LiveCopies(), 0) << "item copies left after the window went";
    }

    HWND Ctl(int id) const { return ::GetDlgItem(window_, id); }
    std::wstring ScanText() const { return dialog_->ItemText(IDC_BTN_SCAN, 32); }
    void Click(int id) { ::SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    std::vector<std::wstring> Column(int list, int column) const {
        std::vector<std::wstring> texts;
        for (int row = 0; row < VX::UI::ListRowCount(Ctl(list)); ++row) {
            texts.push_back(VX::UI::ListCell(Ctl(list), row, column));
        }
        return texts;
    }
    bool ScanDone() {
        return Pumped([&] { return ScanText() == L"Scan"; });
    }
    void Select(int list, int row) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(Ctl(list), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
    }
    void SelectTab(int index) {
        ::SendMessageW(Ctl(IDC_TAB), TCM_SETCURSEL, index, 0);
        NMHDR header{Ctl(IDC_TAB), IDC_TAB, static_cast<UINT>(TCN_SELCHANGE)};
        ::SendMessageW(window_, WM_NOTIFY, IDC_TAB, reinterpret_cast<LPARAM>(&header));
    }

    std::shared_ptr<FakeOperations> operations_ = std::make_shared<FakeOperations>();
    std::shared_ptr<SeededSources> machine_;
    std::unique_ptr<CVexilOptimizeDlg> dialog_;
    HWND window_ = nullptr;
};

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

    EXPECT_EQ(::SendMessageW(Ctl(IDC_TAB), TCM_GETITEMCOUNT, 0, 0), 3);
    const wchar_t* tabs[] = {L"Startup", L"Task", L"Service"};
    for (int i = 0; i < 3; ++i) {
        wchar_t text[32] = {};
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 32;
        ::SendMessageW(Ctl(IDC_TAB), TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
        EXPECT_STREQ(text, tabs[i]);
    }
    EXPECT_EQ(::SendMessageW(Ctl(IDC_TAB), TCM_GETCURSEL, 0, 0), 0);

    for (int id : {IDC_LIST_STARTUP, IDC_LIST_TASK, IDC_LIST_SERVICE}) {
        HWND list = Ctl(id);
        const auto s = static_cast<DWORD>(::GetWindowLongPtrW(list, GWL_STYLE));
        for (DWORD bit : {DWORD(LVS_REPORT), DWORD(LVS_SINGLESEL), DWORD(LVS_SHAREIMAGELISTS)}) {
            EXPECT_EQ(s & bit, bit) << id << " " << std::hex << bit;
        }
        // The dialog manager draws a template's WS_BORDER as a sunken client edge.
        const auto ex = static_cast<DWORD>(::GetWindowLongPtrW(list, GWL_EXSTYLE));
        EXPECT_TRUE((s & WS_BORDER) || (ex & WS_EX_CLIENTEDGE)) << std::hex << s << " " << ex;
        EXPECT_EQ(::SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0),
                  LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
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

    // Tab order: the visible list, then the buttons (the tab control and hidden lists skipped).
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

RECT ChildRect(HWND window, HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST_F(OptimizeDlgTest, LayoutFollowsTheClientSize) {
    Open();
    ASSERT_TRUE(ScanDone());
    const struct { int w, h; } sizes[] = {{600, 400}, {900, 700}, {10, 20}};
    for (const auto& size : sizes) {
        RECT frame{0, 0, size.w, size.h};
        ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)),
                             FALSE, static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE)));
        ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client{};
        ::GetClientRect(window_, &client);
        if (client.right != size.w || client.bottom != size.h) {
            continue;  // the system keeps a window larger than its frame allows
        }
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
        const int W = size.w, H = size.h;
        auto expect = [&](int id, int l, int t, int w, int h) {
            const RECT r = ChildRect(window_, Ctl(id));
            EXPECT_EQ(r.left, l) << id;
            EXPECT_EQ(r.top, t) << id;
            EXPECT_EQ(r.right - r.left, w) << id;
            EXPECT_EQ(r.bottom - r.top, h) << id;
        };
        expect(IDC_TAB, 10, 10, std::max(0, W - 24), 25);
        for (int id : {IDC_LIST_STARTUP, IDC_LIST_TASK, IDC_LIST_SERVICE}) {
            expect(id, 10, 30, std::max(0, W - 24), std::max(0, H - 70));
        }
        expect(IDC_BTN_SCAN, W - 420, H - 30, 136, 24);
        expect(IDC_BTN_CHANGE, W - 284, H - 30, 136, 24);
        expect(IDC_BTN_CLEAN, W - 148, H - 30, 136, 24);
        if (W == 600) {
            const RECT scan = ChildRect(window_, Ctl(IDC_BTN_SCAN));
            EXPECT_EQ(scan.left, 180);
            EXPECT_EQ(scan.top, 370);
        }
    }
    // Minimising leaves the controls where they were.
    const RECT before = ChildRect(window_, Ctl(IDC_BTN_CLEAN));
    ::ShowWindow(window_, SW_MINIMIZE);
    Pump();
    ::ShowWindow(window_, SW_RESTORE);
    Pump();
    const RECT after = ChildRect(window_, Ctl(IDC_BTN_CLEAN));
    EXPECT_EQ(after.right - after.left, before.right - before.left);
}

TEST_F(OptimizeDlgTest, ListsFillInArrivalOrderAndTheButtonTellsTheScanState) {
    auto machine = SmallMachine();
    machine->Hold(Source::Services);
    Open(machine);
    EXPECT_EQ(ScanText(), L"Cancel Scan");
    ASSERT_TRUE(Pumped([&] { return Column(IDC_LIST_TASK, 0).size() == 1; }));
    // Tabs switch lists while the scan runs.
    for (int tab : {1, 2, 0}) {
        SelectTab(tab);
        const int lists[] = {IDC_LIST_STARTUP, IDC_LIST_TASK, IDC_LIST_SERVICE};
        for (int i = 0; i < 3; ++i) {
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

    // A second scan empties the lists first: no duplicates.
    Click(IDC_BTN_SCAN);
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 0).size(), 4u);
    EXPECT_EQ(Column(IDC_LIST_SERVICE, 0).size(), 2u);
    SelectTab(2);
    ::UpdateWindow(window_);
    VX::TestRig::SaveScreenshot(L"startdeck_dlg_services.bmp");
}

TEST_F(OptimizeDlgTest, CancelWaitsForTheWholeScanAndScanRightAfterStartsAfresh) {
    auto machine = SmallMachine();
    machine->Hold(Source::Tasks);
    Open(machine);
    ASSERT_TRUE(Pumped([&] { return machine->Reached(Source::Tasks); }));

    // Cancel blocks until the scan is complete; its items show afterwards.
    machine->Open(Source::Tasks);
    Click(IDC_BTN_SCAN);
    EXPECT_EQ(ScanText(), L"Scan");
    EXPECT_FALSE(dialog_->Impl().thread().running());
    ASSERT_TRUE(Pumped([&] { return Column(IDC_LIST_SERVICE, 0).size() == 2; }));
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 0).size(), 4u);

    // Scan right after Cancel Scan, before the first scan's posts are served: they are stale.
    machine->Hold(Source::Tasks);
    machine->ForgetReached();
    Click(IDC_BTN_SCAN);  // a fresh scan, held before its tasks
    ASSERT_EQ(ScanText(), L"Cancel Scan");
    ASSERT_TRUE(Pumped([&] { return machine->Reached(Source::Tasks); }));
    machine->Open(Source::Tasks);
    Click(IDC_BTN_SCAN);  // Cancel: joins; the posts wait in the queue
    Click(IDC_BTN_SCAN);  // Scan again before any of them is served
    EXPECT_EQ(ScanText(), L"Cancel Scan");
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(Column(IDC_LIST_STARTUP, 0),
              (std::vector<std::wstring>{L"Tool.lnk", L"RunOne", L"RunTwo", L"Parked"}));
    EXPECT_EQ(Column(IDC_LIST_SERVICE, 0).size(), 2u);
}

// Rows arriving pause the shown list's drawing; switching tabs meanwhile or the scan's end
// must leave exactly the selected tab's list shown.
TEST_F(OptimizeDlgTest, OnlyTheSelectedTabsListIsShownWhileAndAfterRowsArrive) {
    auto visible = [&] {
        std::vector<bool> shown;
        for (int id : {IDC_LIST_STARTUP, IDC_LIST_TASK, IDC_LIST_SERVICE}) {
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
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, true}));
    machine->Open(Source::Services);
    ASSERT_TRUE(ScanDone());
    EXPECT_EQ(visible(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(Column(IDC_LIST_SERVICE, 0).size(), 2u);
    SelectTab(0);
    EXPECT_EQ(visible(), (std::vector<bool>{true, false, false}));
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

TEST_F(OptimizeDlgTest, ClosingDuringAScanFreesEverything) {
    for (Source at : {Source::LiveFolders, Source::Tasks, Source::Services}) {
        auto machine = SmallMachine();
        machine->Hold(at);
        Open(machine);
        ASSERT_TRUE(Pumped([&] { return machine->Reached(at); }));
        // Posted copies wait unserved in the queue while the window goes.
        dialog_.reset();
        Pump();
        EXPECT_EQ(ItemOutbox::LiveCopies(), 0);
        EXPECT_EQ(Security::StartupSpeedImpl::instance(), nullptr);
    }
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
}

}  // namespace
