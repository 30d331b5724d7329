/*
 * Ties a dialog object to its window and turns window messages into virtual calls. DoModal and
 * CreateModeless pass the object as the creation parameter; DialogProc stores it in DWLP_USER at
 * WM_INITDIALOG, looks it up for later messages and hands them to Route. Route picks the handler
 * and converts its answer into the form the dialog manager expects. Unbind cuts the link at
 * WM_NCDESTROY, after which the object can be given another window.
 */
#include "vx/ui/dialog.h"

#include <vector>

namespace VX::UI {

namespace {

// Messages whose answer a dialog procedure returns directly instead of in DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
    switch (message) {
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
        case WM_INITDIALOG:
            return true;
        default:
            return false;
    }
}

}  // namespace

Dialog::Dialog(UINT templateId, HINSTANCE module)
    : templateId_(templateId), module_(module ? module : ::GetModuleHandleW(nullptr)) {}

Dialog::~Dialog() {
    if (hwnd_ != nullptr) {
        // Unbound before destruction, because DestroyWindow sends WM_DESTROY and WM_NCDESTROY
        // during the call, when the derived part of the object is already gone. DialogProc then
        // finds null and calls no handler. The local copy is needed because Unbind clears hwnd_.
        HWND hwnd = hwnd_;
        Unbind();
        ::DestroyWindow(hwnd);
    }
}

INT_PTR Dialog::DoModal(HWND parent) {
    OnBeforeCreate();
    // Set before the window exists: OnInitDialog runs inside DialogBoxParamW and may call
    // EndDialog, which chooses how to close by this flag.
    modal_ = true;
    result_ = ::DialogBoxParamW(module_, MAKEINTRESOURCEW(templateId_), parent, &DialogProc,
                                reinterpret_cast<LPARAM>(this));
    modal_ = false;
    return result_;
}

bool Dialog::CreateModeless(HWND parent) {
    OnBeforeCreate();
    modal_ = false;
    result_ = 0;
    HWND hwnd = ::CreateDialogParamW(module_, MAKEINTRESOURCEW(templateId_), parent, &DialogProc,
                                     reinterpret_cast<LPARAM>(this));
    return hwnd != nullptr;
}

void Dialog::EndDialog(INT_PTR result) {
    if (hwnd_ == nullptr) {
        return;
    }
    // Stored first, since DestroyWindow runs OnDestroy before it returns and that handler may read
    // Result().
    result_ = result;
    if (modal_) {
        ::EndDialog(hwnd_, result);
    } else {
        ::DestroyWindow(hwnd_);
    }
}

HWND Dialog::Item(int id) const {
    return ::GetDlgItem(hwnd_, id);
}

void Dialog::SetItemText(int id, const wchar_t* text) {
    ::SetDlgItemTextW(hwnd_, id, text);
}

std::wstring Dialog::ItemText(int id, size_t max) const {
    std::vector<wchar_t> buffer(max + 1, L'\0');
    UINT n = ::GetDlgItemTextW(hwnd_, id, buffer.data(), static_cast<int>(buffer.size()));
    // n is the number of characters copied, without the terminator.
    return std::wstring(buffer.data(), n);
}

void Dialog::EnableItem(int id, bool enable) {
    ::EnableWindow(Item(id), enable ? TRUE : FALSE);
}

bool Dialog::IsItemEnabled(int id) const {
    return ::IsWindowEnabled(Item(id)) != FALSE;
}

bool Dialog::SetTimer(UINT_PTR id, UINT ms) {
    // With a null window the system would make a thread timer under an id of its own, and OnTimer
    // would not be called for it.
    return hwnd_ != nullptr && ::SetTimer(hwnd_, id, ms, nullptr) != 0;
}

void Dialog::KillTimer(UINT_PTR id) {
    if (hwnd_ != nullptr) {
        ::KillTimer(hwnd_, id);
    }
}

BOOL Dialog::OnInitDialog() {
    return TRUE;
}

bool Dialog::OnCommand(WORD, WORD, HWND) {
    return false;
}

void Dialog::OnOK() {
    EndDialog(IDOK);
}

void Dialog::OnCancel() {
    EndDialog(IDCANCEL);
}

bool Dialog::OnNotify(NMHDR*, LRESULT*) {
    return false;
}

void Dialog::OnTimer(UINT_PTR) {}

void Dialog::OnSize(UINT, int, int) {}

void Dialog::OnDestroy() {}

bool Dialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT*) {
    return false;
}

void Dialog::Unbind() {
    if (hwnd_ != nullptr) {
        ::SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
        hwnd_ = nullptr;
    }
}

INT_PTR CALLBACK Dialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Dialog* self = nullptr;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<Dialog*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        // Set before Route is called, so that OnInitDialog can already use Item, SetTimer and the
        // other helpers.
        self->hwnd_ = hwnd;
    } else {
        self = reinterpret_cast<Dialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    // Messages before WM_INITDIALOG (WM_SETFONT) and after unbinding get default handling.
    if (self == nullptr) {
        return FALSE;
    }
    return self->Route(message, wParam, lParam);
}

INT_PTR Dialog::Route(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_COMMAND: {
            const WORD id = LOWORD(wParam);
            if (!OnCommand(id, HIWORD(wParam), reinterpret_cast<HWND>(lParam))) {
                // Only the id is compared, so an unhandled command from IDOK reaches OnOK whatever
                // its notification code.
                if (id == IDOK) {
                    OnOK();
                } else if (id == IDCANCEL) {
                    OnCancel();
                } else {
                    return FALSE;
                }
            }
            return TRUE;
        }
        case WM_NOTIFY: {
            LRESULT result = 0;
            if (!OnNotify(reinterpret_cast<NMHDR*>(lParam), &result)) {
                return FALSE;
            }
            ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
            // TRUE makes the dialog manager answer the sender with the value in DWLP_MSGRESULT; a
            // plain return value would not reach it.
            return TRUE;
        }
        case WM_TIMER:
            OnTimer(static_cast<UINT_PTR>(wParam));
            return TRUE;
        case WM_SIZE:
            // The client width is in the low word and the height in the high word: 0x01E00280
            // gives cx 640 and cy 480.
            OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
            return FALSE;
        case WM_DESTROY:
            OnDestroy();
            return FALSE;
        case WM_NCDESTROY:
            // The last message a window gets. Unbinding here rather than at WM_DESTROY keeps hwnd_
            // valid throughout OnDestroy.
            Unbind();
            return FALSE;
        default: {
            LRESULT result = 0;
            if (!OnMessage(message, wParam, lParam, &result)) {
                return FALSE;
            }
            // A brush for WM_CTLCOLORSTATIC has to be the return value itself, while the answer to
            // WM_USER + 1 goes through DWLP_MSGRESULT.
            if (AnswersDirectly(message)) {
                return static_cast<INT_PTR>(result);
            }
            ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
            return TRUE;
        }
    }
}

}  // namespace VX::UI
