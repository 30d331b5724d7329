// startdeck.exe's window parts end to end, driven from outside as a person would: right clicks
// and keys through SendInput, the context menu's items chosen by their letters, the clipboard,
// the status line, the Delete question. The test copy in startdeck-gated\ records what it
// would start through the shell (VX_LAUNCH_LOG) instead of starting Explorer or a browser.
// Wine keeps menus per process and sends no WM_NOTIFY across processes, so the menu's texts
// and the rows' tooltips are checked by the in-process window test.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/program_under_test.h"
#include "tests/rig/input.h"
#include "tests/rig/screenshot.h"
#include "tests/rig/test_rig.h"

namespace VX::E2E {
namespace {

using VX::TestRig::FindOpenMenu;
using VX::TestRig::OpenMenu;

constexpr wchar_t kExe[] = L"startdeck-gated\\startdeck.exe";
constexpr DWORD kWaitMs = 20000;
constexpr int kListStartup = 1000, kClean = 1004, kScan = 1005, kChange = 1006, kStatus = 1007;
constexpr wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kStoreHkcu[] = L"Software\\Ormex\\run\\Disable\\hkcu";
constexpr char kAbcSha1[] = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::vector<std::wstring> kMenuTexts = {
    L"Look up file", L"Open file location", L"Copy", L"", L"Change", L"Clean"};

std::wstring TempDir() {
    wchar_t temp[MAX_PATH] = {};
    return std::wstring(temp, ::GetTempPathW(MAX_PATH, temp));
}

bool HasValue(HKEY root, const wchar_t* key, const wchar_t* name) {
    return ::SHGetValueW(root, key, name, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void SetRunValue(const wchar_t* name, const std::wstring& data) {
    ASSERT_EQ(::SHSetValueW(HKEY_CURRENT_USER, kRun, name, REG_SZ, data.c_str(),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

std::vector<std::wstring> Split(const std::wstring& text, wchar_t at) {
    std::vector<std::wstring> parts;
    std::wstringstream in(text);
    std::wstring part;
    while (std::getline(in, part, at)) {
        parts.push_back(part);
    }
    if (!text.empty() && text.back() == at) {
        parts.emplace_back();
    }
    return parts;
}

// Lines of a UTF-8 file.
std::vector<std::wstring> FileLines(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring text(bytes.size(), L'\0');
    text.resize(::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                      text.data(), static_cast<int>(text.size())));
    std::vector<std::wstring> lines = Split(text, L'\n');
    if (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

std::string FileBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::wstring EnableCell(HWND list, const std::wstring& name) {
    std::vector<std::wstring> cells;
    return FindRow(list, name, &cells) < 0 ? L"<no row>" : cells[1];
}

// The question a message box of `pid` asks; its window in *box.
std::wstring OpenQuestion(DWORD pid, HWND* box) {
    const auto boxes = VX::TestRig::WindowsWithControl(pid, IDNO, true);
    if (boxes.empty()) {
        return {};
    }
    *box = boxes.front();
    std::wstring texts;
    for (HWND c = ::GetWindow(*box, GW_CHILD); c != nullptr; c = ::GetWindow(c, GW_HWNDNEXT)) {
        texts += WindowText(c) + L"|";
    }
    return WindowText(*box) + L": " + texts;
}

class StartdeckWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        launches_ = TempDir() + L"startdeck_launches.txt";
        ::DeleteFileW(launches_.c_str());
        gate_ = L"vx-startdeck-window-gate-" + std::to_wstring(::GetCurrentProcessId());
        semaphore_.Reset(::CreateSemaphoreW(nullptr, 0, 100000, gate_.c_str()));
        reached_.Reset(::CreateEventW(nullptr, TRUE, FALSE, (gate_ + L"-0").c_str()));
    }

    // Starts the program; with the gate open it scans freely. Returns its window once the
    // first scan has ended.
    HWND Start() {
        ::SetEnvironmentVariableW(L"VX_SCAN_GATE", gate_.c_str());
        ::SetEnvironmentVariableW(L"VX_LAUNCH_LOG", launches_.c_str());
        OpenGate();
        const bool started = program_.Start(kExe);
        ::SetEnvironmentVariableW(L"VX_SCAN_GATE", nullptr);
        ::SetEnvironmentVariableW(L"VX_LAUNCH_LOG", nullptr);
        if (!started) {
            return nullptr;
        }
        HWND window = nullptr;
        Eventually(
            [&] {
                auto found = VX::TestRig::WindowsWithControl(program_.Pid(), kScan, true);
                window = found.empty() ? nullptr : found.front();
                return window != nullptr && ScanText(window) == L"Scan";
            },
            kWaitMs);
        return window;
    }
    void OpenGate() { ::ReleaseSemaphore(semaphore_.Get(), 10000, nullptr); }
    void CloseGate() {
        while (::WaitForSingleObject(semaphore_.Get(), 0) == WAIT_OBJECT_0) {
        }
    }
    bool ScanReached() const { return ::WaitForSingleObject(reached_.Get(), 0) == WAIT_OBJECT_0; }
    void ForgetReached() { ::ResetEvent(reached_.Get()); }

    static std::wstring ScanText(HWND window) {
        wchar_t text[64] = {};
        ::GetWindowTextW(::GetDlgItem(window, kScan), text, 64);
        return text;
    }
    static std::wstring Status(HWND window) { return ItemText(window, kStatus); }

    // Right-clicks row `name` (or, with `key`, presses it with the row's list focused) and
    // waits for the menu.
    bool MenuOf(HWND window, const std::wstring& name, WORD key = 0) {
        HWND list = ::GetDlgItem(window, kListStartup);
        const int row = FindRow(list, name);
        EXPECT_GE(row, 0) << "no row";
        ::SetForegroundWindow(window);
        if (key == 0) {
            VX::TestRig::ClickAt(VX::TestRig::ListRowPoint(list, row), true);
        } else {
            VX::TestRig::ClickAt(VX::TestRig::ListRowPoint(list, row));
            Eventually([&] { return ::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) == 1; });
            VX::TestRig::PressKey(key, key == VK_F10 ? std::initializer_list<WORD>{VK_SHIFT}
                                                     : std::initializer_list<WORD>{});
        }
        OpenMenu menu;
        return Eventually([&] { return FindOpenMenu(program_.Pid(), &menu); }, kWaitMs);
    }
    // Picks an item of the open menu by its mnemonic and waits for the menu to go. What the
    // item does is waited for by the caller: the window thread answers messages sent to it
    // while the item's work waits on another thread (the clipboard asks Wine's clipboard
    // owner), so an answered message says nothing about whether that work is done.
    void Pick(WORD letter) {
        VX::TestRig::PressKey(letter);
        OpenMenu menu;
        EXPECT_TRUE(Eventually([&] { return !FindOpenMenu(program_.Pid(), &menu); }, kWaitMs));
    }
    // Waits for the status line to read `expected`.
    ::testing::AssertionResult StatusBecomes(HWND window, const std::wstring& expected) {
        std::wstring last;
        if (Eventually([&] { return (last = Status(window)) == expected; }, kWaitMs)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the status line reads: " << last;
    }

    void Close(HWND window) {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        DWORD code = 1;
        ASSERT_TRUE(program_.WaitExit(kWaitMs, &code));
        EXPECT_EQ(code, 0u);
    }

    std::wstring launches_;
    std::wstring gate_;
    VX::Win::UniqueHandle semaphore_;
    VX::Win::UniqueHandle reached_;
    ProgramUnderTest program_;
};

TEST_F(StartdeckWindowTest, RowMenuCopiesLooksUpAndOpensTheLocationFromClicksAndKeys) {
    const std::wstring tool = TempDir() + L"vx window tool.exe";
    {
        std::ofstream out(tool.c_str(), std::ios::binary);
        out << "abc";
    }
    const std::wstring command = L"\"" + tool + L"\" /tray";
    SetRunValue(L"VxWindowTool", command);
    HWND window = Start();
    ASSERT_NE(window, nullptr);

    // Right click: the menu; Copy puts the row on the clipboard.
    ASSERT_TRUE(MenuOf(window, L"VxWindowTool"));
    VX::TestRig::SaveScreenshot(L"startdeck_row_menu.bmp");
    Pick('C');
    EXPECT_TRUE(StatusBecomes(window, L"Copied \"VxWindowTool\""));
    const std::wstring copied = VX::TestRig::ClipboardText();
    const std::vector<std::wstring> fields = Split(copied, L'\t');
    ASSERT_EQ(fields.size(), 7u)
        << "name, enable, description, path, command line, location, publisher: " << copied.c_str();
    EXPECT_EQ(fields[0], L"VxWindowTool");
    EXPECT_EQ(fields[1], L"Yes");
    EXPECT_EQ(fields[3], tool);
    EXPECT_EQ(fields[4], command);
    EXPECT_TRUE(FileLines(launches_).empty());

    // Look up file: the page for the file's SHA-1, opened through the shell.
    ASSERT_TRUE(MenuOf(window, L"VxWindowTool"));
    Pick('L');
    const std::wstring page = TempDir() + L"VXL_Report.htm";
    // The file is hashed off the window thread; the page opens when the digest arrives.
    EXPECT_TRUE(VX::TestRig::Eventually([&] { return !FileLines(launches_).empty(); }, kWaitMs));
    EXPECT_EQ(FileLines(launches_), std::vector<std::wstring>{L"open\t" + page + L"\t"});
    EXPECT_NE(FileBytes(page).find(kAbcSha1), std::string::npos) << FileBytes(page);
    EXPECT_TRUE(StatusBecomes(window, L"Opened the lookup page of \"VxWindowTool\""));

    // The menu key: Open file location starts Explorer with the file selected.
    ASSERT_TRUE(MenuOf(window, L"VxWindowTool", VK_APPS));
    Pick('O');
    const std::wstring explorer = VX::TestRig::KnownFolder(CSIDL_WINDOWS) + L"\\explorer.exe";
    EXPECT_TRUE(StatusBecomes(window, L"Opened the location of \"VxWindowTool\""));
    const auto started = FileLines(launches_);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1], L"open\t" + explorer + L"\t/select,\"" + tool + L"\"");

    // Shift+F10 opens it too; Escape closes it having done nothing.
    ASSERT_TRUE(MenuOf(window, L"VxWindowTool", VK_F10));
    Pick(VK_ESCAPE);
    ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, kWaitMs, nullptr);
    EXPECT_EQ(FileLines(launches_).size(), 2u);
    EXPECT_TRUE(HasValue(HKEY_CURRENT_USER, kRun, L"VxWindowTool"));

    Close(window);
}

// The status line after a Change that worked and one whose entry went behind the window's back.
TEST_F(StartdeckWindowTest, StatusLineTellsWhatChangeDidAndWhyItFailed) {
    SetRunValue(L"VxWindowParked", L"C:\\windows\\notepad.exe /parked");
    HWND window = Start();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(Status(window).rfind(L"Scan done: ", 0), 0u) << Status(window).c_str();
    HWND list = ::GetDlgItem(window, kListStartup);
    ASSERT_TRUE(::SetForegroundWindow(window));
    VX::TestRig::ClickAt(VX::TestRig::ListRowPoint(list, FindRow(list, L"VxWindowParked")));
    ASSERT_TRUE(Eventually([&] { return ::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) == 1; }));

    ::SendMessageW(::GetDlgItem(window, kChange), BM_CLICK, 0, 0);
    EXPECT_EQ(Status(window), L"Disabled \"VxWindowParked\"");
    ASSERT_TRUE(HasValue(HKEY_CURRENT_USER, kStoreHkcu, L"VxWindowParked"));
    // The button has the focus: the row it acts on stays marked (LVS_SHOWSELALWAYS).
    EXPECT_TRUE(::GetWindowLongPtrW(list, GWL_STYLE) & LVS_SHOWSELALWAYS);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    VX::TestRig::SaveScreenshot(L"startdeck_after_change.bmp");

    ASSERT_EQ(::SHDeleteValueW(HKEY_CURRENT_USER, kStoreHkcu, L"VxWindowParked"), ERROR_SUCCESS);
    ::SendMessageW(::GetDlgItem(window, kChange), BM_CLICK, 0, 0);
    EXPECT_EQ(Status(window),
              L"Could not enable \"VxWindowParked\": it is no longer there; Scan lists what is "
              L"there now");
    EXPECT_EQ(EnableCell(list, L"VxWindowParked"), L"No");
    Close(window);
}

TEST_F(StartdeckWindowTest, DeleteAsksBeforeCleaningAndF5Scans) {
    SetRunValue(L"VxWindowDoomed", L"C:\\windows\\notepad.exe /doomed");
    HWND window = Start();
    ASSERT_NE(window, nullptr);
    HWND list = ::GetDlgItem(window, kListStartup);
    ASSERT_TRUE(::SetForegroundWindow(window));
    VX::TestRig::ClickAt(VX::TestRig::ListRowPoint(list, FindRow(list, L"VxWindowDoomed")));
    ASSERT_TRUE(Eventually([&] { return ::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) == 1; }));

