/*
 * Creates throwaway services for the tests, drives and inspects them, and removes them when the
 * object goes out of scope. Between calls only the name is kept: each method opens the service
 * anew with just the right it needs and closes it again, so no lingering handle holds up a
 * deletion. Starting and stopping are asynchronous, so both poll State until the wanted state is
 * reached or the wait gives up.
 */
#include "startdeck/sources/services/service_test_util.h"

#include <atomic>
#include <vector>

#include "tests/rig/test_rig.h"
#include "tests/rig/wait.h"
#include "vx/win/scoped_handle.h"

using VX::Win::UniqueKey;
using VX::Win::UniqueServiceHandle;

namespace VX::ServiceTest {
namespace {

UniqueServiceHandle OpenManager() {
    return UniqueServiceHandle(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

UniqueServiceHandle Open(const std::wstring& name, DWORD access) {
    // Closes on return; the service handle stays usable without it.
    UniqueServiceHandle manager = OpenManager();
    if (!manager) {
        return {};
    }
    return UniqueServiceHandle(::OpenServiceW(manager.Get(), name.c_str(), access));
}

std::wstring KeyPath(const std::wstring& name) {
    return L"SYSTEM\\CurrentControlSet\\Services\\" + name;
}

}  // namespace

std::wstring FreshName(const std::wstring& stem) {
    // Counts up from 1 across all stems, so "vx-a" may become "vx-a-1" and the next "vx-b-2".
    // Names are unique within one process only; atomic keeps that true across threads.
    static std::atomic<int> counter{0};
    return stem + L"-" + std::to_wstring(++counter);
}

std::wstring FixtureImagePath() {
    // Quoted so that a directory with spaces is not split into program and arguments. No separator
    // is added, so the directory has to end with one.
    return L"\"" + VX::TestRig::BinaryDirectory() + L"service_fixture.exe\"";
}

TestService::TestService(const ServiceSettings& wanted) : m_name(wanted.name) {
    UniqueServiceHandle manager = OpenManager();
    if (!manager) {
        return;
    }
    // An empty setting selects a default: the fixture program here, the key name for the display
    // name below.
    const std::wstring image = wanted.imagePath.empty() ? FixtureImagePath() : wanted.imagePath;
    const std::wstring display = wanted.displayName.empty() ? wanted.name : wanted.displayName;
    UniqueServiceHandle service(
        ::CreateServiceW(manager.Get(), wanted.name.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                         wanted.type, wanted.startType, SERVICE_ERROR_IGNORE, image.c_str(),
                         nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service) {
        return;
    }
    m_created = true;
    if (!wanted.description.empty()) {
        // A copy, because the structure takes a pointer to writable text.
        std::wstring text = wanted.description;
        SERVICE_DESCRIPTIONW description{text.data()};
        m_created = ::ChangeServiceConfig2W(service.Get(), SERVICE_CONFIG_DESCRIPTION,
                                            &description) != FALSE;
    }
}

TestService::~TestService() {
    // Nothing was created under this name, so a service or key that already had it is left alone.
    if (!m_created) {
        return;
    }
    // Stop first: a running service that is deleted stays until it ends.
    StopAndWaitStopped();
    {
        // The inner scope closes the handle before the registry key is removed, as the deletion
        // completes only after the last handle is closed.
        UniqueServiceHandle service = Open(m_name, DELETE);
        if (service) {
            ::DeleteService(service.Get());
        }
    }
    // What the service manager may leave behind (the Parameters key).
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, KeyPath(m_name).c_str());
}

// Creates the Parameters key if needed and stores the data untouched, so tests can write other
// types or text without a terminator. The size is in bytes.
bool TestService::SetServiceDll(DWORD type, const void* data, DWORD bytes) const {
    UniqueKey key;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (KeyPath(m_name) + L"\\Parameters").c_str(), 0,
                          nullptr, 0, KEY_SET_VALUE, nullptr, key.Receive(),
                          nullptr) != ERROR_SUCCESS) {
        return false;
    }
    return ::RegSetValueExW(key.Get(), L"ServiceDll", 0, type, static_cast<const BYTE*>(data),
                            bytes) == ERROR_SUCCESS;
}

bool TestService::SetServiceDll(const std::wstring& text) const {
    // The terminator is counted: 28 characters become 29 units, or 58 bytes.
    return SetServiceDll(REG_SZ, text.c_str(),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

bool TestService::StartAndWaitRunning() const {
    UniqueServiceHandle service = Open(m_name, SERVICE_START | SERVICE_QUERY_STATUS);
    if (!service || !::StartServiceW(service.Get(), 0, nullptr)) {
        return false;
    }
    // StartServiceW returns while the service may still be starting, so its success alone does not
    // mean running.
    return VX::TestRig::Eventually([&] { return State() == SERVICE_RUNNING; });
}

bool TestService::StopAndWaitStopped() const {
    const DWORD state = State();
    // A state of 0 means the query failed, for instance because the service is gone; that returns
    // false without waiting.
    if (state == 0 || state == SERVICE_STOPPED) {
        return state == SERVICE_STOPPED;
    }
    UniqueServiceHandle service = Open(m_name, SERVICE_STOP);
    SERVICE_STATUS status{};
    if (service) {
        ::ControlService(service.Get(), SERVICE_CONTROL_STOP, &status);
    }
    // The state decides, not the result of the stop request, so a service that was already
    // stopping also counts.
    return VX::TestRig::Eventually([&] { return State() == SERVICE_STOPPED; });
}

DWORD TestService::State() const {
    UniqueServiceHandle service = Open(m_name, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    if (!service || !::QueryServiceStatus(service.Get(), &status)) {
        // No real state has the value 0, so it can stand for failure.
        return 0;
    }
    return status.dwCurrentState;
}

DWORD TestService::StartType() const {
    UniqueServiceHandle service = Open(m_name, SERVICE_QUERY_CONFIG);
    DWORD needed = 0;
    if (!service) {
        // 0 would not do as the failure value here, since it is SERVICE_BOOT_START.
        return MAXDWORD;
    }
    ::QueryServiceConfigW(service.Get(), nullptr, 0, &needed);
    // The first query fails by design and only reports the size. If it reported none, the block is
    // empty and the check below returns before using it.
    std::vector<BYTE> block(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(block.data());
    if (needed == 0 || !::QueryServiceConfigW(service.Get(), config, needed, &needed)) {
        return MAXDWORD;
    }
    return config->dwStartType;
}

bool TestService::Exists() const {
    return static_cast<bool>(Open(m_name, SERVICE_QUERY_STATUS));
}

}  // namespace VX::ServiceTest
