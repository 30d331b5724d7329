// Keys for a whole dialog, whichever of its controls has the focus. The dialog manager hands
// every message of a dialog's loop to the thread's message filter (MSGF_DIALOGBOX) before the
// focused control sees it; a key taken here never reaches the control. One per thread.
#pragma once

#include <windows.h>

#include <functional>

#include "vx/win/user_handles.h"

namespace VX::UI {

class DialogKeys {
public:
    // Called with the virtual key of each WM_KEYDOWN for the dialog or one of its controls;
    // true takes the key.
    using Handler = std::function<bool(UINT key)>;

    DialogKeys() = default;
    ~DialogKeys() { Remove(); }
    DialogKeys(const DialogKeys&) = delete;
    DialogKeys& operator=(const DialogKeys&) = delete;

    // False when the filter cannot be installed or this thread has one already.
    bool Install(HWND dialog, Handler handler);
    void Remove();

private:
    static LRESULT CALLBACK Filter(int code, WPARAM wParam, LPARAM lParam);

    HWND dialog_ = nullptr;
    Handler handler_;
    VX::Win::UniqueHook hook_;
};

}  // namespace VX::UI
