#pragma once

// Export rows as JSON (RFC 8259, UTF-8 without a byte-order mark): an object whose "entries"
// array holds one object per entry, one line each. "enabled" is true or false, "fileExists"
// true, false or null (no resolved path), "windowsSwitch" "Allowed", "Disabled" or null
// (Windows holds none); every other field is a string. "publisher", "signature", "runs" and
// "notes" are left out of an entry that does not know them (read from an older export).

#include <string>
#include <string_view>
#include <vector>

#include "startdeck/export/export_row.h"

namespace Security::Export {

std::string FormatJson(const std::vector<ExportRow>& rows);

// Reads what FormatJson writes (members in any order, white space anywhere, further members
// ignored; an entry without "publisher", "signature", "runs" or "notes" does not know it); an
// unpaired surrogate from a \u escape becomes U+FFFD, as FormatJson writes it.
// False with a one-line reason otherwise.
bool ParseJson(std::string_view bytes, std::vector<ExportRow>& rows, std::u16string& error);

}  // namespace Security::Export
