// Finding the windows a test looks at, in this process or another.
#pragma once

#include <windows.h>

#include <vector>

namespace VX::TestRig {

// Top-level windows of process `pid` that hold a child control `controlId` (only visible
// ones when asked).
std::vector<HWND> WindowsWithControl(DWORD pid, int controlId, bool visibleOnly);

}  // namespace VX::TestRig
