/*
 * Ties the hidden main window to the driver port. The constructor fills the dispatcher's actions,
 * WM_INITDIALOG connects the port and starts the liveness thread, and destroying the window closes
 * the port. Port messages go to Dispatch with the drive map and actions of one shared state block;
 * the window reaches into the same block when a volume changes. The actions must be complete
 * before Connect, because a message can arrive as soon as the port is open.
 */
#include "alertpop/ui/alert_pop_dlg.h"

#include <dbt.h>

#include "alertpop/ui/alert_popup.h"
#include "alertpop/ui/list_popup.h"
#include "alertpop/ui/liveness.h"
#include "alertpop/ui/resource.h"
#include "alertpop/ui/restart.h"
#include "vx/win/scoped_handle.h"

namespace VX::AlertUi {

CAlertPopDlg::CAlertPopDlg(Channel::CAlertPort& port, SingleInstance& instance)
    : Dialog(IDD_ALERTPOP_DIALOG), port_(port), handler_(std::make_shared<HandlerState>()) {
    DispatchActions& actions = handler_->actions;
    actions.runDetectionPopup = [](std::unique_ptr<Channel::AlertRecord> record) {
        return static_cast<uint32_t>(RunDetectionPopup(std::move(record)));
    };
    actions.startListPopup = &StartListPopup;
    // Held by reference, and the port's handler can keep this action longer than the window lives,
    // so the instance must outlive both.
    actions.restart = [&instance] { RestartProgram(instance); };
}

BOOL CAlertPopDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    HINSTANCE module = ::GetModuleHandleW(nullptr);
    auto icon = [&](int size) {
        return reinterpret_cast<LPARAM>(::LoadImageW(module, MAKEINTRESOURCEW(IDR_MAINFRAME),
                                                     IMAGE_ICON, size, size, LR_SHARED));
    };
    ::SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, icon(::GetSystemMetrics(SM_CXICON)));
    ::SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, icon(::GetSystemMetrics(SM_CXSMICON)));

    // The list popups' lock and registry live in ProcessListPopupHub(), which exists before
    // the first message can arrive.
    ProcessListPopupHub();
    port_.Connect(kAlertPortName, [state = handler_](const Channel::MessageView& message,
                                                     Channel::AlertReply& reply) {
        Dispatch(message, reply, state->drives, state->actions);
    });
    VX::Win::UniqueHandle liveness(::CreateThread(nullptr, 0, &LivenessThread, &port_, 0, nullptr));
    return TRUE;
}

bool CAlertPopDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT*) {
    // The mask keeps just the hide bit: flags 0x43 (show, no size, no move) become 0, while 0x80
    // (hide) stays.
    if (message == WM_WINDOWPOSCHANGING || message == WM_WINDOWPOSCHANGED) {
        // No request may show this window.
        reinterpret_cast<WINDOWPOS*>(lParam)->flags &= SWP_HIDEWINDOW;
    } else if (message == WM_DEVICECHANGE &&
               (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
        // A volume or drive came or went: the next detection lists the drives again.
        handler_->drives.Invalidate();
    }
    return false;  // default processing goes on
}

void CAlertPopDlg::OnDestroy() {
    port_.Close();
}

}  // namespace VX::AlertUi
