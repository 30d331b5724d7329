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
    for (int column = 0; column < 4; ++column) {
        text += OneField(rows.CellText(row, column)) + L"\t";
    }
    return text + OneField(item->commandLine) + L"\t" + OneField(item->where);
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
    return tip;
}

}  // namespace Security
