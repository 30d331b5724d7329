#pragma once

// What changed between two exports. An entry is the same entry in both when its list, its
// location and its name are equal, unit by unit: the name alone repeats across places (a Run
// value of one name in both hives), and the location alone holds many entries. It counts as
// changed when its enabled state, command line, path, SHA-1 or Windows' switch differ, and,
// where both exports know them, the file a host program runs, the publisher or the signature's
// state (a new reason for the same state is none). A new description, display name or note
// alone is no change.

#include <string>
#include <vector>

#include "startdeck/export/export_row.h"

namespace Security::Export {

struct ExportChange {
    enum class Kind { Added, Removed, Changed };
    Kind kind = Kind::Added;
    ExportRow before;  // Removed, Changed
    ExportRow after;   // Added, Changed
};

// Added entries in the order of `after`, then removed ones in the order of `before`, then
// changed ones in the order of `after`. An entry that one export holds twice is paired with
// the other's copies in order.
std::vector<ExportChange> DiffExports(const std::vector<ExportRow>& before,
                                      const std::vector<ExportRow>& after);

// One line, e.g.
//   changed Service "Spooler" at HKEY_LOCAL_MACHINE\SYSTEM\...\Spooler: enabled Yes -> No
//   changed Startup "Tool" at ...\Run: signature Verified -> Unsigned (no longer signed)
// Texts are written as VisibleText shows them, so a change is one line.
std::u16string DescribeChange(const ExportChange& change);

}  // namespace Security::Export
