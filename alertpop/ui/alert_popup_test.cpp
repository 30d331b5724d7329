/*
 * Runs the real popup against a simulated driver port and a registry key per test, then checks the
 * decision, the commands the driver received and what the window shows. PopupRun hosts the popup
 * while the test thread finds its window, sends clicks, keys or timer messages, and waits for it
 * to end. Most waits poll for a state instead of sleeping, and timings are shortened or stretched
 * per test so that a slow machine doesn't change the order of events. Commands are read after
 * WaitEnd, when the popup can send no more.
 */
#include "alertpop/ui/alert_popup.h"

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "alertpop/channel/alert_wire.h"
#include "alertpop/ui/popup_runner.h"
#include "alertpop/ui/popup_test_util.h"
#include "alertpop/ui/resource.h"
#include "tests/rig/screenshot.h"
#include "vx/ui/app.h"
#include "vx/ui/controls.h"
#include "vx/win/scoped_handle.h"
#include "vx/win/u16.h"

namespace VX::AlertUi {
namespace {

using namespace VX::Channel;
using TestUtil::PopupRun;
using TestUtil::WaitUntil;
using TestUtil::WordAt;

constexpr char16_t kVirus[] = u"Trojan.Test.Sample";
constexpr char16_t kPath[] = u"C:\\users\\sample\\payload.exe";

// Quick hide and slide, a time-out no test waits for.
constexpr DetectionPopupTimings kQuick = {10, 30, 30000, 1000, 1};

// A command reduced to what most tests compare, so that a whole expected sequence fits in one
// EXPECT_EQ.
struct Sent {
    uint32_t code;
    uint32_t action;  // file actions only
};
bool operator==(const Sent& a, const Sent& b) {
    return a.code == b.code && a.action == b.action;
}
// GoogleTest finds this by argument lookup and prints it in failure messages instead of raw bytes.
void PrintTo(const Sent& s, std::ostream* os) {
    *os << "{code " << s.code << ", action " << s.action << "}";
}

// HKLM\Software\VexilTest\<test name>, the test's own options key.
class ScratchOptionsKey {
public:
    // Must be built while a test runs, since the key is named after the current test; a fixture
    // member meets this. Widening char by char is enough because test names are plain C++
    // identifiers.
    ScratchOptionsKey() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        name_.assign(name.begin(), name.end());
        EXPECT_EQ(
            ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\VexilTest\\" + name_).c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.Receive(), nullptr),
            ERROR_SUCCESS);
    }
    // The same key in the kernel's notation, where HKEY_LOCAL_MACHINE is \Registry\Machine;
    // SetKeyPath is given this form.
    std::wstring NativePath() const {
        return L"\\Registry\\Machine\\Software\\VexilTest\\" + name_;
    }
    void SetDword(const wchar_t* value, DWORD data) {
        ASSERT_EQ(::RegSetValueExW(key_.Get(), value, 0, REG_DWORD,
                                   reinterpret_cast<const BYTE*>(&data), sizeof(data)),
                  ERROR_SUCCESS);
    }
    // Builds a REG_MULTI_SZ: each string ends with a null and one more null ends the list. For
    // C:\keep that is 7 + 1 + 1 = 9 characters, 18 bytes.
    void SetExcluded(const std::vector<std::wstring>& paths) {
        std::wstring data;
        for (const auto& p : paths) {
            data += p;
            data += L'\0';
        }
        data += L'\0';
        ASSERT_EQ(::RegSetValueExW(key_.Get(), L"Excluded", 0, REG_MULTI_SZ,
                                   reinterpret_cast<const BYTE*>(data.data()),
                                   static_cast<DWORD>(data.size() * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

private:
    std::wstring name_;
    VX::Win::UniqueKey key_;
};

// The exclusion list a SetOptions command carries.
std::vector<std::wstring> ExclusionsOf(const std::vector<uint8_t>& command) {
    std::vector<std::wstring> paths;
    // The count of paths is at byte 72, their size in bytes at 76 and the text itself from 80.
    const uint32_t count = WordAt(command, 72);
    const uint32_t bytes = WordAt(command, 76);
    // A command shorter than its own size field claims yields an empty list, so the comparison in
    // the test fails instead of reading past the buffer.
    if (command.size() < 80 + bytes) {
        return paths;
    }
    std::wstring data(reinterpret_cast<const wchar_t*>(command.data() + 80), bytes / 2);
    // Stops at the count, so the null that closes the list isn't taken for an empty path. With two
    // paths, the loop ends right after the second one's terminator.
    for (size_t at = 0; paths.size() < count && at < data.size();) {
        size_t end = data.find(L'\0', at);
        if (end == std::wstring::npos) {
            // A last path without a terminator runs to the end of the data.
            end = data.size();
        }
        paths.push_back(data.substr(at, end - at));
        at = end + 1;
    }
    return paths;
}

class AlertPopupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { VX::UI::InitCommonControls(); }
    // Points the options at the scratch key before any popup runs, so that a Reload() in
    // TrustAlways reads the values the test wrote and not the machine's settings.
    void SetUp() override {
        ASSERT_TRUE(driver_.Start());
        ASSERT_TRUE(options_.SetKeyPath(key_.NativePath().c_str()));
    }
    // Tests that loop over several popups compare each round with that round's commands alone, so
    // they rely on Commands() handing out just what came since the previous call.
    std::vector<Sent> SentCommands() {
        std::vector<Sent> sent;
        for (const auto& c : driver_.Commands()) {
            // The action is the word at byte 20 of a file action. Other commands get 0, which is
            // why an options command is expected as {CodeSetOptions, 0}.
            sent.push_back({c.code, c.code == CodeFileAction ? WordAt(c.bytes, 20) : 0});
        }
        return sent;
    }

    ScratchOptionsKey key_;
    TestUtil::Driver driver_;
    CProtectionOptions options_;
};

// Clean and quarantine send a file action and leave the file untrusted; trusting once sends
// nothing, and trusting always sends the options instead of a file action.
TEST_F(AlertPopupTest, EachChoiceSendsItsCommandAndDecides) {
    struct Case {
        int radio;
        std::vector<Sent> commands;
        Decision decision;
    };
    const Case cases[] = {
        {IDC_CHOICE_CLEAN, {{CodeFileAction, ActionClean}}, DecisionNotTrusted},
        {IDC_CHOICE_QUARANTINE, {{CodeFileAction, ActionQuarantine}}, DecisionNotTrusted},
        {IDC_CHOICE_TRUST_ONCE, {}, DecisionTrusted},
        {IDC_CHOICE_TRUST_ALWAYS, {{CodeSetOptions, 0}}, DecisionTrusted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        PopupRun run(TestUtil::MakeRecord(kVirus, kPath), driver_.Port(), options_, kQuick);
        HWND popup = run.ShownWindow();
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(TestUtil::ItemText(popup, IDC_VIRUS_NAME), VX::Win::ToWide(kVirus));
        EXPECT_EQ(TestUtil::ItemText(popup, IDC_PATH), VX::Win::ToWide(kPath));

        ::SendMessageW(::GetDlgItem(popup, c.radio), BM_CLICK, 0, 0);
        // SendMessage returns after the popup has handled the click, so the radios are already
        // disabled. Should the popup be gone by now, GetDlgItem gives null and IsWindowEnabled is
        // false as well, so the short hide delay can't upset this check.
        for (int radio : {IDC_CHOICE_CLEAN, IDC_CHOICE_QUARANTINE, IDC_CHOICE_TRUST_ONCE,
                          IDC_CHOICE_TRUST_ALWAYS}) {
            EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(popup, radio))) << "radio " << radio;
        }
        ASSERT_TRUE(run.WaitEnd());
        EXPECT_EQ(run.Decision(), c.decision);
        EXPECT_EQ(SentCommands(), c.commands);
    }
}

TEST_F(AlertPopupTest, FileActionNamesTheDetectedFile) {
    PopupRun run(TestUtil::MakeRecord(kVirus, kPath), driver_.Port(), options_, kQuick);
    HWND popup = run.ShownWindow();
    ASSERT_NE(popup, nullptr);
    ::SendMessageW(::GetDlgItem(popup, IDC_CHOICE_CLEAN), BM_CLICK, 0, 0);
    ASSERT_TRUE(run.WaitEnd());
    auto commands = driver_.Commands();
    ASSERT_EQ(commands.size(), 1u);
    // The first record was moved into the popup, so an equal one is made here. The command has to
    // carry the raw path, not the display path shown in the window.
    const std::u16string raw = TestUtil::MakeRecord(kVirus, kPath)->rawPath;
    // Guards the read below: the path starts at byte 28 and takes two bytes per character.
    ASSERT_GE(commands[0].bytes.size(), 28 + raw.size() * 2);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(commands[0].bytes.data() + 28),
                             raw.size()),
              raw);
}

// Unlike a time-out, closing the popup doesn't quarantine: the file stays untrusted, but no file
// action goes out. Cancel, the close box, Escape and Enter all end it this way.
TEST_F(AlertPopupTest, EndingWithoutAChoiceSendsNothing) {
    struct Case {
        const char* how;
        void (*end)(HWND popup);
    };
    // The lambdas capture nothing, so they convert to the plain function pointer in Case.
    const Case cases[] = {
        {"Cancel command", [](HWND p) { ::PostMessageW(p, WM_COMMAND, IDCANCEL, 0); }},
        {"close box", [](HWND p) { ::PostMessageW(p, WM_CLOSE, 0, 0); }},
        {"Escape key",
         [](HWND p) { TestUtil::PressKey(::GetDlgItem(p, IDC_CHOICE_QUARANTINE), VK_ESCAPE); }},
        {"Enter key",
         [](HWND p) { TestUtil::PressKey(::GetDlgItem(p, IDC_CHOICE_QUARANTINE), VK_RETURN); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        PopupRun run(TestUtil::MakeRecord(kVirus, kPath), driver_.Port(), options_, kQuick);
        HWND popup = run.ShownWindow();
        ASSERT_NE(popup, nullptr);
        c.end(popup);
        ASSERT_TRUE(run.WaitEnd());
        EXPECT_EQ(run.Decision(), DecisionNotTrusted);
        EXPECT_EQ(SentCommands(), std::vector<Sent>{});
    }
}

TEST_F(AlertPopupTest, QuarantineIsPreselectedWhateverTheUserDid) {
    // A choice before the popup even slid in: the recommended choice shows checked all the
    // same, and the user's choice decides.
    // The slide-in waits for the test, not for a clock, so that a loaded machine cannot
    // reorder the steps.
    DetectionPopupTimings timings = kQuick;
    // Ten minutes, so the real timer can't fire during the test; the WM_TIMER posted below takes
    // its place.
    timings.showMs = 600000;
    // The click starts the hide delay at once, so it must be long enough for the preselection to
    // be seen before the popup ends.
    timings.hideMs = 5000;
    PopupRun run(TestUtil::MakeRecord(kVirus, kPath), driver_.Port(), options_, timings);
    HWND popup = run.Window();
    ASSERT_NE(popup, nullptr);
    // Not slid in yet: the modal loop may already have shown it, but below the screen.
    RECT rect{};
    ::GetWindowRect(popup, &rect);
    EXPECT_GE(rect.top, ::GetSystemMetrics(SM_CYSCREEN));
    ::SendMessageW(::GetDlgItem(popup, IDC_CHOICE_TRUST_ONCE), BM_CLICK, 0, 0);
    ::PostMessageW(popup, WM_TIMER, CAlertPopA::TimerShow, 0);
    // Also stops when the popup has ended, to avoid waiting in vain; the next check tells the two
    // outcomes apart.
    ASSERT_TRUE(WaitUntil([&] {
        return VX::UI::IsChecked(::GetDlgItem(popup, IDC_CHOICE_QUARANTINE)) || run.Done();
    }));
    EXPECT_FALSE(run.Done());
    EXPECT_FALSE(VX::UI::IsChecked(::GetDlgItem(popup, IDC_CHOICE_TRUST_ONCE)));
    ASSERT_TRUE(run.WaitEnd());
    // TimerShow checks the quarantine radio without a click notification, so the earlier choice
    // stands and nothing is sent.
    EXPECT_EQ(run.Decision(), DecisionTrusted);
    EXPECT_EQ(SentCommands(), std::vector<Sent>{});
}

TEST_F(AlertPopupTest, CountsDownInTheCornerAboveTheWorkArea) {
    DetectionPopupTimings timings = kQuick;
    // Slow enough for the polling below to catch each text before the next tick replaces it.
    timings.tickMs = 400;
    timings.slideStepMs = 10;  // the product's animation
    PopupRun run(TestUtil::MakeRecord(kVirus, kPath), driver_.Port(), options_, timings);
    HWND popup = run.Window();
    ASSERT_NE(popup, nullptr);

    // Read before the first tick, while the label is still empty.
    std::vector<std::wstring> shown{TestUtil::ItemText(popup, IDC_REMAINING)};
    // Records a text only when it differs from the last one, so the result is the sequence of
    // texts and not the number of polls.
    ASSERT_TRUE(WaitUntil([&] {
        std::wstring now = TestUtil::ItemText(popup, IDC_REMAINING);
        if (now != shown.back()) {
            shown.push_back(now);
        }
        return now == L"58";
    }));
    // 60 never appears, since the popup counts down before it writes the label.
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"", L"59", L"58"}));

