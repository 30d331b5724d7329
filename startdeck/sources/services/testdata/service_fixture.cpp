// A service that does nothing: it reports running until it is told to stop. Tests install it
// as an own-process service so that a running service exists.
#include <windows.h>
#include <winsvc.h>

#include "vx/win/scoped_handle.h"

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
VX::Win::UniqueHandle g_stop;

void Report(DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    ::SetServiceStatus(g_status, &status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
    if (control == SERVICE_CONTROL_STOP) {
        Report(SERVICE_STOP_PENDING);
        ::SetEvent(g_stop.Get());
        return NO_ERROR;
    }
    return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD argc, wchar_t** argv) {
    g_status = ::RegisterServiceCtrlHandlerExW(argc > 0 ? argv[0] : L"", Control, nullptr);
    if (g_status == nullptr) {
        return;
    }
    Report(SERVICE_RUNNING);
    ::WaitForSingleObject(g_stop.Get(), INFINITE);
    Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
    g_stop.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    wchar_t empty[] = L"";
    SERVICE_TABLE_ENTRYW table[] = {{empty, ServiceMain}, {nullptr, nullptr}};
    return ::StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
