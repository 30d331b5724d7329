/*
 * Finds a process's top-level windows and reads what they show. The searches share WindowsOf,
 * which first gathers the windows by process id and then applies the caller's test, so the tests,
 * which may send messages, run after the enumeration has ended. Text is fetched by a message with
 * a time limit, so a hung window cannot block the caller for good.
 */
#include "tests/rig/windows.h"

namespace VX::TestRig {

namespace {

struct Search {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid == search->pid) {
        search->found.push_back(window);
    }
    // TRUE keeps the enumeration going; FALSE would end it at this window.
    return TRUE;
}

// Top-level windows of `pid` that pass `keep`.
template <typename Keep>
std::vector<HWND> WindowsOf(DWORD pid, Keep keep) {
    Search search{pid, {}};
    ::EnumWindows(&Collect, reinterpret_cast<LPARAM>(&search));
    std::vector<HWND> kept;
    for (HWND window : search.found) {
        if (keep(window)) {
            kept.push_back(window);
        }
    }
    return kept;
}

}  // namespace

std::vector<HWND> WindowsWithControl(DWORD pid, int controlId, bool visibleOnly) {
    return WindowsOf(pid, [&](HWND window) {
        return ::GetDlgItem(window, controlId) != nullptr &&
               (!visibleOnly || ::IsWindowVisible(window));
    });
}

std::vector<HWND> WindowsWithTitle(DWORD pid, const std::wstring& title) {
    return WindowsOf(
        pid, [&](HWND window) { return ::IsWindowVisible(window) && WindowText(window) == title; });
}

bool FindOpenMenu(DWORD pid, OpenMenu* menu) {
    const auto found = WindowsOf(pid, [](HWND window) {
        wchar_t cls[16] = {};
        ::GetClassNameW(window, cls, 16);
        // "#32768" is the system's window class for popup menus.
        return std::wstring(cls) == L"#32768" && ::IsWindowVisible(window);
    });
    if (found.empty()) {
        return false;
    }
    menu->window = found.front();
    // Old contents are cleared first, so a reused OpenMenu never mixes two menus.
    menu->read = false;
    menu->texts.clear();
    menu->enabled.clear();
    HMENU handle = reinterpret_cast<HMENU>(::SendMessageW(found.front(), MN_GETHMENU, 0, 0));
    const int count = handle ? ::GetMenuItemCount(handle) : -1;
    // The menu is on screen but its items cannot be read: the result is still true, with `read`
    // false and both lists empty.
    if (count < 0) {
        return true;
    }
    menu->read = true;
    for (int i = 0; i < count; ++i) {
        wchar_t text[128] = {};
        ::GetMenuStringW(handle, i, text, 128, MF_BYPOSITION);
        std::wstring plain;
        // Every '&' is dropped, so "&Open" becomes "Open"; a doubled "&&" disappears as well.
        for (const wchar_t* c = text; *c != L'\0'; ++c) {
            if (*c != L'&') {
                plain += *c;
            }
        }
        // For a submenu the high byte holds its item count; the two flags tested lie in the low
        // byte, so the count does not disturb them.
        const UINT state = ::GetMenuState(handle, i, MF_BYPOSITION);
        menu->texts.push_back(plain);
        menu->enabled.push_back((state & (MF_GRAYED | MF_DISABLED)) == 0);
    }
    return true;
}

std::wstring WindowText(HWND window) {
    // Zeroed so that a timeout leaves an empty string. Longer text is cut to 1039 characters plus
    // the terminator.
    wchar_t text[1040] = {};
    ::SendMessageTimeoutW(window, WM_GETTEXT, 1040, reinterpret_cast<LPARAM>(text),
                          SMTO_ABORTIFHUNG, 2000, nullptr);
    return text;
}

std::wstring ItemText(HWND dialog, int id) {
    HWND item = ::GetDlgItem(dialog, id);
    return item ? WindowText(item) : L"";
}

}  // namespace VX::TestRig
