// Start-up of a dialog program.
#pragma once

#include <windows.h>

#include <commctrl.h>

namespace VX::UI {

// Registers the common control classes the dialogs use (list view, tab, SysLink ...);
// false when the system refuses.
bool InitCommonControls(DWORD classes = ICC_WIN95_CLASSES | ICC_LINK_CLASS);

}  // namespace VX::UI
