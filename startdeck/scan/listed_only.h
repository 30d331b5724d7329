// Entries of the "Other" list are shown, never changed: Clean and Change refuse them with an
// error of their own, so that the window can say why nothing happened.
#pragma once

#include <windows.h>

#include "startdeck/scan/startup_item.h"

namespace Security {

// The last error cleanItem and changeItem leave when they refuse an item (an application
// error code: bit 29 set, never one of the system's).
inline constexpr DWORD kListedOnlyError = APPLICATION_ERROR_MASK | 0x0001;

// What the window says about such an item.
inline constexpr wchar_t kListedOnlyText[] =
    L"listed only: this place is changed with the system's own tools";

inline bool IsListedOnly(const StartupItem& item) {
    return item.kind == Other;
}

}  // namespace Security
