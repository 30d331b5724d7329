// Finding the windows a test looks at, in this process or another.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace VX::TestRig {

// Top-level windows of process `pid` that hold a child control `controlId` (only visible
// ones when asked).
std::vector<HWND> WindowsWithControl(DWORD pid, int controlId, bool visibleOnly);

// Visible top-level windows of process `pid` whose caption is `title`.
std::vector<HWND> WindowsWithTitle(DWORD pid, const std::wstring& title);

// A popup menu that process `pid` shows (a context menu while it is open). Its items' texts
// without their '&' marks (empty for separators) and whether each can be chosen are read for
// this process's own menus only: Wine keeps menus per process (another process's menu handle
// is refused with ERROR_INVALID_WINDOW_HANDLE).
struct OpenMenu {
    HWND window = nullptr;
    bool read = false;
    std::vector<std::wstring> texts;
    std::vector<bool> enabled;
};
// False while the process shows no popup menu.
bool FindOpenMenu(DWORD pid, OpenMenu* menu);

// A window's or control's text, in this process or another (WM_GETTEXT is marshalled).
std::wstring WindowText(HWND window);
// The text of control `id` of `dialog`; empty when there is no such control.
std::wstring ItemText(HWND dialog, int id);

}  // namespace VX::TestRig
