/*
 * Wraps the window messages of buttons and report-view lists in plain functions. They keep no
 * state: the control itself holds the checks, columns and rows. SendMessageW returns only after
 * the control has handled the message, so local structures and buffers can be passed by address.
 */
#include "vx/ui/controls.h"

#include <vector>

namespace VX::UI {

bool IsChecked(HWND button) {
    return ::SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetChecked(HWND button, bool checked) {
    ::SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

int ListAddColumn(HWND list, const wchar_t* title, int width, int format) {
    HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
    // The header's item count is the next free index: with two columns present the new one gets
    // index 2. Without a header it is 0.
    const int index = header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    LVCOLUMNW column = {};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = format;
    column.cx = width;
    column.pszText = const_cast<wchar_t*>(title);
    column.iSubItem = index;
    return static_cast<int>(
        ::SendMessageW(list, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column)));
}

int ListInsertRow(HWND list, const wchar_t* text) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    // One past the last row, so an unsorted list appends.
    item.iItem = ListRowCount(list);
    item.pszText = const_cast<wchar_t*>(text);
    return static_cast<int>(
        ::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

bool ListSetCell(HWND list, int row, int column, const wchar_t* text) {
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(text);
    return ::SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item)) != 0;
}

int ListRowCount(HWND list) {
    return static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

std::wstring ListCell(HWND list, int row, int column, size_t max) {
    // One extra element for the terminator, which cchTextMax counts too: a max of 1024 gives 1025.
    // The zero fill makes the result empty if the list writes nothing.
    std::vector<wchar_t> buffer(max + 1, L'\0');
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    ::SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
    return std::wstring(buffer.data());
}

}  // namespace VX::UI
