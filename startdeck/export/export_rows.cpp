#include "startdeck/export/export_rows.h"

#include "startdeck/export/utf8.h"
#include "startdeck/trust/entry_trust.h"
#include "vx/win/u16.h"

namespace Security::Export {

namespace {

std::u16string Text(const std::wstring& text) {
    return WithoutLoneSurrogates(VX::Win::ToU16(text));
}

}  // namespace

std::vector<ExportRow> RowsOf(const std::vector<StartupItem>& items, FileHashCache* hashes) {
    std::vector<ExportRow> rows;
    rows.reserve(items.size());
    for (const StartupItem& item : items) {
        ExportRow row;
        row.kind = item.kind;
        row.name = Text(item.name);
        row.displayName = Text(item.displayName);
        row.enabled = item.enabled;
        row.description = Text(item.description);
        row.path = Text(item.path);
        row.commandLine = Text(item.commandLine);
        row.location = Text(item.where);
        if (!item.path.empty()) {
            row.fileExists = !item.fileMissing;
            if (hashes != nullptr && !item.fileMissing) {
                row.sha1 = Text(hashes->Of(item.path));
            }
        }
        row.windowsSwitch = item.windowsSwitch;
        row.publisher = Text(item.trust.publisher);
        row.signature = Text(Trust::SignatureText(item.trust));
        row.runs = item.host.empty() ? std::u16string() : Text(item.checkedFile);
        row.notes = Text(item.trust.notes);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace Security::Export
