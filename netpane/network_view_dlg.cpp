/*
 * Keeps the view as large as the dialog's client area, at creation and after each size change, and
 * stores the window handle in the mapping as the last step of setting up.
 */
#include "netpane/network_view_dlg.h"

#include <utility>

#include "netpane/instance_mapping.h"
#include "netpane/resource.h"
#include "vx/ui/paint.h"

namespace {

constexpr wchar_t kTitle[] = L"Vexil Clean - Net Pane";

}  // namespace

CVexilNetworkViewDlg::CVexilNetworkViewDlg(VX::Win::UniqueHandle mapping)
    : VX::UI::Dialog(IDD_VEXILNETWORKVIEW_DIALOG),
      icon_(::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME))),
      mapping_(std::move(mapping)) {}

BOOL CVexilNetworkViewDlg::OnInitDialog() {
    VX::UI::Dialog::OnInitDialog();
    ::SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    ::SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));

    RECT client{};
    ::GetClientRect(Hwnd(), &client);
    view_.init(Hwnd(), client);  // a failed view still gets its rectangle
    view_.move(client);

    ::SetWindowTextW(Hwnd(), kTitle);
    // An empty mapping is allowed: the window then opens without storing its handle.
    if (mapping_) {
        VX::NetPane::WriteInstanceWindow(mapping_.Get(), Hwnd());
    }
    return TRUE;
}

void CVexilNetworkViewDlg::OnSize(UINT, int, int) {
    RECT client{};
    ::GetClientRect(Hwnd(), &client);
    // The rectangle is read afresh and the size arguments are ignored, so the view gets the same
    // measure here as in OnInitDialog.
    view_.move(client);
}

bool CVexilNetworkViewDlg::OnMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    return VX::UI::HandleMinimisedIcon(Hwnd(), icon_, message, result);
}
