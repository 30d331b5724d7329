// alertpop: no window of its own; serves the filter driver's port and shows its popups.
#include <windows.h>

#include "alertpop/channel/alert_port.h"
#include "alertpop/ui/alert_pop_dlg.h"
#include "alertpop/ui/alert_popup.h"
#include "alertpop/ui/more_info.h"
#include "alertpop/ui/single_instance.h"
#include "vx/ui/app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Held for the life of the process (handed over only on a restart). Never destroyed: a
    // restart on a port worker may still give it up or take it back while the process exits.
    static VX::AlertUi::SingleInstance& instance = *new VX::AlertUi::SingleInstance();
    if (!instance.Acquire()) {
        return 0;  // another instance runs
    }
    VX::UI::InitCommonControls(0xFF | ICC_LINK_CLASS);
    VX::AlertUi::SetMoreInfoHandler(&VX::AlertUi::ShowLookupPage);

    VX::AlertUi::CAlertPopDlg window(VX::Channel::ProcessAlertPort(), instance);
    window.DoModal();
    return 0;
}
