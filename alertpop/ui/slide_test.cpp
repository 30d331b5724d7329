/*
 * Checks the popup's slide at three levels: computed paths against worked numbers, the moves a
 * real window receives against those paths, and a slide on its own thread that is stopped after
 * one step. Both window tests begin with PlaceBelowScreen, which sets the start position. The
 * logging window procedure gathers moves in the shared g_moves, so that list has to be cleared
 * before each slide that is compared.
 */
#include "alertpop/ui/slide.h"

#include <windows.h>

#include <vector>

#include <gtest/gtest.h>

namespace VX::AlertUi {
namespace {

TEST(Slide, PathsFromTheScreenAndWorkArea) {
    struct Case {
        const char* what;
        SlideMetrics metrics;
        size_t inSteps;
        int inFirst, inLast, inFinal;
        size_t outSteps;
        int outFirst, outLast;
    };
    // The numbers follow from steps of 8 pixels. In the first case sliding in starts at 1080 - 8 =
    // 1072 and stops at 832, the first step not below 1040 - 201 = 839; the final place is 5
    // pixels higher than that, 834. Sliding out runs from 834 + 8 = 842 to 1082, the first step at
    // or past 1080.
    const Case cases[] = {
        // 201-pixel window, 1080-pixel screen, 40-pixel taskbar at the bottom.
        {"taskbar", {1920, 1080, 348, 201, 1040}, 31, 1072, 832, 834, 31, 842, 1082},
        {"no taskbar", {1280, 1024, 348, 201, 1024}, 26, 1016, 816, 818, 26, 826, 1026},
        {"exact multiple", {800, 600, 300, 200, 400}, 50, 592, 200, 195, 51, 203, 603},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SlidePath in = SlideInPath(c.metrics);
        EXPECT_EQ(in.x, c.metrics.screenWidth - c.metrics.windowWidth - 5);
        ASSERT_EQ(in.steps.size(), c.inSteps);
        EXPECT_EQ(in.steps.front(), c.inFirst);
        EXPECT_EQ(in.steps.back(), c.inLast);
        EXPECT_TRUE(in.hasFinal);
        // The final place can lie on either side of the last step: 834 is below 832, but 195 is
        // above 200.
        EXPECT_EQ(in.finalY, c.inFinal);

        const SlidePath out = SlideOutPath(c.metrics);
        EXPECT_EQ(out.x, in.x);
        ASSERT_EQ(out.steps.size(), c.outSteps);
        EXPECT_EQ(out.steps.front(), c.outFirst);
        EXPECT_EQ(out.steps.back(), c.outLast);
        EXPECT_FALSE(out.hasFinal);
    }
}

// A window that logs where it is moved to.
std::vector<POINT> g_moves;

LRESULT CALLBACK LoggingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WINDOWPOSCHANGED) {
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        // Showing or restacking the window also sends this message; with SWP_NOMOVE set it is no
        // move and would spoil the count.
        if (!(pos->flags & SWP_NOMOVE)) {
            g_moves.push_back({pos->x, pos->y});
        }
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(Slide, WindowFollowsThePathInAndOut) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &LoggingProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VxSlideTestWindow";
    ASSERT_NE(::RegisterClassW(&wc), 0);
    HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, wc.lpszClassName, L"slide",
                                    WS_POPUP | WS_BORDER, 0, 0, 300, 150, nullptr, nullptr,
                                    wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    PlaceBelowScreen(window);
    const SlideMetrics m = CurrentSlideMetrics(window);
    EXPECT_EQ(g_moves.back().x, m.screenWidth - 300);
    EXPECT_EQ(g_moves.back().y, m.screenHeight);

    g_moves.clear();
    SlideIn(window, 0);
    EXPECT_TRUE(::IsWindowVisible(window));
    const SlidePath in = SlideInPath(m);
    std::vector<POINT> expected;
    for (int y : in.steps) {
        expected.push_back({in.x, y});
    }
    expected.push_back({in.x, in.finalY});
    // Fatal on a mismatch, because the loop below indexes g_moves by the expected size.
    ASSERT_EQ(g_moves.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(g_moves[i].x, expected[i].x) << i;
        EXPECT_EQ(g_moves[i].y, expected[i].y) << i;
    }

    g_moves.clear();
    SlideOut(window, 0);
    const SlidePath out = SlideOutPath(m);
    ASSERT_EQ(g_moves.size(), out.steps.size());
    EXPECT_EQ(g_moves.front().y, out.steps.front());
    EXPECT_EQ(g_moves.back().y, out.steps.back());
    ::DestroyWindow(window);
}

TEST(Slide, StoppedSlideInLeavesTheWindowWhereItWas) {
    HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"slide", WS_POPUP, 0, 0, 300, 150,
                                    nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    PlaceBelowScreen(window);
    const int firstStep = ::GetSystemMetrics(SM_CYSCREEN) - 8;
    {
        SlideInThread slide;
        ASSERT_TRUE(slide.Start(window, 60000));  // one step a minute
        // The animation moves this thread's window: serve it until the first step is done.
        RECT rect = {};
        // Ends at the first step or after 5000 tries, so a slide that never moves fails the test
        // instead of hanging it. The peek also delivers messages sent from the slide's thread,
        // which would otherwise wait on this one.
        for (int i = 0; i < 5000 && rect.top != firstStep; ++i) {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                ::DispatchMessageW(&msg);
            }
            ::Sleep(1);
            ::GetWindowRect(window, &rect);
        }
        ASSERT_EQ(rect.top, firstStep);
        slide.Stop();  // at once, without further moves
    }
    RECT rect = {};
    ::GetWindowRect(window, &rect);
    EXPECT_EQ(rect.top, firstStep);
    ::DestroyWindow(window);
}

}  // namespace
}  // namespace VX::AlertUi
