#include "startdeck/ui/row_menu.h"

#include "vx/win/user_handles.h"

namespace Security {

UINT TrackRowMenu(HWND owner, POINT at, const StartupItem& item) {
    VX::Win::UniqueMenu menu(::CreatePopupMenu());
    if (!menu) {
        return 0;
    }
    const UINT canRead = !item.path.empty() && !item.fileMissing ? MF_ENABLED : MF_GRAYED;
    const UINT hasPath = !item.path.empty() ? MF_ENABLED : MF_GRAYED;
    ::AppendMenuW(menu.Get(), MF_STRING | canRead, kRowLookUp, L"&Look up file");
    ::AppendMenuW(menu.Get(), MF_STRING | hasPath, kRowOpenLocation, L"&Open file location");
    ::AppendMenuW(menu.Get(), MF_STRING, kRowCopy, L"&Copy");
    ::AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(menu.Get(), MF_STRING, kRowChange, L"C&hange");
    ::AppendMenuW(menu.Get(), MF_STRING, kRowClean, L"Cl&ean");
    return static_cast<UINT>(::TrackPopupMenu(
        menu.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, owner, nullptr));
}

}  // namespace Security
