/*
 * Works out each slide as a list of top edges from one reading of the screen and window sizes,
 * then replays it with a pause after each step. The path functions only do arithmetic; the moving
 * functions touch the window. SlideInThread runs the slide-in on a worker, with an event that ends
 * it early, while the window's own thread keeps handling messages.
 */
#include "alertpop/ui/slide.h"

namespace VX::AlertUi {

SlidePath SlideInPath(const SlideMetrics& m) {
    SlidePath path;
    path.x = m.screenWidth - m.windowWidth - kSlideMargin;
    // The steps end on the target or up to 7 pixels above it, so the final move fixes the resting
    // place. With screen 768, work area bottom 738 and window 200, the target is 538, 29 steps end
    // at 536 and the final edge is 533.
    const int target = m.workAreaBottom - m.windowHeight;
    for (int y = m.screenHeight; y > target;) {
        y -= kSlideStepPixels;
        path.steps.push_back(y);
    }
    path.hasFinal = true;
    path.finalY = target - kSlideMargin;
    return path;
}

SlidePath SlideOutPath(const SlideMetrics& m) {
    SlidePath path;
    path.x = m.screenWidth - m.windowWidth - kSlideMargin;
    // Starts where the slide-in settles: 533 in the same example, then 30 steps to 773, past the
    // screen's 768.
    for (int y = m.workAreaBottom - m.windowHeight - kSlideMargin; y < m.screenHeight;) {
        y += kSlideStepPixels;
        path.steps.push_back(y);
    }
    return path;
}

SlideMetrics CurrentSlideMetrics(HWND window) {
    SlideMetrics m = {};
    m.screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
    m.screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    RECT rect = {};
    ::GetWindowRect(window, &rect);
    m.windowWidth = rect.right - rect.left;
    m.windowHeight = rect.bottom - rect.top;
    RECT work = {};
    m.workAreaBottom =
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) ? work.bottom : m.screenHeight;
    return m;
}

void PlaceBelowScreen(HWND window) {
    const SlideMetrics m = CurrentSlideMetrics(window);
    ::MoveWindow(window, m.screenWidth - m.windowWidth, m.screenHeight, m.windowWidth,
                 m.windowHeight, TRUE);
}

namespace {

void MoveTo(HWND window, const SlideMetrics& m, int x, int y) {
    ::MoveWindow(window, x, y, m.windowWidth, m.windowHeight, TRUE);
    ::UpdateWindow(window);
}

}  // namespace

void SlideIn(HWND window, DWORD stepMs, HANDLE cancel) {
    const SlideMetrics m = CurrentSlideMetrics(window);
    const SlidePath path = SlideInPath(m);
    ::ShowWindow(window, SW_SHOWNORMAL);
    for (int y : path.steps) {
        MoveTo(window, m, path.x, y);
        // The wait on the event doubles as the step's pause. A result other than a timeout ends
        // the slide where it is, without the final move.
        if (cancel == nullptr) {
            ::Sleep(stepMs);
        } else if (::WaitForSingleObject(cancel, stepMs) != WAIT_TIMEOUT) {
            return;
        }
    }
    MoveTo(window, m, path.x, path.finalY);
}

void SlideOut(HWND window, DWORD stepMs) {
    const SlideMetrics m = CurrentSlideMetrics(window);
    const SlidePath path = SlideOutPath(m);
    for (int y : path.steps) {
        MoveTo(window, m, path.x, y);
        ::Sleep(stepMs);
    }
}

bool SlideInThread::Start(HWND window, DWORD stepMs) {
    // The old worker must be gone before the fields it reads are replaced.
    Stop();
    window_ = window;
    stepMs_ = stepMs;
    cancel_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!cancel_) {
        return false;
    }
    thread_.Reset(::CreateThread(nullptr, 0, &Main, this, 0, nullptr));
    return thread_.IsValid();
}

void SlideInThread::Stop() {
    if (!thread_) {
        return;
    }
    ::SetEvent(cancel_.Get());
    // The animation sends messages to this thread's windows: serve them while waiting.
    HANDLE thread = thread_.Get();
    // MoveWindow on the worker blocks until this thread has handled the messages it sends, so a
    // plain wait could deadlock. PeekMessageW dispatches the sent ones and leaves posted ones
    // queued.
    while (::MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) ==
           WAIT_OBJECT_0 + 1) {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    thread_.Reset();
}

DWORD WINAPI SlideInThread::Main(void* self) {
    auto* me = static_cast<SlideInThread*>(self);
    SlideIn(me->window_, me->stepMs_, me->cancel_.Get());
    return 0;
}

}  // namespace VX::AlertUi
