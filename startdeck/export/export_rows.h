#pragma once

// Scanned items as export rows: texts as an export file holds them, the SHA-1 of each item's
// resolved file that exists, and what the signature check found (an item not answered yet has
// an empty Signature).

#include <vector>

#include "startdeck/export/export_row.h"
#include "startdeck/export/file_hash_cache.h"
#include "startdeck/scan/startup_item.h"

namespace Security::Export {

// `hashes` null: no file is hashed (every SHA-1 empty).
std::vector<ExportRow> RowsOf(const std::vector<StartupItem>& items, FileHashCache* hashes);

}  // namespace Security::Export
