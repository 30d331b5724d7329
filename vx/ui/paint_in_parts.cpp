#include "vx/ui/paint_in_parts.h"

#include <commctrl.h>

#include <memory>
#include <new>

#include "vx/win/gdi.h"

namespace VX::UI {

namespace {
constexpr UINT_PTR kSubclassId = 0x5650;  // one per list
}

bool PaintInParts::Install(HWND list) {
    std::unique_ptr<PaintInParts> self(new (std::nothrow) PaintInParts());
    if (!self ||
        !::SetWindowSubclass(list, &Proc, kSubclassId, reinterpret_cast<DWORD_PTR>(self.get()))) {
        return false;
    }
    self.release();  // freed on WM_NCDESTROY
    return true;
}

LRESULT CALLBACK PaintInParts::Proc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                    DWORD_PTR self) {
    auto* parts = reinterpret_cast<PaintInParts*>(self);
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(list, &Proc, kSubclassId);
        delete parts;
        return ::DefSubclassProc(list, message, wParam, lParam);
    }
    if (message == WM_PAINT && wParam == 0) {
        return parts->OnPaint(list, wParam, lParam);
    }
    return ::DefSubclassProc(list, message, wParam, lParam);
}

LRESULT PaintInParts::OnPaint(HWND list, WPARAM wParam, LPARAM lParam) {
    HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
    // First the frame: the rows and the header are validated for one paint, which then draws
    // only a frame that is due (validating the client area leaves it due), and invalidated
    // again after it, erased, as they may have been exposed. A window's frame is painted
    // before its children, so the header could not go first.
    if (!rowsPutOff_) {
        VX::Win::UniqueGdiObject rows(::CreateRectRgn(0, 0, 0, 0));
        VX::Win::UniqueGdiObject heading(::CreateRectRgn(0, 0, 0, 0));
        const auto rowsRegion = static_cast<HRGN>(rows.Get());
        const auto headerRegion = static_cast<HRGN>(heading.Get());
        if (rowsRegion != nullptr && headerRegion != nullptr &&
            ::GetUpdateRgn(list, rowsRegion, FALSE) > NULLREGION) {
            const bool headerDue =
                header != nullptr && ::GetUpdateRgn(header, headerRegion, FALSE) > NULLREGION;
            rowsPutOff_ = true;
            ::ValidateRgn(list, nullptr);
            if (headerDue) {
                ::ValidateRgn(header, nullptr);
            }
            const LRESULT result = ::DefSubclassProc(list, WM_PAINT, wParam, lParam);
            ::InvalidateRgn(list, rowsRegion, TRUE);
            if (headerDue) {
                ::InvalidateRgn(header, headerRegion, TRUE);
            }
            return result;
        }
    }
    // Then the header on its own: the list would paint it from inside its own paint. The
    // list stays invalid, so its WM_PAINT comes again once sent messages are answered.
    if (header != nullptr && ::GetUpdateRect(header, nullptr, FALSE)) {
        ::UpdateWindow(header);
        return 0;
    }
    // Last the rows.
    rowsPutOff_ = false;
    return ::DefSubclassProc(list, WM_PAINT, wParam, lParam);
}

}  // namespace VX::UI