    // Delete asks; No keeps the entry, Yes removes it.
    for (const int answer : {IDNO, IDYES}) {
        VX::TestRig::PressKey(VK_DELETE);
        HWND box = nullptr;
        std::wstring question;
        ASSERT_TRUE(Eventually([&] {
            return !(question = OpenQuestion(program_.Pid(), &box)).empty();
        })) << answer;
        EXPECT_NE(question.find(L"Start Deck: "), std::wstring::npos) << question.c_str();
        EXPECT_NE(question.find(L"Remove \"VxWindowDoomed\" for good?"), std::wstring::npos)
            << question.c_str();
        if (answer == IDNO) {
            ::SendMessageTimeoutW(box, WM_NULL, 0, 0, SMTO_BLOCK, kWaitMs, nullptr);
            ::RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            VX::TestRig::SaveScreenshot(L"startdeck_delete_question.bmp");
        }
        ::PostMessageW(::GetDlgItem(box, answer), BM_CLICK, 0, 0);
        ASSERT_TRUE(Eventually([&] { return !::IsWindow(box); }));
        ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, kWaitMs, nullptr);
        EXPECT_EQ(HasValue(HKEY_CURRENT_USER, kRun, L"VxWindowDoomed"), answer == IDNO);
        EXPECT_EQ(FindRow(list, L"VxWindowDoomed") >= 0, answer == IDNO);
    }
    EXPECT_EQ(Status(window), L"Removed \"VxWindowDoomed\"");

