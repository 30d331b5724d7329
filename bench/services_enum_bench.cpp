// Enumeration of the services of the local manager with CServiceEnumer, with 300 services of
// our own added (own-process with descriptions, shared-host with ServiceDll values, some longer
// than the first read offers), against the bare calls that enumeration makes, with their
// buffers kept between services, in the same run. Rounds alternate between the two so that
// load on the machine falls on both alike, each going first in every other round. Creates the
// services, so it runs only in the rig's disposable prefix (cmake/wine-run.sh).
#include <windows.h>
#include <shlwapi.h>
#include <winsvc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "startdeck/sources/services/service_enumer.h"
#include "startdeck/sources/services/service_test_util.h"
#include "tests/rig/test_rig.h"
#include "vx/win/scoped_handle.h"
#include "bench/bench_stats.h"

namespace {

using VX::ServiceTest::FreshName;
using VX::ServiceTest::ServiceSettings;
using VX::ServiceTest::TestService;
using VX::Win::UniqueServiceHandle;

using VX::Bench::Clock;
using VX::Bench::Median;
using VX::Bench::Ms;

UniqueServiceHandle OpenForEnumeration() {
    return UniqueServiceHandle(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
}

// The platform calls of one enumeration, in the same order, on buffers that grow only.
// Returns how many services had a readable configuration.
size_t BareCalls(std::vector<BYTE>& list, std::vector<BYTE>& config, std::vector<BYTE>& text,
                 std::vector<wchar_t>& dll) {
    UniqueServiceHandle manager = OpenForEnumeration();
    DWORD needed = 0;
    DWORD count = 0;
    ::EnumServicesStatusW(manager.Get(), SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed,
                          &count, nullptr);
    list.resize(std::max<size_t>(list.size(), needed));
    auto* services = reinterpret_cast<ENUM_SERVICE_STATUSW*>(list.data());
    if (!::EnumServicesStatusW(manager.Get(), SERVICE_WIN32, SERVICE_STATE_ALL, services,
                               static_cast<DWORD>(list.size()), &needed, &count, nullptr)) {
        return 0;
    }
    size_t read = 0;
    for (DWORD i = 0; i < count; ++i) {
        UniqueServiceHandle service(::OpenServiceW(manager.Get(), services[i].lpServiceName,
                                                   SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
        ::QueryServiceConfigW(service.Get(), nullptr, 0, &needed);
        config.resize(std::max<size_t>(config.size(), needed));
        read += ::QueryServiceConfigW(service.Get(),
                                      reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data()),
                                      needed, &needed) != FALSE;

        const std::wstring key = std::wstring(L"SYSTEM\\CurrentControlSet\\Services\\") +
                                 services[i].lpServiceName + L"\\Parameters";
        DWORD type = 0;
        DWORD bytes = 260;
        if (::SHGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ServiceDll", &type, dll.data(),
                          &bytes) == ERROR_MORE_DATA) {
            bytes += 260;
            dll.resize(std::max<size_t>(dll.size(), bytes));
            ::SHGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"ServiceDll", &type, dll.data(),
                          &bytes);
        }

        ::QueryServiceConfig2W(service.Get(), SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &needed);
        text.resize(std::max<size_t>(text.size(), needed + 1));
        ::QueryServiceConfig2W(service.Get(), SERVICE_CONFIG_DESCRIPTION, text.data(), needed + 1,
                               &needed);
    }
    return read;
}

int Run(int services, int rounds) {
    std::vector<std::unique_ptr<TestService>> made;
    for (int i = 0; i < services; ++i) {
        const bool shared = i % 3 == 0;
        ServiceSettings wanted(FreshName(L"vx-bench"),
                               shared ? SERVICE_WIN32_SHARE_PROCESS : SERVICE_WIN32_OWN_PROCESS,
                               i % 2 ? SERVICE_AUTO_START : SERVICE_DEMAND_START);
        if (shared) {
            wanted.imagePath = L"%SystemRoot%\\system32\\svchost.exe -k netsvcs";
        } else {
            wanted.description = L"Benchmark service number " + std::to_wstring(i);
        }
        made.push_back(std::make_unique<TestService>(wanted));
        if (!made.back()->Created()) {
            std::printf("could not create service %d\n", i);
            return 1;
        }
        // Every other DLL value is longer than the first read offers.
        if (shared && !made.back()->SetServiceDll(L"C:\\windows\\system32\\" +
                                                  std::wstring(i % 2 ? 150 : 10, L'x') + L".dll")) {
            std::printf("could not write the DLL value of service %d\n", i);
            return 1;
        }
    }

    std::vector<BYTE> list, config, text;
    std::vector<wchar_t> dll(260);
    size_t bareCount = BareCalls(list, config, text, dll);
    size_t listed = 0;
    {
        CServiceEnumer warm;
        warm.Enum(OpenForEnumeration());
        listed = warm.GetCount();
    }
    std::vector<double> bare, enumer;
    for (int r = 0; r < rounds; ++r) {
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            if ((r + turn) % 2 == 0) {
                bareCount = BareCalls(list, config, text, dll);
                bare.push_back(Ms(Clock::now() - start));
            } else {
                CServiceEnumer e;
                e.Enum(OpenForEnumeration());
                enumer.push_back(Ms(Clock::now() - start));
                listed = e.GetCount();
            }
        }
    }
    const double bareMs = Median(bare);
    const double enumMs = Median(enumer);
    std::printf("services listed: %zu (bare calls read %zu; %d of them ours)\n", listed, bareCount,
                services);
    std::printf("bare platform calls:       %8.2f ms (median of %d)\n", bareMs, rounds);
    std::printf("CServiceEnumer::Enum:      %8.2f ms (median of %d)\n", enumMs, rounds);
    std::printf("ratio enumeration / bare:  %8.2f (goal <= 1.3)\n", enumMs / bareMs);
    return listed == bareCount && listed >= static_cast<size_t>(services) ? 0 : 1;
}

}  // namespace

// Optional arguments: services to create (default 300), rounds (default 5).
int main(int argc, char** argv) {
    const std::wstring why = VX::TestRig::WhyNotInRig();
    if (!why.empty()) {
        std::fprintf(stderr, "refusing to run: %ls\n", why.c_str());
        return 2;
    }
    const int services = argc > 1 ? std::atoi(argv[1]) : 300;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    return Run(services > 0 ? services : 300, rounds > 0 ? rounds : 5);
}
