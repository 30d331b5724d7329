// The startup manager window in process over this machine (the rig's disposable prefix),
// for the tests of Clean and Change against the real registry, folders, services and tasks.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>

#include "startdeck/ui/item_outbox.h"
#include "startdeck/ui/optimize_dlg.h"
#include "startdeck/ui/resource.h"
#include "tests/rig/wait.h"
#include "vx/ui/controls.h"

namespace Security::Testing {

// A name as UTF-8, for test messages.
inline std::string Utf8(const std::wstring& text) {
    std::string out(text.size() * 3 + 1, '\0');
    out.resize(::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                     out.data(), static_cast<int>(out.size()), nullptr, nullptr));
    return out;
}

class MachineWindow {
public:
    MachineWindow() : dialog_(std::make_unique<CVexilOptimizeDlg>()) {}
    ~MachineWindow() { Close(); }

    // Opens the window and waits for its first scan to end.
    bool Open() { return dialog_->CreateModeless() && ScanDone(); }
    void Close() {
        dialog_.reset();
        Pump([] { return true; }, 0);
    }
    HWND Hwnd() const { return dialog_->Hwnd(); }
    HWND List(int tab) const {
        static const int lists[] = {IDC_LIST_STARTUP, IDC_LIST_TASK, IDC_LIST_SERVICE,
                                    IDC_LIST_OTHER};
        return ::GetDlgItem(Hwnd(), lists[tab]);
    }

    bool Rescan() {
        Click(IDC_BTN_SCAN);
        return ScanDone();
    }
    bool ScanDone() {
        return Pump([&] { return dialog_->ItemText(IDC_BTN_SCAN, 32) == L"Scan"; }, 20000);
    }

    // Row of `tab`'s list whose Name column reads `name`; -1 when there is none.
    int Row(int tab, const std::wstring& name) const { return RowWhere(tab, 0, name); }
    // First row of `tab`'s list whose `column` reads `text`; -1 when there is none.
    int RowWhere(int tab, int column, const std::wstring& text) const {
        HWND list = List(tab);
        for (int row = 0; row < VX::UI::ListRowCount(list); ++row) {
            if (VX::UI::ListCell(list, row, column) == text)
                return row;
        }
        return -1;
    }
    int Rows(int tab, const std::wstring& name) const {
        int n = 0;
        HWND list = List(tab);
        for (int row = 0; row < VX::UI::ListRowCount(list); ++row) {
            n += VX::UI::ListCell(list, row, 0) == name;
        }
        return n;
    }
    std::wstring Cell(int tab, const std::wstring& name, int column) const {
        const int row = Row(tab, name);
        return row < 0 ? L"<no row>" : VX::UI::ListCell(List(tab), row, column);
    }

    // Selects the row of `name` on `tab` and presses `button` as a click would.
    void Press(int tab, const std::wstring& name, int button) {
        PressRow(tab, Row(tab, name), button);
    }
    void PressRow(int tab, int row, int button) {
        ::SendMessageW(::GetDlgItem(Hwnd(), IDC_TAB), TCM_SETCURSEL, tab, 0);
        NMHDR header{::GetDlgItem(Hwnd(), IDC_TAB), IDC_TAB, static_cast<UINT>(TCN_SELCHANGE)};
        ::SendMessageW(Hwnd(), WM_NOTIFY, IDC_TAB, reinterpret_cast<LPARAM>(&header));
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageW(List(tab), LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(&state));
        Click(button);
    }
    void Click(int id) { ::SendMessageW(Hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

    template <typename F>
    static bool Pump(F condition, DWORD ms) {
        return VX::TestRig::Eventually(
            [&] {
                MSG msg;
                while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageW(&msg);
                }
                return condition();
            },
            ms);
    }

private:
    std::unique_ptr<CVexilOptimizeDlg> dialog_;
};

}  // namespace Security::Testing
