// Input as a person gives it: mouse clicks at a point of the screen and key presses through
// SendInput, delivered to whatever window is there or has the focus. Under the rig each test
// binary has a desktop of its own, so the input reaches only its own windows.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>

namespace VX::TestRig {

// Moves the pointer to `at` (screen coordinates) and clicks there.
void ClickAt(POINT at, bool right = false);

// Presses and releases `key`, holding the modifiers `held` (VK_SHIFT, VK_CONTROL ...) down
// meanwhile.
void PressKey(WORD key, std::initializer_list<WORD> held = {});

// The middle of row `row`'s label in a list view of this or another process, on the screen.
POINT ListRowPoint(HWND list, int row);

// Brings dialog `window` to the front and gives the keyboard focus to its `control`, in this
// process or another; true once the focus is there.
bool FocusControl(HWND window, HWND control);

// The clipboard's text, or "<no text>" / "<clipboard not opened>". Wine's clipboard manager
// holds the clipboard for a moment after each change, to hand it to X: opening it waits for
// that.
std::wstring ClipboardText();

}  // namespace VX::TestRig
