// Clean and Change on services through the window, against the service manager of the rig's
// prefix, with the do-nothing fixture service as the running one.
#include <gtest/gtest.h>

#include <string>

#include "startdeck/sources/services/service_test_util.h"
#include "startdeck/ui/test/machine_window.h"

namespace {

using Security::Testing::MachineWindow;
using VX::ServiceTest::ServiceSettings;
using VX::ServiceTest::TestService;

// Three fixture services take different paths through the window's list 2. One goes from demand to
// automatic start and is then cleaned, one goes the other way and is kept, and one is running when
// Clean is pressed. Each action is checked in the row and in the service itself.
TEST(MachineServicesTest, ChangeSwitchesTheStartTypeAndCleanRemovesOnlyAStoppedService) {
    ServiceSettings manual(L"VxDemandSvc");
    manual.displayName = L"Vx Demand Service";
    ServiceSettings automatic(L"VxAutoSvc", SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START);
    automatic.displayName = L"Vx Auto Service";
    automatic.description = L"Says what it does";
    ServiceSettings running(L"VxRunningSvc");
    running.displayName = L"Vx Running Service";
    TestService demandService(manual), autoService(automatic), runningService(running);
    ASSERT_TRUE(demandService.Created() && autoService.Created() && runningService.Created());
    // Must be running before Clean is pressed below: a stopped service, like the demand one, is
    // removed.
    ASSERT_TRUE(runningService.StartAndWaitRunning());

    MachineWindow window;
    ASSERT_TRUE(window.Open());
    // Rows are looked up by display name, not service name. Column 1 reads Yes for automatic start
    // and No for demand start.
    EXPECT_EQ(window.Cell(2, L"Vx Demand Service", 1), L"No");
    EXPECT_EQ(window.Cell(2, L"Vx Auto Service", 1), L"Yes");
    EXPECT_EQ(window.Cell(2, L"Vx Auto Service", 2), L"Says what it does");

    window.Press(2, L"Vx Demand Service", IDC_BTN_CHANGE);
    EXPECT_EQ(window.Cell(2, L"Vx Demand Service", 1), L"Yes");
    EXPECT_EQ(demandService.StartType(), static_cast<DWORD>(SERVICE_AUTO_START));
    window.Press(2, L"Vx Auto Service", IDC_BTN_CHANGE);
    EXPECT_EQ(window.Cell(2, L"Vx Auto Service", 1), L"No");
    EXPECT_EQ(autoService.StartType(), static_cast<DWORD>(SERVICE_DEMAND_START));

    // A running service is not removed: its row stays.
    window.Press(2, L"Vx Running Service", IDC_BTN_CLEAN);
    EXPECT_EQ(window.Rows(2, L"Vx Running Service"), 1);
    EXPECT_TRUE(runningService.Exists());
    // Counted after the refused Clean, so the later rows - 1 measures the demand service's removal
    // alone.
    const int rows = VX::UI::ListRowCount(window.List(2));
    window.Press(2, L"Vx Demand Service", IDC_BTN_CLEAN);
    EXPECT_EQ(window.Rows(2, L"Vx Demand Service"), 0);
    EXPECT_FALSE(demandService.Exists());
    EXPECT_EQ(VX::UI::ListRowCount(window.List(2)), rows - 1);

    // A rescan shows the machine as the actions left it.
    ASSERT_TRUE(window.Rescan());
    // Still No after the rescan, so the change outlived the row that Change updated.
    EXPECT_EQ(window.Cell(2, L"Vx Auto Service", 1), L"No");
    EXPECT_EQ(window.Rows(2, L"Vx Demand Service"), 0);
    // The test started this service, so it stops it before runningService leaves scope.
    runningService.StopAndWaitStopped();
}

}  // namespace
