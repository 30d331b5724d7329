/*
 * Opens the window only when the argument text is exactly -Start and the named mapping did not
 * exist yet; when it did, the running instance's window is brought forward instead.
 */
#include "netpane/network_view_app.h"

#include <cwchar>
#include <string>
#include <utility>

#include "netpane/instance_mapping.h"
#include "netpane/network_view_dlg.h"
#include "vx/win/scoped_handle.h"

namespace {

constexpr wchar_t kStartArgument[] = L"-Start";

// Brings the running instance's window back, if the stored handle still names one.
void ActivateRunningInstance(HANDLE mapping) {
    HWND window = VX::NetPane::ReadInstanceWindow(mapping);
    if (window == nullptr || !::IsWindow(window)) {
        return;
    }
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    ::SetForegroundWindow(window);
}

}  // namespace

bool CVexilNetworkViewApp::InitInstance() {
    if (std::wcscmp(CommandLine(), kStartArgument) != 0) {
        return false;
    }

    const std::wstring name = VX::NetPane::InstanceMappingName();
    VX::Win::UniqueHandle mapping(
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, name.c_str()));
    // Creation also succeeds for a name that exists, and only the last error tells the two apart,
    // so no other Windows call may come in between.
    if (mapping && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        ActivateRunningInstance(mapping.Get());
        return false;
    }

    VX::UI::InitCommonControls(0xFF);
    EnableActiveXHosting();
    // The window takes over the handle, since the name lasts only while a handle is open.
    CVexilNetworkViewDlg window(std::move(mapping));
    window.DoModal();
    window.CloseMapping();
    return false;
}
