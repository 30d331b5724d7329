// netpane.exe end to end under Wine. The copy in netpane-rec\ loads a connview.dll that
// records every call to the view (VX_CONNVIEW_LOG), so the tests see what the window did
// with it; the window itself is driven from outside, as a person would.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/program_under_test.h"
#include "tests/rig/screenshot.h"

namespace VX::E2E {
namespace {

constexpr wchar_t kExe[] = L"netpane-rec\\netpane.exe";
constexpr wchar_t kMappingName[] = L"Globalnetpane";
constexpr wchar_t kTitle[] = L"Vexil Clean - Net Pane";
constexpr DWORD kWaitMs = 20000;

// The program's visible window with the product title, or null.
HWND TitledWindowOf(DWORD pid) {
    const std::vector<HWND> windows = VX::TestRig::WindowsWithTitle(pid, kTitle);
    return windows.empty() ? nullptr : windows.front();
}

// Serves this thread's own windows while waiting.
template <typename F>
bool PumpedEventually(F condition) {
    return Eventually([&] {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&msg);
        }
        return condition();
    });
}

std::string RectText(const RECT& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
           " " + std::to_string(r.bottom);
}

RECT ClientRect(HWND window) {
    RECT r{};
    ::GetClientRect(window, &r);
    return r;
}

class NetPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        log_ = std::wstring(temp) + L"netpane_view_calls.log";
        ClearLog();
        ::SetEnvironmentVariableW(L"VX_CONNVIEW_LOG", log_.c_str());
    }
    void TearDown() override { ::SetEnvironmentVariableW(L"VX_CONNVIEW_LOG", nullptr); }

    void ClearLog() { ::DeleteFileW(log_.c_str()); }

    std::vector<std::string> Calls() const {
        std::vector<std::string> lines;
        std::ifstream in(log_.c_str());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    std::string LastCall() const {
        auto calls = Calls();
        return calls.empty() ? std::string() : calls.back();
    }

    // Starts netpane -Start and waits for its window.
    HWND StartWindow(ProgramUnderTest& program) {
        if (!program.Start(kExe, L"-Start")) {
            return nullptr;
        }
        HWND window = nullptr;
        Eventually([&] { return (window = TitledWindowOf(program.Pid())) != nullptr; }, kWaitMs);
        return window;
    }

    static void CloseAndWait(ProgramUnderTest& program, HWND window) {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        DWORD code = 1;
        ASSERT_TRUE(program.WaitExit(kWaitMs, &code));
        EXPECT_EQ(code, 0u);
    }

    // Runs a start that must end by itself without making a window or a view.
    void ExpectQuietEnd(const std::wstring& arguments) {
        ProgramUnderTest program;
        ASSERT_TRUE(program.Start(kExe, arguments));
        DWORD code = 1;
        ASSERT_TRUE(program.WaitExit(kWaitMs, &code));
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(Calls().empty()) << "a view was made";
    }

    std::wstring log_;
};

TEST_F(NetPaneTest, RunsOnlyWithTheExactStartArgument) {
    const struct {
        const wchar_t* arguments;
        bool starts;
    } cases[] = {
        {L"-Start", true}, {L"-start", false}, {L"-Start ", false},
        {L"", false},      {L"x", false},      {L"-Start -Start", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "arguments ["
                     << std::string(c.arguments, c.arguments + std::wcslen(c.arguments)) << "]");
        ClearLog();
        if (!c.starts) {
            ExpectQuietEnd(c.arguments);
            continue;
        }
        ProgramUnderTest program;
        HWND window = StartWindow(program);
        ASSERT_NE(window, nullptr);
        CloseAndWait(program, window);
    }
}

TEST_F(NetPaneTest, WindowComesFromItsTemplate) {
    ProgramUnderTest program;
    HWND window = StartWindow(program);
    ASSERT_NE(window, nullptr);

    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
    for (DWORD bit : {DWORD(WS_POPUP), DWORD(WS_CAPTION), DWORD(WS_SYSMENU), DWORD(WS_THICKFRAME),
                      DWORD(WS_MINIMIZEBOX), DWORD(WS_MAXIMIZEBOX)}) {
        EXPECT_EQ(style & bit, bit) << std::hex << bit;
    }
    const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
    EXPECT_TRUE(exStyle & WS_EX_APPWINDOW);
    EXPECT_EQ(::GetWindow(window, GW_CHILD), nullptr) << "the template has no controls";

    CloseAndWait(program, window);
}

