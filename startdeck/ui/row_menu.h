// The context menu of a row: look the file up, open its location, copy the row, Change, Clean.
#pragma once

#include <windows.h>

#include "startdeck/scan/startup_item.h"

namespace Security {

enum RowCommand : UINT {
    kRowLookUp = 1,
    kRowOpenLocation,
    kRowCopy,
    kRowChange,
    kRowClean,
};

// Shows the menu for `item` at `at` (screen coordinates) and waits for the choice: the command,
// or 0 when the menu was dismissed. "Look up file" is greyed when there is no file to read,
// "Open file location" when there is no path.
UINT TrackRowMenu(HWND owner, POINT at, const StartupItem& item);

}  // namespace Security
