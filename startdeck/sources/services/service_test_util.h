#pragma once

// Services that tests and the benchmark create in the rig's prefix and remove again.

#include <windows.h>
#include <winsvc.h>

#include <string>
#include <utility>

namespace VX::ServiceTest {

struct ServiceSettings {
    explicit ServiceSettings(std::wstring serviceName,
                             DWORD serviceType = SERVICE_WIN32_OWN_PROCESS,
                             DWORD start = SERVICE_DEMAND_START)
        : name(std::move(serviceName)), type(serviceType), startType(start) {}

    std::wstring name;
    DWORD type = SERVICE_WIN32_OWN_PROCESS;
    DWORD startType = SERVICE_DEMAND_START;
    std::wstring imagePath;    // default: the do-nothing fixture service beside the test binary
    std::wstring displayName;  // default: the name
    std::wstring description;  // none when empty
};

// A name no earlier call of this process gave: `stem`, a dash and a counter.
std::wstring FreshName(const std::wstring& stem);

// Quoted path of the fixture service program.
std::wstring FixtureImagePath();

// Creates the service; removes it (stopping it first) when destroyed.
class TestService {
public:
    explicit TestService(const ServiceSettings& wanted);
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    bool Created() const noexcept { return m_created; }
    const std::wstring& Name() const noexcept { return m_name; }

    // Writes Parameters\ServiceDll with this type and these bytes, as they are.
    bool SetServiceDll(DWORD type, const void* data, DWORD bytes) const;
    bool SetServiceDll(const std::wstring& text) const;  // REG_SZ with terminator

    bool StartAndWaitRunning() const;
    bool StopAndWaitStopped() const;
    // The state, or 0 when the service cannot be queried (for instance gone).
    DWORD State() const;
    // The start type, or MAXDWORD when it cannot be read.
    DWORD StartType() const;
    bool Exists() const;

private:
    std::wstring m_name;
    bool m_created = false;
};

}  // namespace VX::ServiceTest
