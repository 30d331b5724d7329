// The alert program's main window: never shown. Its start connects the driver port with the
// dispatcher and starts the liveness thread; its end closes the port.
#pragma once

#include <windows.h>

#include <memory>

#include "alertpop/channel/alert_port.h"
#include "alertpop/channel/drive_list_win.h"
#include "alertpop/ui/dispatcher.h"
#include "alertpop/ui/single_instance.h"
#include "vx/ui/dialog.h"

namespace VX::AlertUi {

inline constexpr wchar_t kAlertPortName[] = L"\\VexilAntiVirus_ALERT";

class CAlertPopDlg : public VX::UI::Dialog {
public:
    CAlertPopDlg(Channel::CAlertPort& port, SingleInstance& instance);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}  // OK does nothing; Cancel (and closing) ends the program
    void OnDestroy() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    // What the port's handler works with. The handler holds it too: the port outlives this
    // window, and a read can still complete after the window is gone.
    struct HandlerState {
        Channel::DriveMap drives{Channel::SystemDrives()};
        DispatchActions actions;
    };

    Channel::CAlertPort& port_;
    std::shared_ptr<HandlerState> handler_;
};

}  // namespace VX::AlertUi
