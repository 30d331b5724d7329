// The corner animation of the alert popups: up from below the screen's bottom edge to just
// above the work area's bottom, flush with the right edge, and back down again.
#pragma once

#include <windows.h>

#include <vector>

#include "vx/win/scoped_handle.h"

namespace VX::AlertUi {

inline constexpr int kSlideStepPixels = 8;
inline constexpr int kSlideMargin = 5;
inline constexpr DWORD kSlideStepMs = 10;

// What the animation is computed from.
struct SlideMetrics {
    int screenWidth;
    int screenHeight;
    int windowWidth;
    int windowHeight;
    int workAreaBottom;
};

// The window's left edge and its top edge after each step; `finalY` is where a slide-in
// settles after its steps (a slide-out has no final move).
struct SlidePath {
    int x = 0;
    std::vector<int> steps;
    bool hasFinal = false;
    int finalY = 0;
};

SlidePath SlideInPath(const SlideMetrics& m);
SlidePath SlideOutPath(const SlideMetrics& m);

// The primary screen, the window's current size and the work area's bottom edge.
SlideMetrics CurrentSlideMetrics(HWND window);

// Moves the window just below the screen, flush with its right edge, keeping its size.
void PlaceBelowScreen(HWND window);

// Shows the window and slides it in, sleeping `stepMs` after each step; stops at once when
// the event `cancel` (optional) is set.
void SlideIn(HWND window, DWORD stepMs = kSlideStepMs, HANDLE cancel = nullptr);
// Slides the window down below the screen on the calling thread.
void SlideOut(HWND window, DWORD stepMs = kSlideStepMs);

// A slide-in on a thread of its own, so the popup stays usable while it moves. Stop() (and
// the destructor) end the animation early and wait for the thread while serving the
// messages it sends to the popup's thread.
class SlideInThread {
public:
    SlideInThread() = default;
    ~SlideInThread() { Stop(); }
    SlideInThread(const SlideInThread&) = delete;
    SlideInThread& operator=(const SlideInThread&) = delete;

    // False when the thread cannot be started (the window then stays where it is).
    bool Start(HWND window, DWORD stepMs);
    void Stop();

private:
    static DWORD WINAPI Main(void* self);

    HWND window_ = nullptr;
    DWORD stepMs_ = kSlideStepMs;
    VX::Win::UniqueHandle cancel_;
    VX::Win::UniqueHandle thread_;
};

}  // namespace VX::AlertUi