TEST_F(NetPaneTest, DrivesTheViewWithTheClientRectangle) {
    ProgramUnderTest program;
    HWND window = StartWindow(program);
    ASSERT_NE(window, nullptr);

    const RECT first = ClientRect(window);
    ASSERT_GT(first.right, 0);
    ASSERT_GT(first.bottom, 0);
    ASSERT_TRUE(Eventually([&] { return Calls().size() >= 3; }));
    const auto opening = Calls();
    EXPECT_EQ(opening[0], "ctor");
    EXPECT_EQ(opening[1], "init " + std::to_string(reinterpret_cast<std::uintptr_t>(window)) + " " +
                              RectText(first));
    EXPECT_EQ(opening[2], "move " + RectText(first));

    // Each size change passes the new client rectangle, origin (0, 0).
    const SIZE sizes[] = {{700, 480}, {420, 300}, {900, 650}};
    for (const SIZE& s : sizes) {
        ::SetWindowPos(window, nullptr, 0, 0, s.cx, s.cy,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT now{};
        EXPECT_TRUE(Eventually([&] {
            now = ClientRect(window);
            return now.right != first.right && LastCall() == "move " + RectText(now);
        })) << s.cx
            << "x" << s.cy << ": last call " << LastCall();
        EXPECT_EQ(now.left, 0);
        EXPECT_EQ(now.top, 0);
    }
    // Wine without a window manager may let a late X configure event undo the maximise;
    // maximise again until it holds.
    EXPECT_TRUE(Eventually([&] {
        if (!::IsZoomed(window)) {
            ::ShowWindow(window, SW_MAXIMIZE);
        }
        return ::IsZoomed(window) && LastCall() == "move " + RectText(ClientRect(window));
    })) << "zoomed "
        << ::IsZoomed(window) << ", client " << RectText(ClientRect(window)) << ", last call "
        << LastCall();

    CloseAndWait(program, window);
    const auto calls = Calls();
    ASSERT_FALSE(calls.empty());
    // The recording view writes "dtor" only when its window no longer exists.
    EXPECT_EQ(calls.back(), "dtor");
    int made = 0, gone = 0;
    for (const auto& call : calls) {
        made += call == "ctor";
        gone += call.rfind("dtor", 0) == 0;
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(gone, 1);
}

TEST_F(NetPaneTest, SecondStartRestoresTheRunningWindowAndEnds) {
    ProgramUnderTest first;
    HWND window = StartWindow(first);
    ASSERT_NE(window, nullptr);
    // Wine without a window manager may undo a minimise that comes soon after the window
    // was mapped; minimise until it stays.
    ASSERT_TRUE(Eventually([&] {
        if (!::IsIconic(window)) {
            ::ShowWindow(window, SW_MINIMIZE);
        }
        ::Sleep(300);
        return ::IsIconic(window) != FALSE;
    }));

    // Something else in front, so that bringing the window back is seen.
    HWND other = ::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100,
                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    ::SetForegroundWindow(other);
    ASSERT_TRUE(PumpedEventually([&] { return ::GetForegroundWindow() == other; }));

    ProgramUnderTest second;
    ASSERT_TRUE(second.Start(kExe, L"-Start"));
    DWORD code = 1;
    ASSERT_TRUE(second.WaitExit(kWaitMs, &code));
    EXPECT_EQ(code, 0u);

    EXPECT_TRUE(PumpedEventually([&] { return !::IsIconic(window); }));
    EXPECT_TRUE(PumpedEventually([&] { return ::GetForegroundWindow() == window; }));
    EXPECT_TRUE(first.Running());
    int made = 0;
    for (const auto& call : Calls()) {
        made += call == "ctor";
    }
    EXPECT_EQ(made, 1) << "the second start made a view";

    ::DestroyWindow(other);
    CloseAndWait(first, window);
}

TEST_F(NetPaneTest, StaleHandleInTheMappingEndsTheStartQuietly) {
    HWND destroyed = ::CreateWindowExW(0, L"STATIC", L"gone", WS_POPUP, 0, 0, 10, 10, nullptr,
                                       nullptr, nullptr, nullptr);
    ASSERT_NE(destroyed, nullptr);
    ::DestroyWindow(destroyed);

    const struct {
        const char* what;
        std::uint64_t stored;
    } cases[] = {
        {"null", 0},
        {"no window", 0x7ff0},
        {"destroyed window", reinterpret_cast<std::uintptr_t>(destroyed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        // Held open here, so the program finds it already made.
        VX::Win::UniqueHandle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr,
                                                           PAGE_READWRITE, 0, 8, kMappingName));
        ASSERT_TRUE(mapping);
        void* view = ::MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, 8);
        ASSERT_NE(view, nullptr);
        std::memcpy(view, &c.stored, sizeof(c.stored));
        ::UnmapViewOfFile(view);

        ExpectQuietEnd(L"-Start");
    }
}

// The program as shipped, beside the real connview.dll, for a person to look at.
TEST_F(NetPaneTest, RealViewScreenshot) {
    ProgramUnderTest program;
    ASSERT_TRUE(program.Start(L"..\\netpane.exe", L"-Start"));
    HWND window = nullptr;
    ASSERT_TRUE(
        Eventually([&] { return (window = TitledWindowOf(program.Pid())) != nullptr; }, kWaitMs));
    ::Sleep(2500);  // a refresh or two of the view
    VX::TestRig::SaveScreenshot(L"netpane.bmp");
    CloseAndWait(program, window);
}

}  // namespace
}  // namespace VX::E2E
