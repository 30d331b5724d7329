// Runs a detection popup on a thread of its own, as a port worker does, for tests that
// drive it from the test's thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>

#include "alertpop/ui/alert_popup.h"
#include "alertpop/ui/popup_test_util.h"
#include "alertpop/ui/resource.h"

namespace VX::AlertUi::TestUtil {

class PopupRun {
public:
    PopupRun(std::unique_ptr<Channel::AlertRecord> record, Channel::CAlertPort& port,
             Channel::CProtectionOptions& options, const DetectionPopupTimings& timings)
        : thread_([this, record = std::move(record), &port, &options, timings]() mutable {
              decision_ = RunDetectionPopup(std::move(record), port, options, timings);
              done_ = true;
          }) {}

    // A popup left open by a failed test is closed so the thread can end.
    ~PopupRun() {
        while (!done_) {
            for (HWND w : PopupWindows(IDC_PATH)) {
                ::PostMessageW(w, WM_CLOSE, 0, 0);
            }
            ::Sleep(10);
        }
        thread_.join();
    }
    PopupRun(const PopupRun&) = delete;
    PopupRun& operator=(const PopupRun&) = delete;

    // The popup's window once initialised (it shows the path); nullptr after 10 s. A click
    // on a window still being made would reach no handler.
    HWND Window() {
        HWND found = nullptr;
        WaitUntil([&] {
            auto windows = PopupWindows(IDC_PATH);
            found = windows.empty() ? nullptr : windows.front();
            return (found != nullptr && !ItemText(found, IDC_PATH).empty()) || done_;
        });
        return found;
    }
    // The popup's window once the slide-in has shown it.
    HWND ShownWindow() {
        HWND window = Window();
        WaitUntil([&] { return window != nullptr && ::IsWindowVisible(window); });
        return window;
    }
    bool WaitEnd(DWORD ms = 10000) {
        return WaitUntil([&] { return done_.load(); }, ms);
    }
    bool Done() const { return done_; }
    Channel::Decision Decision() const { return decision_; }

private:
    std::atomic<bool> done_{false};
    std::atomic<Channel::Decision> decision_{Channel::DecisionTrusted};
    std::thread thread_;
};

}  // namespace VX::AlertUi::TestUtil
