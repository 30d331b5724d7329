// A dialog built from a template: the object is bound to its window at WM_INITDIALOG and
// the window's messages reach the virtual handlers below. One object, one window at a time,
// used on the thread that created the window.
#pragma once

#include <windows.h>

#include <string>

namespace VX::UI {

class Dialog {
public:
    // `module` holds the template; nullptr means the program's own executable.
    explicit Dialog(UINT templateId, HINSTANCE module = nullptr);
    // Destroys a window that is still open, without calling the handlers any more.
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Runs the dialog modally on this thread (DialogBoxParamW): the value passed to
    // EndDialog, or -1 when the window cannot be made.
    INT_PTR DoModal(HWND parent = nullptr);
    // Makes the window and returns at once (CreateDialogParamW); the caller's message loop
    // serves it. False when the window cannot be made.
    bool CreateModeless(HWND parent = nullptr);

    HWND Hwnd() const { return hwnd_; }
    bool IsModal() const { return modal_; }
    // Ends the dialog: a modal loop returns `result`; a modeless window is destroyed and
    // keeps `result` for Result().
    void EndDialog(INT_PTR result);
    INT_PTR Result() const { return result_; }

    HWND Item(int id) const;
    void SetItemText(int id, const wchar_t* text);
    void SetItemText(int id, const std::wstring& text) { SetItemText(id, text.c_str()); }
    // At most `max` characters of the control's text.
    std::wstring ItemText(int id, size_t max) const;
    void EnableItem(int id, bool enable);
    bool IsItemEnabled(int id) const;

    // Timers belong to the window; false when the window has none or the system refuses.
    bool SetTimer(UINT_PTR id, UINT ms);
    void KillTimer(UINT_PTR id);

protected:
    // Called by DoModal and CreateModeless before the window is made: work that need not
    // wait for the window (which takes tens of milliseconds to make) starts here.
    virtual void OnBeforeCreate() {}
    // TRUE: the system gives the focus to the first control that takes it.
    virtual BOOL OnInitDialog();
    // true = handled. Unhandled IDOK and IDCANCEL go to OnOK and OnCancel.
    virtual bool OnCommand(WORD id, WORD code, HWND control);
    virtual void OnOK();      // EndDialog(IDOK)
    virtual void OnCancel();  // EndDialog(IDCANCEL); also Escape and the close box
    // true = handled, with *result as the notification's answer.
    virtual bool OnNotify(NMHDR* header, LRESULT* result);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnSize(UINT type, int cx, int cy);
    virtual void OnDestroy();
    // Every other message (WM_USER + n, WM_WINDOWPOSCHANGED ...): true = handled, with
    // *result as the message's answer.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Route(UINT message, WPARAM wParam, LPARAM lParam);
    void Unbind();

    UINT templateId_;
    HINSTANCE module_;
    HWND hwnd_ = nullptr;
    bool modal_ = false;
    INT_PTR result_ = 0;
};

}  // namespace VX::UI
