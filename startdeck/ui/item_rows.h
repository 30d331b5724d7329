// The rows of one of the window's lists. The list view holds no rows of its own
// (LVS_OWNERDATA): it asks for the texts of the rows it draws or is asked for, so adding a
// scan's thousands of rows or clearing them costs the list one count update, not work per
// row. Each row owns the StartupItem it shows. Rows of Windows' own entries can be hidden:
// the list then shows the others, in their order, and its row numbers count only those.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "startdeck/ui/item_outbox.h"

namespace Security {

class ItemRows {
public:
    // The Publisher column, after Path.
    static constexpr int kPublisherColumn = 4;

    void Attach(HWND list) { list_ = list; }
    HWND List() const { return list_; }

    // Rows of the list, shown or not yet shown; hidden rows are not counted.
    int Count() const { return static_cast<int>(view_.size()); }
    // Rows held, hidden ones included.
    int Total() const { return static_cast<int>(rows_.size()); }
    int Hidden() const { return Total() - Count(); }
    // The item of a row of the list (hidden rows have no number).
    StartupItem* At(int row) const;
    // The row of the list that shows `item`; -1 when none does (hidden, removed).
    int IndexOf(const StartupItem* item) const;
    // Any row held, hidden or not, by its place among all rows (0 .. Total() - 1).
    StartupItem* HeldAt(int index) const;
    // The text of one cell. A row shows the path its item had when it arrived: a file moved
    // into the store keeps the Path it was listed with.
    std::wstring CellText(int row, int column) const;

    // Appends rows in the order given. The list learns of them at the next Show: each count
    // update costs the list a scroll bar update and a repaint, so a scan's batches share few.
    void Append(std::vector<ItemCopy>& items);
    // Tells the list the rows it does not show yet; false when there were none.
    bool Show();
    // Rows the list shows.
    int Shown() const { return shown_; }
    // Removes and frees every row.
    void Clear();
    // Removes and frees one row; the selection below it moves up with the rows.
    bool Remove(int row);
    // Draws one row again after its item changed.
    void Refresh(int row);

    // Whether rows of Windows' own entries are hidden (ItemTrust::windowsEntry).
    void HideWindowsEntries(bool hide);
    bool HidesWindowsEntries() const { return hideWindows_; }
    // After items changed what hides them: the list shows the rows that are not hidden now,
    // all of them at once, the selected row kept selected while it stays. False when nothing
    // changed.
    bool Refilter();

    // LVN_GETDISPINFOW for this list: copies the cell's text into the list's buffer.
    void GetDispInfo(NMLVDISPINFOW* info) const;

private:
    struct Row {
        ItemCopy item;
        std::wstring shownPath;
    };
    bool IsHidden(const StartupItem& item) const { return hideWindows_ && item.trust.windowsEntry; }
    const Row* RowAt(int row) const;

    HWND list_ = nullptr;
    std::vector<Row> rows_;
    std::vector<int> view_;  // the list's rows: indices into rows_, in order
    int shown_ = 0;
    bool hideWindows_ = false;
};

}  // namespace Security
