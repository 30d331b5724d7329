// Texts about one row beyond its columns: what "Copy" puts on the clipboard and the
// row's tooltip.
#pragma once

#include <string>

#include "startdeck/ui/item_rows.h"

namespace Security {

// The row's first four columns, its command line, its location and its publisher,
// tab-separated on one line; tabs
// and line breaks inside a field become spaces so that the fields stay apart.
std::wstring RowCopyText(const ItemRows& rows, int row);

// The row's tooltip: its command line and location (lines left out when empty), a line each
// when its file is missing or Windows' own startup switch disables it, what a host program
// runs, what its signature check found and why the row is notable.
std::wstring RowInfoTip(const StartupItem& item);

}  // namespace Security
