// A row's tooltip as the window gives it to its list.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Security::Testing {

// Wine's list view asks for no info tips: the test asks as the list does on Windows.
inline std::wstring InfoTip(HWND window, HWND list, int row, DWORD flags, const std::wstring& shown,
                            int size = INFOTIPSIZE) {
    std::vector<wchar_t> buffer(static_cast<size_t>(size) + 8, L'#');
    std::copy(shown.begin(), shown.end(), buffer.begin());
    buffer[shown.size()] = L'\0';
    NMLVGETINFOTIPW tip{};
    tip.hdr = {list, static_cast<UINT_PTR>(::GetDlgCtrlID(list)),
               static_cast<UINT>(LVN_GETINFOTIPW)};
    tip.dwFlags = flags;
    tip.pszText = buffer.data();
    tip.cchTextMax = size;
    tip.iItem = row;
    ::SendMessageW(window, WM_NOTIFY, tip.hdr.idFrom, reinterpret_cast<LPARAM>(&tip));
    EXPECT_EQ(buffer[static_cast<size_t>(size)], L'#') << "written past the buffer";
    return buffer.data();
}

}  // namespace Security::Testing
