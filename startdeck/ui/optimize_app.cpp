#include "startdeck/ui/optimize_app.h"

#include "startdeck/ui/optimize_dlg.h"
#include "startdeck/ui/resource.h"

bool CVexilOptimizeApp::InitInstance() {
    VX::UI::InitCommonControls(ICC_WIN95_CLASSES);
    EnableActiveXHosting();
    {
        CVexilOptimizeDlg window(sources_);
        window.SetIcon(::LoadIconW(Instance(), MAKEINTRESOURCEW(IDR_MAINFRAME)));
        window.DoModal();
    }  // the scan has ended with the window; its owner goes here
    return false;
}
