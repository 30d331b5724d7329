// "More Info..." of the detection popup: the lookup page for the detected file.
#pragma once

#include <windows.h>

namespace VX::AlertUi {

// The popup's label holding the detected file's path.
inline constexpr int kPathLabelId = 1013;

// NM_CLICK handler of the popup's "More Info..." link: hashes the file named by the path
// label and opens the lookup page. Returns 0 (handled).
LRESULT ShowLookupPage(HWND popup);

}  // namespace VX::AlertUi
