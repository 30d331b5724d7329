#pragma once

// Export rows as CSV (RFC 4180): UTF-8 with a byte-order mark so that spreadsheet programs
// read it as UTF-8, a header line, CRLF line ends; a field holding a comma, a quote or a line
// break is quoted, its quotes doubled. A field that begins with =, +, -, @, a tab, a carriage
// return or ' is written with one ' in front, so that a spreadsheet program takes it as text
// and runs no formula from a name on the machine.

#include <string>
#include <string_view>
#include <vector>

#include "startdeck/export/export_row.h"

namespace Security::Export {

// The header line's fields, in column order.
inline constexpr std::u16string_view kCsvColumns[] = {
    u"List",           u"Name",         u"Display name", u"Enabled",     u"Description",
    u"Path",           u"Command line", u"Location",     u"File exists", u"SHA-1",
    u"Windows switch", u"Publisher",    u"Signature",    u"Runs",        u"Notes"};
// Exports written before the signature fields hold the columns up to Windows switch.
inline constexpr size_t kCsvColumnsBeforeSignature = 11;

// The signature columns are left out when there are rows and none of them knows any of those
// fields (rows read from an older export), so that such rows come back as they were; a row that
// does not know one of them otherwise has it written empty.
std::string FormatCsv(const std::vector<ExportRow>& rows);

// Reads what FormatCsv writes, taking one leading ' away from each field that has one; the
// byte-order mark is optional, line ends may be CRLF or LF, empty lines are passed over. A file
// with the older header gives rows that do not know the signature fields. False with a one-line
// reason (naming the line) otherwise.
bool ParseCsv(std::string_view bytes, std::vector<ExportRow>& rows, std::u16string& error);

}  // namespace Security::Export
