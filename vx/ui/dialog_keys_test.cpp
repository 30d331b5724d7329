/*
 * Checks that a key filter installed through DialogKeys sees a dialog's keys before the focused
 * control does, and that it stays out of a message box. The test rig presses the keys, the filter
 * notes them in `seen`, and a subclass on the edit control notes in g_reached those that get past
 * it. Served pumps the messages in between, so the two lists are compared only after it returns.
 */
#include "vx/ui/dialog_keys.h"

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/rig/input.h"
#include "tests/rig/wait.h"
#include "vx/ui/dialog.h"
#include "vx/ui/test/dialog_test_ids.h"

namespace VX::UI {
namespace {

// Serves this thread's windows as a dialog's loop does (IsDialogMessage) until `condition`.
template <typename F>
bool Served(F condition) {
    return VX::TestRig::Eventually([&] {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!::IsDialogMessageW(::GetAncestor(msg.hwnd, GA_ROOT), &msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        return condition();
    });
}

std::vector<UINT> g_reached;  // WM_KEYDOWN keys that reached the edit control

LRESULT CALLBACK RecordKeys(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                            DWORD_PTR) {
    if (message == WM_KEYDOWN) {
        g_reached.push_back(static_cast<UINT>(wParam));
    }
    return ::DefSubclassProc(hwnd, message, wParam, lParam);
}

TEST(DialogKeys, TakesItsKeysBeforeTheFocusedControlAndNoneOfAMessageBoxsKeys) {
    Dialog dialog(IDD_VX_UI_TEST);
    ASSERT_TRUE(dialog.CreateModeless());
    ::ShowWindow(dialog.Hwnd(), SW_SHOW);
    HWND edit = dialog.Item(IDC_VX_UI_EDIT);
    ASSERT_TRUE(::SetWindowSubclass(edit, &RecordKeys, 1, 0));
    g_reached.clear();

    std::vector<UINT> seen;
    DialogKeys keys;
    ASSERT_TRUE(keys.Install(dialog.Hwnd(), [&](UINT key) {
        seen.push_back(key);
        return key == VK_F5;
    }));
    // This filter would take every key pressed below if its install succeeded.
    DialogKeys second;
    EXPECT_FALSE(second.Install(dialog.Hwnd(), [](UINT) { return true; })) << "one per thread";

    ASSERT_TRUE(VX::TestRig::FocusControl(dialog.Hwnd(), edit));
    for (WORD key : {WORD('A'), WORD(VK_F5), WORD(VK_F6)}) {
        VX::TestRig::PressKey(key);
    }
    // F6 is pressed last, so once two keys have arrived F5 has already been through the filter.
    ASSERT_TRUE(Served([&] { return g_reached.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<UINT>{'A', VK_F5, VK_F6}));
    EXPECT_EQ(g_reached, (std::vector<UINT>{'A', VK_F6})) << "F5 was taken";

    // A message box the dialog shows has its own keys.
    std::thread answer([] {
        // MessageBoxW keeps the test's thread in its own loop, so the keys have to come from
        // another thread, and not before the box exists.
        HWND box = nullptr;
        VX::TestRig::Eventually(
            [&] { return (box = ::FindWindowW(nullptr, L"Question")) != nullptr; });
        VX::TestRig::PressKey(VK_F5);
        VX::TestRig::PressKey(VK_RETURN);
    });
    EXPECT_EQ(::MessageBoxW(dialog.Hwnd(), L"F5 here?", L"Question", MB_OKCANCEL), IDOK);
    answer.join();
    // F5 was pressed ahead of Return, so it was handled before the box closed, and the count is
    // still that of A, F5 and F6.
    EXPECT_EQ(seen.size(), 3u);

    // Removed, the filter takes nothing.
    keys.Remove();
    ASSERT_TRUE(VX::TestRig::FocusControl(dialog.Hwnd(), edit));
    VX::TestRig::PressKey(VK_F5);
    EXPECT_TRUE(Served([&] { return g_reached.size() == 3; }));
    EXPECT_EQ(g_reached.back(), static_cast<UINT>(VK_F5));
    EXPECT_EQ(seen.size(), 3u);
    ::RemoveWindowSubclass(edit, &RecordKeys, 1);
}

}  // namespace
}  // namespace VX::UI
