#include "netpane/network_view_dlg.h"

#include <utility>

#include "netpane/instance_mapping.h"
#include "netpane/resource.h"

namespace {

constexpr wchar_t kTitle[] = L"Vexil Clean - Net Pane";

// BeginPaint / EndPaint as one scope.
class PaintScope {
public:
    explicit PaintScope(HWND hwnd) : hwnd_(hwnd), dc_(::BeginPaint(hwnd, &paint_)) {}
    ~PaintScope() { ::EndPaint(hwnd_, &paint_); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    HDC Dc() const { return dc_; }

private:
    HWND hwnd_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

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
    if (mapping_) {
        VX::NetPane::WriteInstanceWindow(mapping_.Get(), Hwnd());
    }
    return TRUE;
}

void CVexilNetworkViewDlg::OnSize(UINT, int, int) {
    RECT client{};
    ::GetClientRect(Hwnd(), &client);
    view_.move(client);
}

bool CVexilNetworkViewDlg::OnMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    switch (message) {
        case WM_PAINT:
            if (!::IsIconic(Hwnd())) {
                return false;
            }
            PaintIconic();
            *result = 0;
            return true;
        case WM_QUERYDRAGICON:
            *result = reinterpret_cast<LRESULT>(icon_);
            return true;
        default:
            return false;
    }
}

// Minimised: the icon centred in the client area.
void CVexilNetworkViewDlg::PaintIconic() {
    PaintScope paint(Hwnd());
    ::SendMessageW(Hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(paint.Dc()), 0);
    const int cxIcon = ::GetSystemMetrics(SM_CXICON);
    const int cyIcon = ::GetSystemMetrics(SM_CYICON);
    RECT client{};
    ::GetClientRect(Hwnd(), &client);
    const int x = (client.right - client.left - cxIcon + 1) / 2;
    const int y = (client.bottom - client.top - cyIcon + 1) / 2;
    ::DrawIcon(paint.Dc(), x, y, icon_);
}
