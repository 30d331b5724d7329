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

    int Count() const { return static_cast<int>(rows_.size()); }
    StartupItem* At(int row) const;
    // The text of one cell. A row shows the path its item had when it arrived: a file moved
    // into the store keeps the Path it was listed with.
    std::wstring CellText(int row, int column) const;

    // Appends rows in the order given; the list learns the new count once.
    void Append(std::vector<ItemCopy>& items);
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
};

}  // namespace Security
