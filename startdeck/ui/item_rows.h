// The rows of one of the window's lists. The list view holds no rows of its own
// (LVS_OWNERDATA): it asks for the texts of the rows it draws or is asked for, so adding a
// scan's thousands of rows or clearing them costs the list one count update, not work per
// row. Each row owns the StartupItem it shows.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "startdeck/ui/item_outbox.h"

namespace Security {

class ItemRows {
public:
    void Attach(HWND list) { list_ = list; }
    HWND List() const { return list_; }

    // Rows held, shown or not yet shown.
    int Count() const { return static_cast<int>(rows_.size()); }
    StartupItem* At(int row) const;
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

    // LVN_GETDISPINFOW for this list: copies the cell's text into the list's buffer.
    void GetDispInfo(NMLVDISPINFOW* info) const;

private:
    struct Row {
        ItemCopy item;
        std::wstring shownPath;
    };
    HWND list_ = nullptr;
    std::vector<Row> rows_;
    int shown_ = 0;
};

}  // namespace Security
