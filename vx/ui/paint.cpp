/*
 * Draws a minimised window's icon and answers the messages that ask for it. A window procedure
 * offers its messages to HandleMinimisedIcon first and returns *result if that gives true; on
 * false *result is untouched and the message needs its usual handling.
 */
#include "vx/ui/paint.h"

namespace VX::UI {

namespace {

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
    // Must stay declared before dc_: BeginPaint fills it while dc_ is initialised, and a later
    // initialisation would wipe it.
    PAINTSTRUCT paint_{};
    HDC dc_;
};

}  // namespace

void PaintIconCentred(HWND hwnd, HICON icon) {
    PaintScope paint(hwnd);
    ::SendMessageW(hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(paint.Dc()), 0);
    const int cxIcon = ::GetSystemMetrics(SM_CXICON);
    const int cyIcon = ::GetSystemMetrics(SM_CYICON);
    RECT client{};
    ::GetClientRect(hwnd, &client);
    // The + 1 rounds an odd gap up: 37 pixels for a 32 pixel icon give (37 - 32 + 1) / 2 = 3.
    const int x = (client.right - client.left - cxIcon + 1) / 2;
    const int y = (client.bottom - client.top - cyIcon + 1) / 2;
    ::DrawIcon(paint.Dc(), x, y, icon);
}

bool HandleMinimisedIcon(HWND hwnd, HICON icon, UINT message, LRESULT* result) {
    switch (message) {
        case WM_PAINT:
            // Decided before BeginPaint, which would validate the area the normal painting still
            // has to draw.
            if (!::IsIconic(hwnd)) {
                return false;
            }
            PaintIconCentred(hwnd, icon);
            *result = 0;
            return true;
        case WM_QUERYDRAGICON:
            *result = reinterpret_cast<LRESULT>(icon);
            return true;
        default:
            return false;
    }
}

}  // namespace VX::UI
