#include "startdeck/export/csv_export.h"

#include <algorithm>

#include "startdeck/export/utf8.h"

namespace Security::Export {

namespace {

// A spreadsheet program runs a field that begins like a formula; a leading ' makes it text.
// A field that begins with ' gets one too, since the reader takes one away.
bool NeedsTextMark(std::u16string_view text) {
    return !text.empty() &&
           std::u16string_view(u"=+-@\t\r'").find(text.front()) != std::u16string_view::npos;
}

void AppendField(std::string& out, std::u16string_view text) {
    const std::string bytes = (NeedsTextMark(text) ? "'" : "") + ToUtf8(text);
    if (bytes.find_first_of(",\"\r\n") == std::string::npos) {
        out += bytes;
        return;
    }
    out.push_back('"');
    for (const char c : bytes) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

std::u16string_view YesNo(bool yes) {
    return yes ? u"Yes" : u"No";
}

std::u16string_view OrEmpty(const std::optional<std::u16string>& text) {
    return text ? std::u16string_view(*text) : std::u16string_view();
}

}  // namespace

std::string FormatCsv(const std::vector<ExportRow>& rows) {
    const bool withSignature = rows.empty() || std::any_of(rows.begin(), rows.end(), [](auto& r) {
                                   return r.publisher || r.signature || r.runs || r.notes;
                               });
    const size_t columns = withSignature ? std::size(kCsvColumns) : kCsvColumnsBeforeSignature;
    std::string out = "\xEF\xBB\xBF";
    for (size_t i = 0; i < columns; ++i) {
        if (i != 0) {
            out.push_back(',');
        }
        AppendField(out, kCsvColumns[i]);
    }
    out += "\r\n";
    for (const ExportRow& row : rows) {
        const std::u16string_view fields[] = {
            KindName(row.kind),
            row.name,
            row.displayName,
            YesNo(row.enabled),
            row.description,
            row.path,
            row.commandLine,
            row.location,
            row.fileExists ? YesNo(*row.fileExists) : std::u16string_view(),
            row.sha1,
            SwitchName(row.windowsSwitch),
            OrEmpty(row.publisher),
            OrEmpty(row.signature),
            OrEmpty(row.runs),
            OrEmpty(row.notes)};
        static_assert(std::size(fields) == std::size(kCsvColumns));
        for (size_t i = 0; i < columns; ++i) {
            if (i != 0) {
                out.push_back(',');
            }
            AppendField(out, fields[i]);
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace Security::Export
