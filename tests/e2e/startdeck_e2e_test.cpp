// startdeck.exe end to end under Wine, driven from outside as a person would: clicks, keys,
// lists read across processes. The test copy in startdeck-gated\ holds its scan before each
// source until this test lets it go (VX_SCAN_GATE), and reports the item copies still alive
// at its end (VX_LIVE_COPIES_FILE).
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "startdeck/sources/services/service_test_util.h"
#include "tests/e2e/program_under_test.h"
#include "tests/rig/screenshot.h"

namespace VX::E2E {
namespace {

constexpr wchar_t kExe[] = L"startdeck-gated\\startdeck.exe";
constexpr DWORD kWaitMs = 20000;
constexpr int kListStartup = 1000, kTab = 1001, kListTask = 1002, kListService = 1003,
              kClean = 1004, kScan = 1005, kChange = 1006, kListOther = 1010, kStatus = 1007;

// The scan's gate, one per test: a semaphore the scan takes a count of before each source,
// and an event per source that the scan sets on arrival.
class ScanGate {
public:
    ScanGate() {
        static int counter = 0;
        name_ = L"vx-startdeck-gate-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                std::to_wstring(++counter);
        semaphore_.Reset(::CreateSemaphoreW(nullptr, 0, 100000, name_.c_str()));
        for (int i = 0; i < 7; ++i) {
            reached_[i].Reset(
                ::CreateEventW(nullptr, TRUE, FALSE, (name_ + L"-" + std::to_wstring(i)).c_str()));
        }
    }
    const std::wstring& Name() const { return name_; }
    // Lets the scan pass `n` more sources.
    void Let(int n) { ::ReleaseSemaphore(semaphore_.Get(), n, nullptr); }
    void OpenAll() { Let(10000); }
    bool Reached(int source) const {
        return ::WaitForSingleObject(reached_[source].Get(), 0) == WAIT_OBJECT_0;
    }
    void Forget() {
        for (auto& e : reached_)
            ::ResetEvent(e.Get());
    }

private:
    std::wstring name_;
    VX::Win::UniqueHandle semaphore_;
    VX::Win::UniqueHandle reached_[7];
};

// The button's text without a message to the window (which may be blocked on purpose).
std::wstring ButtonText(HWND window, int id) {
    wchar_t text[64] = {};
    ::GetWindowTextW(::GetDlgItem(window, id), text, 64);
    return text;
}

RECT ChildRect(HWND window, int id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(window, id), &r);
    ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The control of `window`'s thread that has the keyboard focus.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

// Sends `message` to a control of another process with `bytes` of in/out data placed in
// that process; the data as the call left it.
template <typename T>
T RemoteCall(HWND control, UINT message, WPARAM wParam, T data) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(control, &pid);
    VX::Win::UniqueHandle process(
        ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid));
    void* remote = ::VirtualAllocEx(process.Get(), nullptr, sizeof(T), MEM_COMMIT, PAGE_READWRITE);
    ::WriteProcessMemory(process.Get(), remote, &data, sizeof(T), nullptr);
    ::SendMessageW(control, message, wParam, reinterpret_cast<LPARAM>(remote));
    ::ReadProcessMemory(process.Get(), remote, &data, sizeof(T), nullptr);
    ::VirtualFreeEx(process.Get(), remote, 0, MEM_RELEASE);
    return data;
}

// A click in the middle of `rect` of `control`.
void ClickAt(HWND control, const RECT& r) {
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(control, WM_LBUTTONUP, 0, at);
}

// A click on tab `index` of the tab control.
void ClickTab(HWND window, int index) {
    HWND tab = ::GetDlgItem(window, kTab);
    ClickAt(tab, RemoteCall(tab, TCM_GETITEMRECT, index, RECT{}));
}

// A click on row `row` of a list (scrolled into view first).
void ClickRow(HWND list, int row) {
    ::SendMessageW(list, LVM_ENSUREVISIBLE, row, FALSE);
    RECT bounds{};
    bounds.left = LVIR_LABEL;
    ClickAt(list, RemoteCall(list, LVM_GETITEMRECT, row, bounds));
}

int CountRows(HWND list, const std::wstring& name) {
    int n = 0;
    for (const auto& row : ReadListView(list, 4))
        n += row[0] == name;
    return n;
}

std::wstring EnableCell(HWND list, const std::wstring& name) {
    std::vector<std::wstring> cells;
    return FindRow(list, name, &cells) < 0 ? L"<no row>" : cells[1];
}

class StartdeckTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        copiesFile_ = std::wstring(temp) + L"startdeck_live_copies.txt";
        ::DeleteFileW(copiesFile_.c_str());
    }

    // Starts the program with its scan held at the gate; returns its window.
    HWND Start() {
        ::SetEnvironmentVariableW(L"VX_SCAN_GATE", gate_.Name().c_str());
        ::SetEnvironmentVariableW(L"VX_LIVE_COPIES_FILE", copiesFile_.c_str());
        const bool started = program_.Start(kExe);
        ::SetEnvironmentVariableW(L"VX_SCAN_GATE", nullptr);
        ::SetEnvironmentVariableW(L"VX_LIVE_COPIES_FILE", nullptr);
        if (!started) {
            return nullptr;
        }
        HWND window = nullptr;
        Eventually(
            [&] {
                auto found = VX::TestRig::WindowsWithControl(program_.Pid(), kScan, true);
                window = found.empty() ? nullptr : found.front();
                return window != nullptr;
            },
            kWaitMs);
        return window;
    }

    // Waits for the end and checks a clean exit that left no item copy behind.
    void ExpectCleanExit() {
        DWORD code = 1;
        ASSERT_TRUE(program_.WaitExit(kWaitMs, &code));
        EXPECT_EQ(code, 0u);
        std::ifstream in(copiesFile_.c_str());
        std::string copies;
        std::getline(in, copies);
        EXPECT_EQ(copies, "0") << "item copies alive at the end";
    }

    bool ScanEnded(HWND window) {
        return Eventually([&] { return ButtonText(window, kScan) == L"Scan"; }, kWaitMs);
    }
    // The window names the button after starting the scan, which may reach its gate first.
    bool CancelShown(HWND window) {
        return Eventually([&] { return ButtonText(window, kScan) == L"Cancel Scan"; }, kWaitMs);
    }

    ScanGate gate_;
    ProgramUnderTest program_;
    std::wstring copiesFile_;
};

