#pragma once

// Lists the services of one service manager that run as processes of their own or in a shared
// host (drivers are left out), each with its configuration, service DLL and description.

#include <windows.h>
#include <winsvc.h>

#include <cstddef>
#include <vector>

#include "startdeck/sources/services/service_info.h"
#include "vx/win/scoped_handle.h"

class CServiceEnumer {
public:
    // The one call that opens a service; tests put a double here to deny access to some.
    using OpenServiceFn = SC_HANDLE(WINAPI*)(SC_HANDLE manager, LPCWSTR name, DWORD access);

    explicit CServiceEnumer(OpenServiceFn openService = ::OpenServiceW) noexcept
        : m_openService(openService) {}
    virtual ~CServiceEnumer() = default;

    CServiceEnumer(const CServiceEnumer&) = delete;
    CServiceEnumer& operator=(const CServiceEnumer&) = delete;

    // Replaces the list with the services of `manager`, which needs enumerate rights and is
    // closed before this returns, whatever the outcome (the owner is taken by value). A
    // service that cannot be opened or whose configuration cannot be read is left out.
    // True when at least one service was listed.
    bool Enum(VX::Win::UniqueServiceHandle manager);

    size_t GetCount() const noexcept { return m_items.size(); }
    const ServiceInfo& GetAt(size_t index) const { return m_items[index]; }
    const std::vector<ServiceInfo>& Items() const noexcept { return m_items; }

private:
    bool ReadService(SC_HANDLE manager, const wchar_t* name, ServiceInfo& info) const;

    OpenServiceFn m_openService;
    std::vector<ServiceInfo> m_items;
};

// The "ServiceDll" value of HKLM\SYSTEM\CurrentControlSet\Services\<name>\Parameters when it
// is a string (REG_SZ or REG_EXPAND_SZ), up to its first NUL; otherwise empty.
std::wstring ReadServiceDll(const std::wstring& name);
