#include "startdeck/sources/services/service_enumer.h"

#include <shlwapi.h>

#include <cwchar>
#include <string>
#include <utility>
#include <vector>

using VX::Win::HeapAllocZeroed;
using VX::Win::UniqueHeapBlock;
using VX::Win::UniqueServiceHandle;

namespace {

// First offer for the DLL value, in bytes; longer values take the retry.
constexpr DWORD kFirstDllBytes = 260;

// The configuration in a block of its own; empty when it cannot be read.
UniqueHeapBlock ReadConfig(SC_HANDLE service) {
    DWORD needed = 0;
    if (::QueryServiceConfigW(service, nullptr, 0, &needed) ||
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) {
        return {};
    }
    UniqueHeapBlock block = HeapAllocZeroed(needed);
    if (!block || !::QueryServiceConfigW(service, static_cast<QUERY_SERVICE_CONFIGW*>(block.Get()),
                                         needed, &needed)) {
        return {};
    }
    return block;
}

std::wstring ReadDescription(SC_HANDLE service) {
    DWORD needed = 0;
    if (::QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &needed) ||
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return {};
    }
    // One byte more, zeroed: the text ends inside the block even if the manager cut it short.
    const DWORD bytes = needed + 1;
    UniqueHeapBlock block = HeapAllocZeroed(bytes);
    if (!block || !::QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION,
                                          static_cast<BYTE*>(block.Get()), bytes, &needed)) {
        return {};
    }
    const auto* d = static_cast<const SERVICE_DESCRIPTIONW*>(block.Get());
    return d->lpDescription != nullptr ? d->lpDescription : L"";
}

}  // namespace

std::wstring ReadServiceDll(const std::wstring& name) {
    // Service names reach 256 characters: the key path is built to its full length.
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + name + L"\\Parameters";
    // Units, not bytes: always at least one zero unit past what the value may fill.
    std::vector<wchar_t> buffer(kFirstDllBytes);
    DWORD bytes = kFirstDllBytes;
    DWORD type = REG_NONE;
    LONG rc =
        ::SHGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ServiceDll", &type, buffer.data(), &bytes);
    while (rc == ERROR_MORE_DATA) {
        bytes += kFirstDllBytes;
        buffer.assign(bytes, L'\0');
        rc = ::SHGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ServiceDll", &type, buffer.data(),
                           &bytes);
    }
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return {};
    }
    // The value fills at most half the buffer, so a value stored without terminator ends
    // at zeros too.
    return std::wstring(buffer.data(), ::wcsnlen(buffer.data(), buffer.size()));
}

bool CServiceEnumer::ReadService(SC_HANDLE manager, const wchar_t* name, ServiceInfo& info) const {
    UniqueServiceHandle service(
        m_openService(manager, name, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
    if (!service) {
        return false;
    }
    info.config = ReadConfig(service.Get());
    if (!info.config) {
        return false;
    }
    info.name = name;
    info.serviceDll = ReadServiceDll(info.name);
    info.description = ReadDescription(service.Get());
    return true;
}

bool CServiceEnumer::Enum(UniqueServiceHandle manager) {
    m_items.clear();
    if (!manager) {
        return false;
    }
    DWORD needed = 0;
    DWORD count = 0;
    if (::EnumServicesStatusW(manager.Get(), SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed,
                              &count, nullptr) ||
        ::GetLastError() != ERROR_MORE_DATA) {
        return false;
    }
    UniqueHeapBlock buffer = HeapAllocZeroed(needed);
    auto* services = static_cast<ENUM_SERVICE_STATUSW*>(buffer.Get());
    if (!buffer || !::EnumServicesStatusW(manager.Get(), SERVICE_WIN32, SERVICE_STATE_ALL, services,
                                          needed, &needed, &count, nullptr)) {
        return false;
    }
    m_items.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        ServiceInfo info;
        if (ReadService(manager.Get(), services[i].lpServiceName, info)) {
            m_items.push_back(std::move(info));
        }
    }
    return !m_items.empty();
}
