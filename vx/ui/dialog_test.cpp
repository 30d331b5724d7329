/*
 * Runs real dialogs from test templates and compares what their handlers logged, in order, with
 * what Windows should cause. Recorder overrides the handlers of Dialog to append a line to its
 * log. A modal dialog blocks its caller, so a test hands over a script that a timer runs inside
 * the modal loop; the script has to end the dialog or set off something that does. The modeless
 * test needs no script and pumps messages itself.
 */
#include "vx/ui/dialog.h"

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vx/ui/app.h"
#include "vx/ui/test/dialog_test_ids.h"

namespace VX::UI {
namespace {

using Log = std::vector<std::string>;

// Its ticks are kept out of the log, so a test's own timers need other ids.
constexpr UINT_PTR kScriptTimer = 99;
constexpr UINT kUserMessage = WM_USER + 5;
constexpr UINT kEndMessage = WM_USER + 6;  // ends the dialog with IDOK

// Logs every handler call; `script` runs once on the dialog's thread shortly after
// initialisation (from a timer of its own, which is not logged).
class Recorder : public Dialog {
public:
    explicit Recorder(UINT templateId = IDD_VX_UI_TEST) : Dialog(templateId) {}

    std::function<void(Recorder&)> script;
    std::function<void(Recorder&, UINT_PTR)> onTimer;
    LRESULT notifyResult = 0;
    Log log;

protected:
    BOOL OnInitDialog() override {
        // Logs "init unbound" if the window handle or its controls cannot be reached yet when
        // initialisation runs, which makes every expected log fail.
        log.push_back(Hwnd() != nullptr && Item(IDC_VX_UI_GO) != nullptr ? "init" : "init unbound");
        if (script) {
            SetTimer(kScriptTimer, 1);
        }
        return TRUE;
    }
    // Focus and drawing chatter of the controls is left out of the log.
    bool OnCommand(WORD id, WORD code, HWND control) override {
        if (id == IDC_VX_UI_EDIT) {
            return false;
        }
        // The OK button gives "command 1/0": IDOK is 1 and BN_CLICKED is 0. " foreign" is added
        // when the handle passed is not that of the control with this id.
        log.push_back("command " + std::to_string(id) + "/" + std::to_string(code) +
                      (control == Item(id) ? "" : " foreign"));
        // Not handled here, so the command goes on to OnOK or OnCancel, which log after it.
        return false;
    }
    void OnOK() override {
        log.push_back("ok");
        // The base version ends the dialog; without this call the modal loop would go on.
        Dialog::OnOK();
    }
    void OnCancel() override {
        log.push_back("cancel");
        Dialog::OnCancel();
    }
    bool OnNotify(NMHDR* header, LRESULT* result) override {
        // How often custom draw is asked for depends on painting, so logging it would make the log
        // unpredictable.
        if (header->code == NM_CUSTOMDRAW) {
            return false;
        }
        // The code is unsigned in NMHDR; the cast makes NM_CLICK read as -2 instead of a huge
        // number.
        log.push_back("notify " + std::to_string(header->idFrom) + "/" +
                      std::to_string(static_cast<int>(header->code)));
        // Only a click is answered with notifyResult; other codes are logged but left unhandled,
        // so a test can compare both outcomes.
        if (header->code != NM_CLICK) {
            return false;
        }
        *result = notifyResult;
        return true;
    }
    void OnTimer(UINT_PTR id) override {
        if (id == kScriptTimer) {
            // Killed before the script runs, as the timer would otherwise fire again and repeat
            // it.
            KillTimer(kScriptTimer);
            script(*this);
            return;
        }
        log.push_back("timer " + std::to_string(id));
        if (onTimer) {
            onTimer(*this, id);
        }
    }
    void OnSize(UINT, int cx, int cy) override {
        log.push_back("size " + std::to_string(cx) + "x" + std::to_string(cy));
    }
    void OnDestroy() override { log.push_back("destroy"); }
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        // System messages are declined before the log, leaving only the tests' own messages to be
        // recorded.
        if (message < WM_USER) {
            return false;
        }
        log.push_back("user " + std::to_string(message - WM_USER));
        if (message == kEndMessage) {
            // Comes after the log entry, so "user 6" stands before "destroy".
            EndDialog(IDOK);
        }
        *result = static_cast<LRESULT>(wParam + lParam);
        return true;
    }
};

class DialogTest : public ::testing::Test {
protected:
    // Windows can create a dialog only if the classes of its controls are registered, so this runs
    // once before the first test.
    static void SetUpTestSuite() { ASSERT_TRUE(InitCommonControls()); }
};

// Pumps this thread's messages until `done` or about five seconds.
void PumpUntil(const std::function<bool()>& done) {
    // Each round waits at most 1 ms, so 5000 rounds give the limit. Running out of time is not
    // reported; the caller's checks have to show it.
    for (int i = 0; i < 5000 && !done(); ++i) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
}

TEST_F(DialogTest, ModalDialogEndsTheWayWindowsEndsIt) {
    // One way to close the dialog, with the value DoModal must return and the complete log it must
    // leave.
    struct Case {
        const char* what;
        std::function<void(Recorder&)> act;
        INT_PTR result;
        Log log;
    };
    const Case cases[] = {
        {"OK button",
         [](Recorder& d) { ::SendMessageW(d.Item(IDOK), BM_CLICK, 0, 0); },
         IDOK,
         {"init", "command 1/0", "ok", "destroy"}},
        {"Cancel button",
         [](Recorder& d) { ::SendMessageW(d.Item(IDCANCEL), BM_CLICK, 0, 0); },
         IDCANCEL,
         {"init", "command 2/0", "cancel", "destroy"}},
        {"Escape key",
         [](Recorder& d) { ::PostMessageW(d.Item(IDC_VX_UI_EDIT), WM_KEYDOWN, VK_ESCAPE, 0); },
         IDCANCEL,
         {"init", "command 2/0", "cancel", "destroy"}},
        {"close box",
         [](Recorder& d) { ::PostMessageW(d.Hwnd(), WM_CLOSE, 0, 0); },
         IDCANCEL,
         {"init", "command 2/0", "cancel", "destroy"}},
        {"other button, then EndDialog",
         [](Recorder& d) {
             ::SendMessageW(d.Item(IDC_VX_UI_GO), BM_CLICK, 0, 0);
             // Ends the dialog directly, so neither "ok" nor "cancel" is logged and the result can
             // be a number that is no button's id.
             d.EndDialog(42);
         },
         42,
         {"init", "command 1001/0", "destroy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dialog for each case, so that no log entries carry over.
        Recorder dialog;
        dialog.script = c.act;
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.log, c.log);
        EXPECT_EQ(dialog.Hwnd(), nullptr);
    }
}

TEST_F(DialogTest, MessagesAndNotificationsAnswerThroughTheirResult) {
    Recorder dialog;
    dialog.notifyResult = 7;
    LRESULT userAnswer = 0, clickAnswer = 0, otherAnswer = 0;
    dialog.script = [&](Recorder& d) {
        // OnMessage answers with the sum of both parameters, 40 + 2 = 42, which shows that they
        // arrive and that the result gets back to the sender.
        userAnswer = ::SendMessageW(d.Hwnd(), kUserMessage, 40, 2);
        NMHDR click = {d.Item(IDC_VX_UI_LINK), IDC_VX_UI_LINK, static_cast<UINT>(NM_CLICK)};
        clickAnswer =
            ::SendMessageW(d.Hwnd(), WM_NOTIFY, IDC_VX_UI_LINK, reinterpret_cast<LPARAM>(&click));
        // OnNotify leaves this code unhandled, so the sender must get 0 and not the 7 set for
        // clicks.
        NMHDR other = {d.Item(IDC_VX_UI_LINK), IDC_VX_UI_LINK, static_cast<UINT>(NM_RCLICK)};
        otherAnswer =
            ::SendMessageW(d.Hwnd(), WM_NOTIFY, IDC_VX_UI_LINK, reinterpret_cast<LPARAM>(&other));
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(userAnswer, 42);
    EXPECT_EQ(clickAnswer, 7);
    EXPECT_EQ(otherAnswer, 0);
    EXPECT_EQ(dialog.log,
              (Log{"init", "user 5", "notify 1003/" + std::to_string(static_cast<int>(NM_CLICK)),
                   "notify 1003/" + std::to_string(static_cast<int>(NM_RCLICK)), "destroy"}));
}

TEST_F(DialogTest, ClickOnTheLinkControlArrivesAsNotification) {
    Recorder dialog;
    dialog.script = [](Recorder& d) {
        ::ShowWindow(d.Hwnd(), SW_SHOW);
        // Posted messages keep their order, so the button goes down, then up, and only then does
        // the dialog end.
        HWND link = d.Item(IDC_VX_UI_LINK);
        ::PostMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
        ::PostMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
        ::PostMessageW(d.Hwnd(), kEndMessage, 0, 0);  // handled after the click
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.log, (Log{"init", "notify 1003/" + std::to_string(static_cast<int>(NM_CLICK)),
                               "user 6", "destroy"}));
}

TEST_F(DialogTest, TimersFireUntilKilledAndCanEndTheModalLoop) {
    Recorder dialog;
    int ticks = 0;
    dialog.script = [](Recorder& d) { ASSERT_TRUE(d.SetTimer(2, 5)); };
    dialog.onTimer = [&](Recorder& d, UINT_PTR) {
        // The third tick stops the timer and ends the loop with 3, so exactly three "timer 2"
        // entries are expected.
        if (++ticks == 3) {
            d.KillTimer(2);
            d.EndDialog(3);
        }
    };
    EXPECT_EQ(dialog.DoModal(), 3);
    EXPECT_EQ(dialog.log, (Log{"init", "timer 2", "timer 2", "timer 2", "destroy"}));
    // DoModal has returned and the window is gone.
    EXPECT_FALSE(dialog.SetTimer(2, 5)) << "no window, no timer";
}

TEST_F(DialogTest, ModelessDialogLivesUntilEndedOrDestroyed) {
    Recorder dialog(IDD_VX_UI_SIZABLE);
    ASSERT_TRUE(dialog.CreateModeless());
    HWND hwnd = dialog.Hwnd();
    ASSERT_TRUE(::IsWindow(hwnd));
    EXPECT_FALSE(dialog.IsModal());

    // Grown from client to window size, so that the move yields a client area of 300 by 200, the
    // size OnSize is expected to log.
    RECT frame = {0, 0, 300, 200};
    ::AdjustWindowRectEx(&frame, ::GetWindowLongW(hwnd, GWL_STYLE), FALSE,
                         ::GetWindowLongW(hwnd, GWL_EXSTYLE));
    ::MoveWindow(hwnd, 10, 10, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    EXPECT_EQ(::SendMessageW(hwnd, kUserMessage, 1, 2), 3);
    dialog.SetItemText(IDC_VX_UI_GO, L"Gone");
    // The limit of 3 characters cuts "Gone" to "Gon".
    EXPECT_EQ(dialog.ItemText(IDC_VX_UI_GO, 3), L"Gon");

    ASSERT_TRUE(dialog.SetTimer(4, 1));
    // The log already holds "init", so back() has an entry to read.
    PumpUntil([&] { return dialog.log.back() == "timer 4"; });
    dialog.EndDialog(5);
    // A modeless dialog is destroyed within EndDialog, with no further pumping, and its result
    // stays readable afterwards.
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(dialog.Hwnd(), nullptr);
    EXPECT_EQ(dialog.Result(), 5);
    EXPECT_EQ(dialog.log, (Log{"init", "size 300x200", "user 5", "timer 4", "destroy"}));

    // An object that goes while its window is open takes the window along, silently.
    {
        // The base destructor runs when the Recorder part is already gone, so none of the
        // overrides here can be called from it.
        Recorder second(IDD_VX_UI_SIZABLE);
        ASSERT_TRUE(second.CreateModeless());
        hwnd = second.Hwnd();
    }
    EXPECT_FALSE(::IsWindow(hwnd));
}

TEST_F(DialogTest, MissingTemplateFails) {
    Recorder dialog(4242);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_FALSE(dialog.CreateModeless());
    // No window was created, so no handler may have run.
    EXPECT_TRUE(dialog.log.empty());
}

}  // namespace
}  // namespace VX::UI
