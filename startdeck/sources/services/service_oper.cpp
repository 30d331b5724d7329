/*
 * Changes the start type of a local service or deletes it, through handles opened for that one
 * call. The helpers hand the failing call's error back in a parameter instead of relying on the
 * thread's last error, because their handles close on return. The public functions publish that
 * value once the helper is done, and it stays ERROR_SUCCESS when nothing failed.
 */
#include "startdeck/sources/services/service_oper.h"

#include <windows.h>
#include <winsvc.h>

#include "vx/win/scoped_handle.h"

using VX::Win::UniqueServiceHandle;

namespace {

// The local manager and one service in it; the service closes first.
struct OpenedService {
    // Keep this order: members are destroyed in reverse, which is what closes the service before
    // its manager.
    UniqueServiceHandle manager;
    UniqueServiceHandle service;
};

// On failure `service` is empty and `error` says why.
OpenedService OpenLocalService(const std::wstring& name, DWORD access, DWORD& error) {
    OpenedService opened;
    opened.manager.Reset(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!opened.manager) {
        error = ::GetLastError();
        return opened;
    }
    opened.service.Reset(::OpenServiceW(opened.manager.Get(), name.c_str(), access));
    if (!opened.service) {
        // Read at once, before any other call can replace it.
        error = ::GetLastError();
    }
    return opened;
}

bool SetStartType(const std::wstring& name, DWORD startType, DWORD& error) {
    const OpenedService opened = OpenLocalService(name, GENERIC_WRITE, error);
    const SC_HANDLE service = opened.service.Get();
    if (service == nullptr) {
        return false;
    }
    // SERVICE_NO_CHANGE and the null pointers leave every other setting as it is.
    if (!::ChangeServiceConfigW(service, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {
        error = ::GetLastError();
        return false;
    }
    return true;
}

bool DeleteIfStopped(const std::wstring& name, DWORD& error) {
    // One handle serves both the state query and the deletion, so it needs rights for each.
    const OpenedService opened = OpenLocalService(name, GENERIC_ALL, error);
    const SC_HANDLE service = opened.service.Get();
    if (service == nullptr) {
        return false;
    }
    SERVICE_STATUS status{};
    if (!::QueryServiceStatus(service, &status)) {
        error = ::GetLastError();
        return false;
    }
    if (status.dwCurrentState != SERVICE_STOPPED) {
        // Running, starting, stopping or paused: removal waits until it has stopped.
        error = ERROR_SERVICE_ALREADY_RUNNING;
        return false;
    }
    // Only marks the service; it disappears when its last open handle closes, and this one closes
    // on return.
    if (!::DeleteService(service)) {
        error = ::GetLastError();
        return false;
    }
    return true;
}

}  // namespace

bool EnableService(const std::wstring& name, bool enable) {
    DWORD error = ERROR_SUCCESS;
    const bool ok = SetStartType(name, enable ? SERVICE_AUTO_START : SERVICE_DEMAND_START, error);
    // Set after the handles are closed, which may touch the last error.
    ::SetLastError(error);
    return ok;
}

bool RemoveService(const std::wstring& name) {
    DWORD error = ERROR_SUCCESS;
    const bool ok = DeleteIfStopped(name, error);
    ::SetLastError(error);
    return ok;
}
