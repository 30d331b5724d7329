// Painting helpers for dialog windows.
#pragma once

#include <windows.h>

namespace VX::UI {

// The WM_PAINT of a minimised window: erases the icon's background and draws `icon`
// centred in the client area, inside BeginPaint / EndPaint.
void PaintIconCentred(HWND hwnd, HICON icon);

}  // namespace VX::UI