TEST_F(StartdeckTest, WindowComesFromItsTemplate) {
    HWND window = Start();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(WindowText(window), L"Start Deck");
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    for (DWORD bit : {DWORD(WS_POPUP), DWORD(WS_CAPTION), DWORD(WS_SYSMENU), DWORD(WS_THICKFRAME),
                      DWORD(WS_MINIMIZEBOX), DWORD(WS_MAXIMIZEBOX)}) {
        EXPECT_EQ(style & bit, bit) << std::hex << bit;
    }
    EXPECT_TRUE(::GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    std::vector<int> ids;
    for (HWND c = ::GetWindow(window, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) {
        ids.push_back(::GetDlgCtrlID(c));
    }
    // The template's controls, then "Hide Windows entries" (1011).
    EXPECT_EQ(ids, (std::vector<int>{kListStartup, kTab, kListTask, kListService, kClean, kScan,
                                     kChange, kListOther, kStatus, 1011}));
    HWND startup = ::GetDlgItem(window, kListStartup);
    EXPECT_EQ(::SendMessageW(startup, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0),
              LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    const int widths[] = {150, 30, 200, 500};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(::SendMessageW(startup, LVM_GETCOLUMNWIDTH, c, 0), widths[c]) << c;
    }

    // A 600 x 400 client area.
    RECT frame{0, 0, 600, 400};
    ::AdjustWindowRectEx(&frame, style, FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
    ::SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(Eventually([&] {
        RECT client{};
        ::GetClientRect(window, &client);
        return client.right == 600 && client.bottom == 400 && ChildRect(window, kClean).left == 452;
    }));
    const struct {
        int id;
        RECT r;
    } expected[] = {
        {kTab, {10, 10, 586, 35}},        {kListStartup, {10, 30, 586, 360}},
        {kListTask, {10, 30, 586, 360}},  {kListService, {10, 30, 586, 360}},
        {kListOther, {10, 30, 586, 360}}, {kScan, {180, 370, 316, 394}},
        {kChange, {316, 370, 452, 394}},  {kClean, {452, 370, 588, 394}},
    };
    for (const auto& e : expected) {
        const RECT r = ChildRect(window, e.id);
        EXPECT_TRUE(EqualRect(&r, &e.r))
            << e.id << ": " << r.left << " " << r.top << " " << r.right << " " << r.bottom;
    }

    // Tab goes round the visible list and the three buttons.
    ::SetForegroundWindow(window);
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) {
        HWND focus = nullptr;
        Eventually([&] { return (focus = FocusOf(window)) != nullptr; }, 2000);
        order.push_back(::GetDlgCtrlID(focus));
        ::PostMessageW(focus, WM_KEYDOWN, VK_TAB, 0);
        ::PostMessageW(focus, WM_KEYUP, VK_TAB, 0);
        Eventually([&] { return FocusOf(window) != focus; }, 2000);
    }
    EXPECT_EQ(order, (std::vector<int>{kListStartup, kClean, kScan, kChange, kListStartup}));

    gate_.OpenAll();
    ASSERT_TRUE(ScanEnded(window));
    // Escape ends the program.
    HWND focus = FocusOf(window);
    ::PostMessageW(focus ? focus : window, WM_KEYDOWN, VK_ESCAPE, 0);
    ExpectCleanExit();
}

TEST_F(StartdeckTest, ButtonFollowsTheScanAndTabsShowTheirListsDuringIt) {
    HWND window = Start();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Eventually([&] { return gate_.Reached(0); }));
    EXPECT_TRUE(CancelShown(window));
    const int lists[] = {kListStartup, kListTask, kListService, kListOther};
    gate_.Let(5);  // held before the services
    ASSERT_TRUE(Eventually([&] { return gate_.Reached(5); }));
    for (int tab : {1, 2, 3, 0}) {
        ClickTab(window, tab);
        EXPECT_TRUE(Eventually([&] {
            for (int i = 0; i < 4; ++i) {
                if ((::IsWindowVisible(::GetDlgItem(window, lists[i])) != FALSE) != (i == tab)) {
                    return false;
                }
            }
            return true;
        })) << "tab "
            << tab;
    }
    EXPECT_EQ(ButtonText(window, kScan), L"Cancel Scan");
    gate_.Let(2);  // the services and the other places
    ASSERT_TRUE(ScanEnded(window));

    // Scan again, Cancel Scan while held (the window waits for the scan's end), Scan at once.
    gate_.Forget();
    ::PostMessageW(::GetDlgItem(window, kScan), BM_CLICK, 0, 0);
    ASSERT_TRUE(Eventually([&] { return gate_.Reached(0); }));
    EXPECT_TRUE(CancelShown(window));
    ::PostMessageW(::GetDlgItem(window, kScan), BM_CLICK, 0, 0);
    gate_.Let(7);  // a whole scan's worth, should the cancel come late
    ASSERT_TRUE(ScanEnded(window));
    gate_.Forget();
    ::PostMessageW(::GetDlgItem(window, kScan), BM_CLICK, 0, 0);
    ASSERT_TRUE(Eventually([&] { return gate_.Reached(0); }));
    EXPECT_TRUE(CancelShown(window));
    gate_.OpenAll();
    ASSERT_TRUE(ScanEnded(window));

    ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    ExpectCleanExit();
}

TEST_F(StartdeckTest, ClosingDuringAHeldScanEndsCleanly) {
    for (int heldAt : {0, 3, 5, 6}) {
        SCOPED_TRACE(testing::Message() << "held before source " << heldAt);
        gate_.Forget();
        HWND window = Start();
        ASSERT_NE(window, nullptr);
        gate_.Let(heldAt);
        ASSERT_TRUE(Eventually([&] { return gate_.Reached(heldAt); }));
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        ExpectCleanExit();
        ::DeleteFileW(copiesFile_.c_str());
    }
}

// A source that never returns (a read on an unreachable network path) cannot keep the program
// from ending when its window closes.
TEST_F(StartdeckTest, ClosingWhileASourceIsStuckEndsTheProgram) {
    ::SetEnvironmentVariableW(L"VX_SCAN_STUCK", L"1");
    HWND window = Start();
    ::SetEnvironmentVariableW(L"VX_SCAN_STUCK", nullptr);
    ASSERT_NE(window, nullptr);
    gate_.Let(3);
    ASSERT_TRUE(Eventually([&] { return gate_.Reached(3); }));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ExpectCleanExit();  // the gate stays shut
}

// Selects row `name` of `list` with a click and waits until the list shows it selected.
bool SelectRow(HWND list, const std::wstring& name) {
    const int row = FindRow(list, name);
    if (row < 0)
        return false;
    ClickRow(list, row);
    return Eventually([&] {
        return ::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) == 1 &&
               ::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                              MAKELPARAM(LVNI_SELECTED, 0)) == row;
    });
}

// Presses a button; returns once the window has handled the click.
void Press(HWND window, int id) {
    ::SendMessageW(::GetDlgItem(window, id), BM_CLICK, 0, 0);
}

