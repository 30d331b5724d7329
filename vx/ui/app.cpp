/*
 * Takes a GUI program from its start to its exit code. InitInstance decides whether the thread's
 * message loop runs, and ExitInstance supplies the code either way.
 */
#include "vx/ui/app.h"

#include <utility>

namespace VX::UI {

bool InitCommonControls(DWORD classes) {
    INITCOMMONCONTROLSEX init = {};
    init.dwSize = sizeof(init);
    init.dwICC = classes;
    return ::InitCommonControlsEx(&init) != FALSE;
}

int App::Run(HINSTANCE instance, const wchar_t* commandLine) {
    instance_ = instance;
    commandLine_ = commandLine != nullptr ? commandLine : L"";
    if (InitInstance()) {
        MSG msg;
        BOOL got;
        while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) != 0 && got != -1) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        // GetMessageW gives 0 for WM_QUIT and -1 for an error, when msg holds no quit code, so
        // exitCode_ stays unchanged.
        if (got == 0) {
            exitCode_ = static_cast<int>(msg.wParam);
        }
    }
    const int exitCode = ExitInstance();
    if (oleUninitialize_ != nullptr) {
        std::exchange(oleUninitialize_, nullptr)();
    }
    return exitCode;
}

bool App::InitInstance() {
    return false;
}

int App::ExitInstance() {
    return exitCode_;
}

}  // namespace VX::UI
