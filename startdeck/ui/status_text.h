// The texts of the window's status line: a scan's progress and counts, and the outcome of the
// last Change or Clean with the reason when it failed.
#pragma once

#include <windows.h>

#include <string>

#include "startdeck/scan/machine_wide.h"  // IsMachineWide: who may change an entry
#include "startdeck/scan/startup_item.h"

namespace Security {

enum class RowAction { Disable, Enable, Remove };

// "Scanning... 412 entries"
std::wstring ScanProgressText(int entries);

// Rows per list (startup entries, tasks, services) and how many name a file that is missing.
struct ScanCounts {
    int lists[4] = {};  // by item kind
    int missing = 0;
};
// "Scan done: 120 startup entries, 42 tasks, 250 services, 12 other entries; 3 files missing", or
// "Scan cancelled: ..." for a scan stopped early.
std::wstring ScanEndText(const ScanCounts& counts, bool cancelled);

// What follows a scan's end text while Windows' entries are hidden: "; 812 Windows entries
// hidden". Empty when they are not.
std::wstring HiddenStatusText(int hidden, bool hiding);

// Why an action failed, from the system error code it left: "access is denied; machine-wide
// entries need an administrator", "it is no longer there", the system's own text for the
// rest. Empty when the code is 0 (cause not known).
std::wstring FailureReason(DWORD error, bool machineWide);

// `Disabled "X"`, or `Could not disable "X": reason` (no reason when none is known).
std::wstring ActionText(RowAction action, const std::wstring& name, bool done, DWORD error,
                        bool machineWide);

}  // namespace Security