TEST_F(StartdeckTest, ServicesFillWithoutAClickAndChangeAndCleanActOnThem) {
    using VX::ServiceTest::ServiceSettings;
    using VX::ServiceTest::TestService;
    TestService running(ServiceSettings(L"VxE2eRunning"));
    TestService stopped(ServiceSettings(L"VxE2eStopped"));
    ASSERT_TRUE(running.Created() && stopped.Created());
    ASSERT_TRUE(running.StartAndWaitRunning());

    gate_.OpenAll();
    HWND window = Start();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ScanEnded(window));
    HWND services = ::GetDlgItem(window, kListService);
    EXPECT_EQ(EnableCell(services, L"VxE2eRunning"), L"No");
    EXPECT_EQ(EnableCell(services, L"VxE2eStopped"), L"No");
    const int rows = static_cast<int>(::SendMessageW(services, LVM_GETITEMCOUNT, 0, 0));

    ClickTab(window, 2);
    ASSERT_TRUE(Eventually([&] { return ::IsWindowVisible(services) != FALSE; }));
    // Nothing selected: neither button does anything.
    Press(window, kChange);
    Press(window, kClean);
    EXPECT_EQ(::SendMessageW(services, LVM_GETITEMCOUNT, 0, 0), rows);
    EXPECT_EQ(stopped.StartType(), static_cast<DWORD>(SERVICE_DEMAND_START));

    ASSERT_TRUE(SelectRow(services, L"VxE2eStopped"));
    Press(window, kChange);
    EXPECT_EQ(EnableCell(services, L"VxE2eStopped"), L"Yes");
    EXPECT_EQ(stopped.StartType(), static_cast<DWORD>(SERVICE_AUTO_START));

    // A running service is not removed and keeps its row; a stopped one goes with its row.
    ASSERT_TRUE(SelectRow(services, L"VxE2eRunning"));
    Press(window, kClean);
    EXPECT_EQ(CountRows(services, L"VxE2eRunning"), 1);
    EXPECT_TRUE(running.Exists());
    ASSERT_TRUE(SelectRow(services, L"VxE2eStopped"));
    Press(window, kClean);
    EXPECT_EQ(CountRows(services, L"VxE2eStopped"), 0);
    EXPECT_FALSE(stopped.Exists());
    EXPECT_EQ(::SendMessageW(services, LVM_GETITEMCOUNT, 0, 0), rows - 1);

    // A second scan: every entry once, none lost between the scans.
    const auto before = ReadListView(services, 4);
    ::PostMessageW(::GetDlgItem(window, kScan), BM_CLICK, 0, 0);
    ASSERT_TRUE(Eventually([&] { return ButtonText(window, kScan) == L"Cancel Scan"; }));
    ASSERT_TRUE(ScanEnded(window));
    EXPECT_EQ(ReadListView(services, 4), before);

    running.StopAndWaitStopped();
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ExpectCleanExit();
}

// The demo machine of scripts/run, scanned; one screenshot per tab for a person to look at.
TEST_F(StartdeckTest, ScreenshotOfEachTabAfterAScanOfTheDemoMachine) {
    ProgramUnderTest seeder;
    ASSERT_TRUE(seeder.Start(L"startdeck_demo_seed.exe"));
    DWORD code = 1;
    ASSERT_TRUE(seeder.WaitExit(kWaitMs, &code));
    EXPECT_EQ(code, 0u);

    gate_.OpenAll();
    HWND window = Start();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ScanEnded(window));
    EXPECT_GE(CountRows(::GetDlgItem(window, kListService), L"Vexil Demo Guard"), 1);
    EXPECT_EQ(CountRows(::GetDlgItem(window, kListOther), L"vexil-updater.exe"), 1);
    const int lists[] = {kListStartup, kListTask, kListService, kListOther};
    const wchar_t* shots[] = {L"startdeck_tab_startup.bmp", L"startdeck_tab_task.bmp",
                              L"startdeck_tab_service.bmp", L"startdeck_tab_other.bmp"};
    for (int tab = 0; tab < 4; ++tab) {
        ClickTab(window, tab);
        ASSERT_TRUE(
            Eventually([&] { return ::IsWindowVisible(::GetDlgItem(window, lists[tab])); }));
        // Painted once the window has served its queue.
        ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, kWaitMs, nullptr);
        ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        VX::TestRig::SaveScreenshot(shots[tab]);
    }
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ExpectCleanExit();
}

}  // namespace
}  // namespace VX::E2E