    // Settled: flush right and just above the work area's bottom, both with a 5-pixel gap.
    // The slide-in moves at the product's pace, which a loaded machine may stretch past the
    // second tick: wait for it to arrive.
    RECT work = {};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    RECT rect = {};
    EXPECT_TRUE(WaitUntil([&] {
        ::GetWindowRect(popup, &rect);
        return rect.bottom == work.bottom - 5;
    })) << "bottom "
        << rect.bottom;
    EXPECT_TRUE(::IsWindowVisible(popup));
    // The right edge is measured from the full screen width, the bottom from the work area, which
    // leaves out the taskbar.
    EXPECT_EQ(rect.right, ::GetSystemMetrics(SM_CXSCREEN) - 5);
    EXPECT_EQ(rect.bottom, work.bottom - 5);
    EXPECT_TRUE(VX::TestRig::SaveScreenshot(L"detection_popup.bmp"));

    ::PostMessageW(popup, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.WaitEnd());
}

TEST_F(AlertPopupTest, TimeOutQuarantinesAfterTheCountdownReachesZero) {
    DetectionPopupTimings timings = kQuick;
    timings.tickMs = 10;
    // Windows timers may round 10 ms up to about 16, which still puts sixty ticks under one second
    // and leaves the countdown time to reach zero first.
    timings.timeoutMs = 1500;  // after sixty ticks
    const ULONGLONG start = ::GetTickCount64();
    PopupRun run(TestUtil::MakeRecord(kVirus, kPath), driver_.Port(), options_, timings);
    HWND popup = run.Window();
    ASSERT_NE(popup, nullptr);
    std::wstring last;
    // The result is ignored on purpose: the lambda is true only once the popup has ended, and the
    // Done() check below reports a wait that ran out.
    WaitUntil([&] {
        if (run.Done()) {
            return true;
        }
        std::wstring now = TestUtil::ItemText(popup, IDC_REMAINING);
        if (!now.empty()) {
            // The tick timer must stop at zero; if it ran on, the label would go negative during
            // the rest of the time-out.
            EXPECT_GE(std::stoi(now), 0);
            last = now;
        }
        return false;
    });
    ASSERT_TRUE(run.Done());
    // The time-out's length, then the hide delay and a quick slide-out; not the countdown's
    // sixty ticks. The upper bound leaves a loaded machine seconds, not a wrong time-out.
    const ULONGLONG took = ::GetTickCount64() - start;
    // The least possible is 10 + 1500 + 30 = 1540 ms, and the upper bound is 4500 ms.
    EXPECT_GE(took, timings.showMs + timings.timeoutMs + timings.hideMs);
    EXPECT_LE(took, timings.timeoutMs + 3000u);
    EXPECT_EQ(last, L"0");
    EXPECT_EQ(run.Decision(), DecisionNotTrusted);
    // Exactly one quarantine: the time-out only starts the hide timer, and Hide() sends the
    // action.
    EXPECT_EQ(SentCommands(), (std::vector<Sent>{{CodeFileAction, ActionQuarantine}}));
}

