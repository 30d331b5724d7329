#include "vx/ui/quiet_list_change.h"

#include <commctrl.h>

namespace VX::UI {

QuietListChange::QuietListChange(HWND list)
    : list_(list), header_(reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0))) {
    if ((::GetWindowLongPtrW(list, GWL_STYLE) & WS_VISIBLE) == 0) {
        return;
    }
    headerDue_ = header_ != nullptr && ::GetUpdateRect(header_, nullptr, FALSE);
    // Validates the list and its children and clears WS_VISIBLE without a style message.
    ::DefWindowProcW(list, WM_SETREDRAW, FALSE, 0);
    quieted_ = true;
}

QuietListChange::~QuietListChange() {
    if (!quieted_) {
        return;
    }
    ::DefWindowProcW(list_, WM_SETREDRAW, TRUE, 0);
    // The rows and the scroll bars are painted on the next WM_PAINT. The header stays as it
    // was drawn: it has not changed, and its paint costs as much as the rows'.
    ::RedrawWindow(list_, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_NOCHILDREN);
    if (headerDue_) {
        ::InvalidateRect(header_, nullptr, TRUE);
    }
}

}  // namespace VX::UI
