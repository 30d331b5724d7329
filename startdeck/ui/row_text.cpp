#include "startdeck/ui/row_text.h"

namespace Security {

namespace {

std::wstring OneField(std::wstring text) {
    for (wchar_t& c : text) {
        if (c == L'\t' || c == L'\r' || c == L'\n') {
            c = L' ';
        }
    }
    return text;
}

}  // namespace

std::wstring RowCopyText(const ItemRows& rows, int row) {
    const StartupItem* item = rows.At(row);
    if (item == nullptr) {
        return {};
    }
    std::wstring text;
    for (int column = 0; column < ItemRows::kPublisherColumn; ++column) {
        text += OneField(rows.CellText(row, column)) + L"\t";
    }
    // The Publisher column comes last, so that the fields before it stay where they were.
    return text + OneField(item->commandLine) + L"\t" + OneField(item->where) + L"\t" +
           OneField(rows.CellText(row, ItemRows::kPublisherColumn));
}

std::wstring RowInfoTip(const StartupItem& item) {
    std::wstring tip;
    auto line = [&](const std::wstring& text) { tip += (tip.empty() ? L"" : L"\r\n") + text; };
    if (!item.commandLine.empty()) {
        line(L"Command line: " + item.commandLine);
    }
    if (!item.where.empty()) {
        line(L"Location: " + item.where);
    }
    if (item.fileMissing) {
        line(L"The file does not exist: " + (item.path.empty() ? item.commandLine : item.path));
    }
    if (item.windowsSwitch == WindowsSwitchDisabled) {
        line(L"Windows' own startup switch (Task Manager, Settings) disables it.");
    }
    if (!item.host.empty()) {
        line(
            L"Runs: " +
            (item.checkedFile.empty() ? std::wstring(L"no file that is there") : item.checkedFile) +
            L" (started by " + item.host + L")");
    }
    const ItemTrust& trust = item.trust;
    switch (trust.signature) {
        case SignatureVerified:
            line(L"Signed by " + trust.publisher + L", verified");
            break;
        case SignatureNotVerified:
            line(L"Signed by " + trust.publisher + L", not verified: " + trust.reason);
            break;
        case SignatureUnsigned:
            line(L"Not signed");
            break;
        case SignatureNotChecked:
            // A missing file, or none to check, is said above or needs no words.
            if (!item.fileMissing && !item.checkedFile.empty()) {
                line(L"Signature not checked" +
                     (trust.reason.empty() ? L"" : L": " + trust.reason));
            }
            break;
        default:
            break;
    }
    if (!trust.notes.empty()) {
        line(L"Note: " + trust.notes);
    }
    return tip;
}

}  // namespace Security