TEST_F(AlertPopupTest, AlwaysTrustSendsAllOptionsWithThePathAppendedEvenTwice) {
    key_.SetDword(L"ActiveDefenceLevel", 7);
    key_.SetExcluded({L"C:\\keep"});
    const std::wstring path = VX::Win::ToWide(kPath);
    // The new path goes after the stored ones. The first round expects two entries; the second
    // expects three, with the same path twice.
    std::vector<std::wstring> expected = {L"C:\\keep", path};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        PopupRun run(TestUtil::MakeRecord(kVirus, kPath), driver_.Port(), options_, kQuick);
        HWND popup = run.ShownWindow();
        ASSERT_NE(popup, nullptr);
        ::SendMessageW(::GetDlgItem(popup, IDC_CHOICE_TRUST_ALWAYS), BM_CLICK, 0, 0);
        ASSERT_TRUE(run.WaitEnd());
        EXPECT_EQ(run.Decision(), DecisionTrusted);

        auto commands = driver_.Commands();
        ASSERT_EQ(commands.size(), 1u);
        ASSERT_EQ(commands[0].code, CodeSetOptions);
        // Option words start at byte 16, four bytes each, so word 12 is at byte 64. The 7 was
        // written after the fixture had set the key path.
        EXPECT_EQ(WordAt(commands[0].bytes, 16 + 12 * 4), 7u) << "ActiveDefenceLevel";
        // The test never writes this value, so the 1 shows that defaults are sent along with the
        // stored options.
        EXPECT_EQ(WordAt(commands[0].bytes, 16), 1u) << "AntivirusProtection default";
        EXPECT_EQ(ExclusionsOf(commands[0].bytes), expected);
        // The driver keeps the list it was sent; the same file trusted again is listed twice.
        key_.SetExcluded(expected);
        expected.push_back(path);
    }
}

