#pragma once

// One service as the service manager reports it, with what the "Service" list shows of it.

#include <windows.h>
#include <winsvc.h>

#include <string>

#include "vx/win/scoped_handle.h"

struct ServiceInfo {
    std::wstring name;        // key name, as the service manager reports it
    std::wstring serviceDll;  // "ServiceDll" of the service's Parameters key, or empty
    std::wstring description;
    // QUERY_SERVICE_CONFIGW with its strings inside the same block. Its pointers point into
    // the block, so the block moves with the record and is never copied.
    VX::Win::UniqueHeapBlock config;

    const QUERY_SERVICE_CONFIGW* Config() const noexcept {
        return static_cast<const QUERY_SERVICE_CONFIGW*>(config.Get());
    }

    // Boot, system and automatic start count as enabled; on demand and disabled do not.
    bool IsEnabled() const noexcept {
        const QUERY_SERVICE_CONFIGW* c = Config();
        return c != nullptr && c->dwStartType <= SERVICE_AUTO_START;
    }

    // What starts: the DLL of a shared-host service, else the image path.
    std::wstring CommandLine() const { return serviceDll.empty() ? ImagePath() : serviceDll; }

    std::wstring ImagePath() const { return Text(Config() ? Config()->lpBinaryPathName : nullptr); }
    std::wstring DisplayName() const { return Text(Config() ? Config()->lpDisplayName : nullptr); }

private:
    static std::wstring Text(const wchar_t* s) { return s != nullptr ? s : L""; }
};
