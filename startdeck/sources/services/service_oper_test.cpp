/*
 * Runs EnableService and RemoveService against real services and checks both the stored result and
 * the thread's last error. TestService creates each service, reads its state back independently of
 * the code under test and cleans up afterwards. One test joins the switch to CServiceEnumer, to
 * show that a change reaches the next listing.
 */
#include "startdeck/sources/services/service_oper.h"

#include <gtest/gtest.h>

#include <string>

#include "startdeck/sources/services/service_enumer.h"
#include "startdeck/sources/services/service_test_util.h"

using VX::ServiceTest::FreshName;
using VX::ServiceTest::ServiceSettings;
using VX::ServiceTest::TestService;

namespace {

TEST(ServiceOper, EnableWritesAutomaticAndDisableOnDemand) {
    struct Case {
        DWORD type;
        DWORD before;
        bool enable;
        DWORD after;
    };
    // Covers both directions from different starting types, including a switch to automatic that
    // changes nothing and must still succeed.
    const Case cases[] = {
        {SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, false, SERVICE_DEMAND_START},
        {SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, true, SERVICE_AUTO_START},
        {SERVICE_WIN32_OWN_PROCESS, SERVICE_DISABLED, true, SERVICE_AUTO_START},
        {SERVICE_WIN32_OWN_PROCESS, SERVICE_DISABLED, false, SERVICE_DEMAND_START},
        {SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, true, SERVICE_AUTO_START},
        {SERVICE_WIN32_SHARE_PROCESS, SERVICE_DEMAND_START, true, SERVICE_AUTO_START},
        // Boot and system start exist for drivers only; the earlier type never comes back.
        {SERVICE_KERNEL_DRIVER, SERVICE_BOOT_START, true, SERVICE_AUTO_START},
        {SERVICE_KERNEL_DRIVER, SERVICE_SYSTEM_START, true, SERVICE_AUTO_START},
        {SERVICE_KERNEL_DRIVER, SERVICE_BOOT_START, false, SERVICE_DEMAND_START},
    };
    for (const Case& c : cases) {
        ServiceSettings wanted{FreshName(L"vx-start"), c.type, c.before};
        // A driver gets a driver-style image path; the other types use the fixture program.
        if (c.type & SERVICE_DRIVER) {
            wanted.imagePath = L"system32\\drivers\\vxfake.sys";
        }
        TestService service(wanted);
        SCOPED_TRACE(service.Name());
        ASSERT_TRUE(service.Created());
        // Checks the starting point, so that the later match is known to come from EnableService.
        ASSERT_EQ(service.StartType(), c.before);
        ::SetLastError(ERROR_GEN_FAILURE);
        EXPECT_TRUE(EnableService(service.Name(), c.enable));
        // The error planted before the call must be gone: success also overwrites the last error.
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(service.StartType(), c.after);
    }
}

// The path is boot, then demand, then automatic. Nothing remembers the boot start, so disabling
// and enabling again is not a round trip.
TEST(ServiceOper, ABootServiceDisabledAndEnabledAgainEndsAtAutomatic) {
    ServiceSettings wanted{FreshName(L"vx-boot"), SERVICE_KERNEL_DRIVER, SERVICE_BOOT_START};
    wanted.imagePath = L"system32\\drivers\\vxfake.sys";
    TestService driver(wanted);
    ASSERT_TRUE(driver.Created());
    ASSERT_TRUE(EnableService(driver.Name(), false));
    ASSERT_TRUE(EnableService(driver.Name(), true));
    EXPECT_EQ(driver.StartType(), static_cast<DWORD>(SERVICE_AUTO_START));
}

TEST(ServiceOper, ADisabledServiceIsListedAsDisabledByTheNextEnumeration) {
    TestService service(
        ServiceSettings{FreshName(L"vx-toggle"), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START});
    ASSERT_TRUE(service.Created());
    // The service begins as automatic, so each of the three steps really changes the type.
    for (bool enable : {false, true, false}) {
        ASSERT_TRUE(EnableService(service.Name(), enable));
        // A new enumerator each round, so the entry cannot come from an earlier listing.
        CServiceEnumer enumer;
        ASSERT_TRUE(enumer.Enum(VX::Win::UniqueServiceHandle(
            ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE))));
        bool found = false;
        for (const ServiceInfo& info : enumer.Items()) {
            if (info.name == service.Name()) {
                found = true;
                EXPECT_EQ(info.IsEnabled(), enable);
            }
        }
        // Without this, a service missing from the list would skip the comparison and pass.
        EXPECT_TRUE(found);
    }
}

TEST(ServiceOper, RemovesAStoppedServiceButNotARunningOne) {
    TestService service(ServiceSettings{FreshName(L"vx-remove")});
    ASSERT_TRUE(service.Created());
    ASSERT_TRUE(service.StartAndWaitRunning());

    // Refused by the state check before any deletion is tried, so the service goes on running.
    EXPECT_FALSE(RemoveService(service.Name()));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
    EXPECT_EQ(service.State(), static_cast<DWORD>(SERVICE_RUNNING));

    ASSERT_TRUE(service.StopAndWaitStopped());
    EXPECT_TRUE(RemoveService(service.Name()));
    // The service can vanish at once because TestService holds no open handle to it between calls.
    EXPECT_FALSE(service.Exists());
}

TEST(ServiceOper, AMissingServiceFailsAtTheOpen) {
    // Only the name is made, no service. The open fails, and its error must survive the closing of
    // the manager handle.
    const std::wstring missing = FreshName(L"vx-missing");
    EXPECT_FALSE(EnableService(missing, true));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_FALSE(RemoveService(missing));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST(ServiceOper, WorksOnA250CharacterName) {
    std::wstring name = FreshName(L"vx-long");
    // Fills the name up to 250 characters, close to the 256 a service name may have.
    name.append(250 - name.size(), L'n');
    TestService service(ServiceSettings{name});
    ASSERT_TRUE(service.Created());
    EXPECT_TRUE(EnableService(name, true));
    EXPECT_EQ(service.StartType(), static_cast<DWORD>(SERVICE_AUTO_START));
    // Afterwards the TestService destructor finds no service to stop or delete and only clears
    // what is left of the registry key.
    EXPECT_TRUE(RemoveService(name));
    EXPECT_FALSE(service.Exists());
}

}  // namespace