    // F5 scans, with the focus on the list or on a button; while a scan runs it does nothing.
    for (HWND focus : {list, ::GetDlgItem(window, kChange)}) {
        CloseGate();
        ForgetReached();
        ASSERT_TRUE(VX::TestRig::FocusControl(window, focus));
        VX::TestRig::PressKey(VK_F5);
        ASSERT_TRUE(Eventually([&] { return ScanReached(); })) << ::GetDlgCtrlID(focus);
        EXPECT_EQ(ScanText(window), L"Cancel Scan");
        VX::TestRig::PressKey(VK_F5);
        ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, kWaitMs, nullptr);
        EXPECT_EQ(ScanText(window), L"Cancel Scan");
        OpenGate();
        ASSERT_TRUE(Eventually([&] { return ScanText(window) == L"Scan"; }, kWaitMs));
        EXPECT_EQ(Status(window).rfind(L"Scan done: ", 0), 0u) << Status(window).c_str();
    }
    // The Clean button asks nothing.
    SetRunValue(L"VxWindowQuiet", L"C:\\windows\\notepad.exe /quiet");
    VX::TestRig::PressKey(VK_F5);
    ASSERT_TRUE(Eventually([&] { return FindRow(list, L"VxWindowQuiet") >= 0; }, kWaitMs));
    ASSERT_TRUE(Eventually([&] { return ScanText(window) == L"Scan"; }, kWaitMs));
    VX::TestRig::ClickAt(VX::TestRig::ListRowPoint(list, FindRow(list, L"VxWindowQuiet")));
    ASSERT_TRUE(Eventually([&] { return ::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) == 1; }));
    ::SendMessageW(::GetDlgItem(window, kClean), BM_CLICK, 0, 0);
    EXPECT_FALSE(HasValue(HKEY_CURRENT_USER, kRun, L"VxWindowQuiet"));
    Close(window);
}

TEST_F(StartdeckWindowTest, PathColumnFillsTheListWhenTheWindowIsWidened) {
    HWND window = Start();
    ASSERT_NE(window, nullptr);
    HWND list = ::GetDlgItem(window, kListStartup);
    EXPECT_EQ(::SendMessageW(list, LVM_GETCOLUMNWIDTH, 3, 0), 500);
    RECT frame{0, 0, 1200, 500};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE)));
    ::SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    ASSERT_TRUE(Eventually([&] {
        ::GetClientRect(list, &client);
        // Name, Enable and Description take 380 pixels, Publisher 220 after Path.
        return client.right > 1100 &&
               ::SendMessageW(list, LVM_GETCOLUMNWIDTH, 3, 0) == client.right - 600;
    })) << ::SendMessageW(list, LVM_GETCOLUMNWIDTH, 3, 0)
        << " in " << client.right;
    ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_BLOCK, kWaitMs, nullptr);
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    VX::TestRig::SaveScreenshot(L"startdeck_wide_window.bmp");
    Close(window);
}

}  // namespace
}  // namespace VX::E2E
