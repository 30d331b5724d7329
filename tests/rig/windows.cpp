#include "tests/rig/windows.h"

namespace VX::TestRig {

namespace {

struct Search {
    DWORD pid;
    int controlId;
    bool visibleOnly;
    std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid == search->pid && ::GetDlgItem(window, search->controlId) != nullptr &&
        (!search->visibleOnly || ::IsWindowVisible(window))) {
        search->found.push_back(window);
    }
    return TRUE;
}

}  // namespace

std::vector<HWND> WindowsWithControl(DWORD pid, int controlId, bool visibleOnly) {
    Search search{pid, controlId, visibleOnly, {}};
    ::EnumWindows(&Collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace VX::TestRig
