// startdeck: lists what starts with Windows and disables, re-enables or removes an entry.
#include <windows.h>

#include "startdeck/scan/startup_speed_impl.h"
#include "startdeck/ui/optimize_app.h"

#ifdef VX_STARTDECK_TEST_HOOKS
#include "startdeck/ui/test/gated_sources.h"
#endif

namespace {

// A scan stuck in a source when the window closed is still running: end the process at once,
// before the runtime's exit destroys static objects under it. Nothing of ours is left to
// write by then.
int Exit(int code) {
    if (Security::StartupSpeedImpl::ScanLeftRunning()) {
        ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
    }
    return code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
#ifdef VX_STARTDECK_TEST_HOOKS
    CVexilOptimizeApp app(Security::Testing::MakeGatedMachineSources());
    const int code = app.Run(instance, commandLine);
    Security::Testing::ReportLiveCopies();
    return Exit(code);
#else
    CVexilOptimizeApp app;
    return Exit(app.Run(instance, commandLine));
#endif
}
