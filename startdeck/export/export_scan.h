#pragma once

// The scan of the commands without a window: the window's own scan (StartupSpeedImpl over the
// same sources: order, filtering, resolution, descriptions and the facts each item carries),
// run to its end on its thread while this one waits, and the signature checks of its entries
// (each item's `trust`), which overlap the scan. One at a time per process.

#include <memory>
#include <vector>

#include "startdeck/scan/source_set.h"
#include "startdeck/scan/startup_item.h"

namespace Security::Export {

// Null sources: the machine's, read without changing anything (no import, no store folder
// made or mended). False when the scan thread could not be started.
bool RunScan(std::shared_ptr<SourceSet> sources, std::vector<StartupItem>& items);

}  // namespace Security::Export
