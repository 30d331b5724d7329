// The startup manager window in process for tests: from the program's own resources, over a
// seeded machine whose scan the test can hold between sources, with item operations that
// answer as the test says.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "startdeck/scan/test/seeded_sources.h"
#include "startdeck/ui/item_outbox.h"
#include "startdeck/ui/optimize_dlg.h"
#include "startdeck/ui/resource.h"
#include "tests/rig/wait.h"
#include "vx/ui/controls.h"

namespace Security::Testing {

// Answers every operation with `answer`, moving Run values and files as the real ones do; a
// failing one leaves `error` as the thread's last error (0: leaves the last error alone).
class FakeOperations : public Security::ItemOperations {
public:
    bool answer = true;
    DWORD error = 0;
    int calls = 0;
    bool DeleteRunValue(std::int32_t, const std::wstring&) override { return Call(); }
    bool DisableRunValue(std::int32_t& location, const std::wstring&) override {
        return Call() && (location += 2, true);
    }
    bool EnableRunValue(std::int32_t& location, const std::wstring&) override {
        return Call() && (location -= 2, true);
    }
    bool DeleteFolderFile(std::int32_t, const std::wstring&) override { return Call(); }
    bool ChangeFolderFile(bool enable, std::int32_t& location, std::wstring&) override {
        return Call() && (location += enable ? -2 : 2, true);
    }
    bool RemoveService(const std::wstring&) override { return Call(); }
    bool EnableService(const std::wstring&, bool) override { return Call(); }
    bool RemoveTask(const std::wstring&, std::int32_t) override { return Call(); }
    bool EnableTask(const std::wstring&, bool, std::int32_t) override { return Call(); }

private:
    bool Call() {
        ++calls;
        if (!answer && error != 0) {
            ::SetLastError(error);
        }
        return answer;
    }
};

// Serves this thread's windows while waiting.
template <typename F>
inline bool Pumped(F condition, DWORD ms = 10000) {
    return VX::TestRig::Eventually(
        [&] {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (!::IsDialogMessageW(msg.hwnd, &msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
            }
            return condition();
        },
        ms);
}

inline void Pump() {
    Pumped([] { return true; }, 0);
}

inline std::shared_ptr<SeededSources> SmallMachine() {
    auto m = std::make_shared<SeededSources>();
    m->liveFolders = {{L"C:\\u\\Tool.lnk", L"C:\\t.exe", L"", UserStartup}};
    m->liveRun = {{L"RunOne", L"", HklmRun, false}, {L"RunTwo", L"", HkcuRun, false}};
    m->disabledRun = {{L"Parked", L"", HklmRunDisabled, false}};
    m->tasks = {{true, L"Nightly", L"\\Vexil\\Nightly", L"", L" ", L"Own words", 2}};
    m->services = {{L"svcA", L"", L"", L"Service A", L"", 2},
                   {L"svcB", L"", L"", L"Service B", L"", 3}};
    m->others = {{L"Userinit", L"C:\\o.exe", L"HKEY_LOCAL_MACHINE\\W\\Userinit"}};
    return m;
}

class OptimizeDlgTest : public ::testing::Test {
protected:
    void Make(std::shared_ptr<SeededSources> machine = SmallMachine()) {
        machine_ = machine;
        dialog_ = std::make_unique<CVexilOptimizeDlg>(machine_, operations_);
        dialog_->SetIcon(::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME)));
    }
    void Open(std::shared_ptr<SeededSources> machine = SmallMachine()) {
        if (!dialog_) {
            Make(machine);
        }
        ASSERT_TRUE(dialog_->CreateModeless());
        window_ = dialog_->Hwnd();
    }
    void TearDown() override {
        dialog_.reset();
        Pump();
        EXPECT_EQ(Security::ItemOutbox::LiveCopies(), 0)
            << "item copies left after the window went";
    }

    HWND Ctl(int id) const { return ::GetDlgItem(window_, id); }
    std::wstring ScanText() const { return dialog_->ItemText(IDC_BTN_SCAN, 32); }
    void Click(int id) { ::SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    std::vector<std::wstring> Column(int list, int column) const {
        std::vector<std::wstring> texts;
        for (int row = 0; row < VX::UI::ListRowCount(Ctl(list)); ++row) {
            texts.push_back(VX::UI::ListCell(Ctl(list), row, column));
        }
        return texts;
    }
    bool ScanDone() {
        return Pumped([&] { return ScanText() == L"Scan"; });
    }
    void Select(int list, int row) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(Ctl(list), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
    }
    void SelectTab(int index) {
        ::SendMessageW(Ctl(IDC_TAB), TCM_SETCURSEL, index, 0);
        NMHDR header{Ctl(IDC_TAB), IDC_TAB, static_cast<UINT>(TCN_SELCHANGE)};
        ::SendMessageW(window_, WM_NOTIFY, IDC_TAB, reinterpret_cast<LPARAM>(&header));
    }

    std::shared_ptr<FakeOperations> operations_ = std::make_shared<FakeOperations>();
    std::shared_ptr<SeededSources> machine_;
    std::unique_ptr<CVexilOptimizeDlg> dialog_;
    HWND window_ = nullptr;
};

}  // namespace Security::Testing
