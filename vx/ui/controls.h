// Small helpers for controls used as plain window handles.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>

namespace VX::UI {

// Buttons (check boxes and radio buttons).
bool IsChecked(HWND button);
void SetChecked(HWND button, bool checked);

// Report-view list controls.
// Appends a column; its index, or -1.
int ListAddColumn(HWND list, const wchar_t* title, int width, int format = LVCFMT_LEFT);
// Inserts a row with `text` in column 0; the index the list gave it (a sorted list places
// it by its text), or -1.
int ListInsertRow(HWND list, const wchar_t* text);
bool ListSetCell(HWND list, int row, int column, const wchar_t* text);
int ListRowCount(HWND list);
// At most `max` characters of one cell.
std::wstring ListCell(HWND list, int row, int column, size_t max = 1024);

}  // namespace VX::UI
