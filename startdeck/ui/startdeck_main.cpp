// startdeck: lists what starts with Windows and disables, re-enables or removes an entry.
#include <windows.h>

#include "startdeck/ui/optimize_app.h"

#ifdef VX_STARTDECK_TEST_HOOKS
#include "startdeck/ui/test/gated_sources.h"
#endif

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int) {
#ifdef VX_STARTDECK_TEST_HOOKS
    CVexilOptimizeApp app(Security::Testing::MakeGatedMachineSources());
    const int code = app.Run(instance, commandLine);
    Security::Testing::ReportLiveCopies();
    return code;
#else
    CVexilOptimizeApp app;
    return app.Run(instance, commandLine);
#endif
}
