// Painting helpers for dialog windows.
#pragma once

#include <windows.h>

namespace VX::UI {

// The WM_PAINT of a minimised window: erases the icon's background and draws `icon`
// centred in the client area, inside BeginPaint / EndPaint.
void PaintIconCentred(HWND hwnd, HICON icon);

// A minimised window's own messages: WM_PAINT while minimised (the centred icon) and
// WM_QUERYDRAGICON (the icon). True with *result set when `message` was one of them.
bool HandleMinimisedIcon(HWND hwnd, HICON icon, UINT message, LRESULT* result);

}  // namespace VX::UI