// Atomic because the handler runs on the popup's thread while the test polls from its own.
std::atomic<HWND> g_moreInfoPopup{nullptr};
std::atomic<DWORD> g_moreInfoThread{0};
LRESULT RecordMoreInfo(HWND popup) {
    g_moreInfoPopup = popup;
    g_moreInfoThread = ::GetCurrentThreadId();
    return 0;
}

TEST_F(AlertPopupTest, MoreInfoClickGoesToTheProgramsHandler) {
    SetMoreInfoHandler(&RecordMoreInfo);
    PopupRun run(TestUtil::MakeRecord(kVirus, kPath), driver_.Port(), options_, kQuick);
    HWND popup = run.ShownWindow();
    ASSERT_NE(popup, nullptr);
    TestUtil::Click(::GetDlgItem(popup, IDC_MORE_INFO), 3, 3);
    EXPECT_TRUE(WaitUntil([] { return g_moreInfoPopup.load() != nullptr; }));
    EXPECT_EQ(g_moreInfoPopup.load(), popup);
    EXPECT_EQ(g_moreInfoThread.load(), ::GetWindowThreadProcessId(popup, nullptr));
    EXPECT_FALSE(run.Done()) << "the popup waits on";

    // Without a handler the click does nothing.
    SetMoreInfoHandler(nullptr);
    // Cleared after the handler is removed, so anything but null at the end would mean that the
    // second click still reached it.
    g_moreInfoPopup = nullptr;
    TestUtil::Click(::GetDlgItem(popup, IDC_MORE_INFO), 3, 3);
    ::PostMessageW(popup, WM_CLOSE, 0, 0);
    ASSERT_TRUE(run.WaitEnd());
    // Checked once the popup has ended, when no late click can still be waiting in its queue.
    EXPECT_EQ(g_moreInfoPopup.load(), nullptr);
    EXPECT_EQ(SentCommands(), std::vector<Sent>{});
}

}  // namespace
}  // namespace VX::AlertUi
