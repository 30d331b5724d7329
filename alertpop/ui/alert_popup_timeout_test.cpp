// The detection popup with the product's timings: no choice for a minute quarantines.
#include "alertpop/ui/alert_popup.h"

#include <windows.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "alertpop/channel/alert_wire.h"
#include "alertpop/ui/popup_runner.h"
#include "alertpop/ui/popup_test_util.h"
#include "alertpop/ui/resource.h"
#include "vx/ui/app.h"

namespace VX::AlertUi {
namespace {

using namespace VX::Channel;

TEST(AlertPopupTimeout, NoChoiceForAMinuteQuarantinesTheFile) {
    VX::UI::InitCommonControls();
    TestUtil::Driver driver;
    ASSERT_TRUE(driver.Start());
    CProtectionOptions options;
    ASSERT_TRUE(options.SetKeyPath(L"\\Registry\\Machine\\Software\\VexilTest\\Timeout"));

    const ULONGLONG start = ::GetTickCount64();
    TestUtil::PopupRun run(TestUtil::MakeRecord(u"Eicar-Test", u"C:\\users\\eicar.com"),
                           driver.Port(), options, DetectionPopupTimings{});
    HWND popup = run.Window();
    ASSERT_NE(popup, nullptr);
    std::wstring last;
    ULONGLONG zeroShown = 0;
    std::optional<PortSim::Command> quarantine;
    ULONGLONG quarantined = 0;
    TestUtil::WaitUntil(
        [&] {
            if (!quarantine && (quarantine = driver.Server().WaitCommand(0))) {
                quarantined = ::GetTickCount64();
            }
            if (run.Done()) {
                return true;
            }
            if (std::wstring now = TestUtil::ItemText(popup, IDC_REMAINING); !now.empty()) {
                if (now == L"0" && zeroShown == 0) {
                    zeroShown = ::GetTickCount64();
                }
                last = now;
            }
            return false;
        },
        90000);
    ASSERT_TRUE(run.Done());
    EXPECT_EQ(last, L"0");
    EXPECT_EQ(run.Decision(), DecisionNotTrusted);
    // Sent before the slide-out, so seen while the popup still ran.
    ASSERT_TRUE(quarantine);
    EXPECT_EQ(quarantine->code, CodeFileAction);
    EXPECT_EQ(TestUtil::WordAt(quarantine->bytes, 20), ActionQuarantine);
    EXPECT_TRUE(driver.Commands().empty());

    // Sixty one-second steps; the file goes to quarantine after the time-out and the
    // half-second hide delay, before the slide-out. Timers never fire early; the upper
    // bounds leave a loaded machine seconds of delay, not a wrong step, time-out or delay.
    ASSERT_NE(zeroShown, 0u);
    EXPECT_GE(zeroShown - start, 59500u);
    EXPECT_LE(zeroShown - start, 63000u);
    EXPECT_GE(quarantined - start, 60500u);
    EXPECT_LE(quarantined - start, 63500u);
}

}  // namespace
}  // namespace VX::AlertUi
