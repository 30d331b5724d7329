// The detection popup with the product's timings: no choice for a minute quarantines.
#include "alertpop/ui/alert_popup.h"

#include <windows.h>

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
    TestUtil::WaitUntil(
        [&] {
            if (run.Done()) {
                return true;
            }
            if (std::wstring now = TestUtil::ItemText(popup, IDC_REMAINING); !now.empty()) {
                last = now;
            }
            return false;
        },
        90000);
    ASSERT_TRUE(run.Done());
    // Sixty seconds of countdown (timers never fire early) and half a second to go.
    EXPECT_GE(::GetTickCount64() - start, 60000u);
    EXPECT_EQ(last, L"0");
    EXPECT_EQ(run.Decision(), DecisionNotTrusted);
    auto commands = driver.Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].code, CodeFileAction);
    EXPECT_EQ(TestUtil::WordAt(commands[0].bytes, 20), ActionQuarantine);
}

}  // namespace
}  // namespace VX::AlertUi
