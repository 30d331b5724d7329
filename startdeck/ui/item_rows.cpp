#include "startdeck/ui/item_rows.h"

#include <algorithm>
#include <cwchar>

namespace Security {

StartupItem* ItemRows::At(int row) const {
    return row >= 0 && row < Count() ? rows_[static_cast<size_t>(row)].item.get() : nullptr;
}

std::wstring ItemRows::CellText(int row, int column) const {
    const StartupItem* found = At(row);
    if (found == nullptr) {
        return {};
    }
    const StartupItem& item = *found;
    switch (column) {
        case 0:
            return item.kind == Startup ? item.name : item.displayName;
        case 1:
            return item.enabled ? L"Yes" : L"No";
        case 2:
            return item.description;
        case 3:
            return rows_[static_cast<size_t>(row)].shownPath;
        default:
            return {};
    }
}

void ItemRows::Append(std::vector<ItemCopy>& items) {
    if (items.empty()) {
        return;
    }
    for (ItemCopy& item : items) {
        std::wstring path = item->path;
        rows_.push_back(Row{std::move(item), std::move(path)});
    }
    items.clear();
}

bool ItemRows::Show() {
    if (shown_ == Count()) {
        return false;
    }
    // The rows above stay where they are: no scrolling, and only the new rows are drawn.
    ::SendMessageW(list_, LVM_SETITEMCOUNT, rows_.size(), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    shown_ = Count();
    return true;
}

void ItemRows::Clear() {
    // The list forgets its rows (and selection) before their items go.
    ::SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
    rows_.clear();
    shown_ = 0;
}

bool ItemRows::Remove(int row) {
    if (At(row) == nullptr) {
        return false;
    }
    if (!::SendMessageW(list_, LVM_DELETEITEM, row, 0)) {
        return false;
    }
    rows_.erase(rows_.begin() + row);
    shown_ -= row < shown_ ? 1 : 0;
    return true;
}

void ItemRows::Refresh(int row) {
    ::SendMessageW(list_, LVM_REDRAWITEMS, row, row);
}

void ItemRows::GetDispInfo(NMLVDISPINFOW* info) const {
    if (At(info->item.iItem) == nullptr || !(info->item.mask & LVIF_TEXT) ||
        info->item.pszText == nullptr || info->item.cchTextMax <= 0) {
        return;
    }
    const std::wstring text = CellText(info->item.iItem, info->item.iSubItem);
    const size_t n = std::min(text.size(), static_cast<size_t>(info->item.cchTextMax - 1));
    std::wmemcpy(info->item.pszText, text.data(), n);
    info->item.pszText[n] = L'\0';
}

}  // namespace Security
