#include "startdeck/ui/item_rows.h"

#include <algorithm>
#include <cwchar>

#include "startdeck/trust/entry_trust.h"

namespace Security {

const ItemRows::Row* ItemRows::RowAt(int row) const {
    return row >= 0 && row < Count() ? &rows_[static_cast<size_t>(view_[static_cast<size_t>(row)])]
                                     : nullptr;
}

StartupItem* ItemRows::At(int row) const {
    const Row* found = RowAt(row);
    return found == nullptr ? nullptr : found->item.get();
}

int ItemRows::IndexOf(const StartupItem* item) const {
    if (item == nullptr) {
        return -1;
    }
    for (size_t row = 0; row < view_.size(); ++row) {
        if (rows_[static_cast<size_t>(view_[row])].item.get() == item) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

StartupItem* ItemRows::HeldAt(int index) const {
    return index >= 0 && index < Total() ? rows_[static_cast<size_t>(index)].item.get() : nullptr;
}

std::wstring ItemRows::CellText(int row, int column) const {
    const Row* found = RowAt(row);
    if (found == nullptr) {
        return {};
    }
    const StartupItem& item = *found->item;
    switch (column) {
        case 0:
            return item.kind == Startup ? item.name : item.displayName;
        case 1:
            return item.enabled ? L"Yes" : L"No";
        case 2:
            return item.description;
        case 3:
            return found->shownPath;
        case kPublisherColumn:
            return Trust::PublisherText(item.trust);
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
        if (!IsHidden(*item)) {
            view_.push_back(static_cast<int>(rows_.size()));
        }
        rows_.push_back(Row{std::move(item), std::move(path)});
    }
    items.clear();
}

bool ItemRows::Show() {
    if (shown_ == Count()) {
        return false;
    }
    // The rows above stay where they are: no scrolling, and only the new rows are drawn.
    ::SendMessageW(list_, LVM_SETITEMCOUNT, view_.size(), LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    shown_ = Count();
    return true;
}

void ItemRows::Clear() {
    // The list forgets its rows (and selection) before their items go.
    ::SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
    rows_.clear();
    view_.clear();
    shown_ = 0;
}

bool ItemRows::Remove(int row) {
    if (At(row) == nullptr) {
        return false;
    }
    if (!::SendMessageW(list_, LVM_DELETEITEM, row, 0)) {
        return false;
    }
    const int removed = view_[static_cast<size_t>(row)];
    rows_.erase(rows_.begin() + removed);
    view_.erase(view_.begin() + row);
    for (int& index : view_) {
        index -= index > removed ? 1 : 0;
    }
    shown_ -= row < shown_ ? 1 : 0;
    return true;
}

void ItemRows::Refresh(int row) {
    ::SendMessageW(list_, LVM_REDRAWITEMS, row, row);
}

void ItemRows::HideWindowsEntries(bool hide) {
    if (hide != hideWindows_) {
        hideWindows_ = hide;
        Refilter();
    }
}

bool ItemRows::Refilter() {
    std::vector<int> view;
    view.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!IsHidden(*rows_[i].item)) {
            view.push_back(static_cast<int>(i));
        }
    }
    if (view == view_) {
        return false;
    }
    // The list keeps selection by row number: move it with its row, or drop it.
    const auto selected = static_cast<int>(::SendMessageW(
        list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_SELECTED, 0)));
    const int selectedRow = selected >= 0 && selected < Count() ? view_[selected] : -1;
    view_ = std::move(view);
    shown_ = Count();
    LVITEMW clear{};
    clear.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                   reinterpret_cast<LPARAM>(&clear));
    ::SendMessageW(list_, LVM_SETITEMCOUNT, view_.size(), LVSICF_NOSCROLL);
    const auto kept = std::find(view_.begin(), view_.end(), selectedRow);
    if (selectedRow >= 0 && kept != view_.end()) {
        LVITEMW select{};
        select.state = LVIS_SELECTED | LVIS_FOCUSED;
        select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        const auto row = static_cast<WPARAM>(kept - view_.begin());
        ::SendMessageW(list_, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&select));
    }
    ::InvalidateRect(list_, nullptr, FALSE);
    return true;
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
