// Start-up of a dialog program.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <ole2.h>

namespace VX::UI {

// Registers the common control classes the dialogs use (list view, tab, SysLink ...);
// false when the system refuses.
bool InitCommonControls(DWORD classes = ICC_WIN95_CLASSES | ICC_LINK_CLASS);

// The application object of a GUI program: wWinMain hands it the instance and the argument
// text. A dialog program does its work in InitInstance and returns false (no message loop).
class App {
public:
    App() = default;
    virtual ~App() = default;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // InitInstance; when it returns true, a message loop until WM_QUIT; then ExitInstance.
    // The result is the process's exit code.
    int Run(HINSTANCE instance, const wchar_t* commandLine);

    HINSTANCE Instance() const { return instance_; }
    // The text after the program name (never null).
    const wchar_t* CommandLine() const { return commandLine_; }

protected:
    virtual bool InitInstance();
    // Default: the WM_QUIT code, or 0 without a loop.
    virtual int ExitInstance();

    // OLE on this thread so that windows can host ActiveX controls; undone when Run ends.
    // Inline, so that only programs that use it link ole32.
    bool EnableActiveXHosting() {
        if (oleUninitialize_ != nullptr) {
            return true;
        }
        if (FAILED(::OleInitialize(nullptr))) {
            return false;
        }
        oleUninitialize_ = &::OleUninitialize;
        return true;
    }

private:
    HINSTANCE instance_ = nullptr;
    const wchar_t* commandLine_ = L"";
    int exitCode_ = 0;
    void(WINAPI* oleUninitialize_)() = nullptr;
};

}  // namespace VX::UI
