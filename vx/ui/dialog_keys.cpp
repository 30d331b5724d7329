#include "vx/ui/dialog_keys.h"

#include <utility>

namespace VX::UI {

namespace {

// The hook procedure gets no context: the filter of this thread.
thread_local DialogKeys* t_installed = nullptr;

}  // namespace

bool DialogKeys::Install(HWND dialog, Handler handler) {
    if (t_installed != nullptr) {
        return false;
    }
    hook_.Reset(
        ::SetWindowsHookExW(WH_MSGFILTER, &DialogKeys::Filter, nullptr, ::GetCurrentThreadId()));
    if (!hook_) {
        return false;
    }
    dialog_ = dialog;
    handler_ = std::move(handler);
    t_installed = this;
    return true;
}

void DialogKeys::Remove() {
    if (t_installed == this) {
        t_installed = nullptr;
    }
    hook_.Reset();
    handler_ = nullptr;
    dialog_ = nullptr;
}

LRESULT CALLBACK DialogKeys::Filter(int code, WPARAM wParam, LPARAM lParam) {
    DialogKeys* self = t_installed;
    if (code == MSGF_DIALOGBOX && self != nullptr) {
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        // Only this dialog's own loop: a message box it shows has a window of its own.
        if (msg->message == WM_KEYDOWN &&
            (msg->hwnd == self->dialog_ || ::IsChild(self->dialog_, msg->hwnd)) && self->handler_ &&
            self->handler_(static_cast<UINT>(msg->wParam))) {
            return TRUE;
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace VX::UI
