#include "startdeck/ui/optimize_dlg.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "startdeck/ui/resource.h"
#include "vx/ui/controls.h"
#include "vx/ui/paint.h"

namespace {

constexpr wchar_t kScan[] = L"Scan";
constexpr wchar_t kCancelScan[] = L"Cancel Scan";

// The window the scan thread's callbacks post to (they take no context).
std::atomic<CVexilOptimizeDlg*> g_dialog{nullptr};

// Tab index, list and item kind correspond one to one.
constexpr int kLists[] = {IDC_LIST_STARTUP, IDC_LIST_TASK, IDC_LIST_SERVICE, IDC_LIST_OTHER};
constexpr int kListCount = static_cast<int>(std::size(kLists));

}  // namespace

CVexilOptimizeDlg::CVexilOptimizeDlg(std::shared_ptr<Security::SourceSet> sources,
                                     std::shared_ptr<Security::ItemOperations> operations)
    : VX::UI::Dialog(IDD_OPTIMIZE_DIALOG), impl_(std::move(sources), std::move(operations)) {}

CVexilOptimizeDlg::~CVexilOptimizeDlg() {
    // A window still open goes first (its WM_DESTROY ends the scan and frees the rows).
    if (Hwnd() != nullptr) {
        ::DestroyWindow(Hwnd());
    }
    CVexilOptimizeDlg* self = this;
    g_dialog.compare_exchange_strong(self, nullptr);
}

// The opening scan starts before the window is made, so that its first rows wait in the
// outbox when the window opens instead of the scan starting only then.
void CVexilOptimizeDlg::OnBeforeCreate() {
    g_dialog.store(this);
    impl_.setItemCallback(&CVexilOptimizeDlg::PostItem);
    impl_.setFinishedCallback(&CVexilOptimizeDlg::PostFinished);
    startedEarly_ = StartScan();
}

BOOL CVexilOptimizeDlg::OnInitDialog() {
    g_dialog.store(this);
    VX::UI::Dialog::OnInitDialog();
    ::SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    ::SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));

    if (HWND tab = Item(IDC_TAB)) {
        const wchar_t* titles[] = {L"Startup", L"Task", L"Service", L"Other"};
        for (int i = 0; i < kListCount; ++i) {
            TCITEMW tabItem{};
            tabItem.mask = TCIF_TEXT;
            tabItem.pszText = const_cast<wchar_t*>(titles[i]);
            ::SendMessageW(tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&tabItem));
        }
        ::ShowWindow(Item(IDC_LIST_STARTUP), SW_SHOW);
        ::ShowWindow(Item(IDC_LIST_TASK), SW_HIDE);
        ::ShowWindow(Item(IDC_LIST_SERVICE), SW_HIDE);
        ::ShowWindow(Item(IDC_LIST_OTHER), SW_HIDE);
        for (int i = 0; i < kListCount; ++i) {
            rows_[i].Attach(Item(kLists[i]));
            InitListColumns(Item(kLists[i]));
        }
        LayoutControls();
    }

    impl_.setItemCallback(&CVexilOptimizeDlg::PostItem);
    impl_.setFinishedCallback(&CVexilOptimizeDlg::PostFinished);
    if (startedEarly_) {
        startedEarly_ = false;
        scanning_ = true;
        SetTimer(kTakeTimer, kTakeMs);
        SetItemText(IDC_BTN_SCAN, kCancelScan);
    } else {
        OnBnClickedScan();
    }
    // What the scan delivered while the window was being made is taken now.
    outbox_.Open(Hwnd());
    return TRUE;
}

void CVexilOptimizeDlg::PostItem(const StartupItem* item) {
    if (CVexilOptimizeDlg* dialog = g_dialog.load()) {
        dialog->outbox_.PostItem(*item);
    }
}

void CVexilOptimizeDlg::PostFinished() {
    if (CVexilOptimizeDlg* dialog = g_dialog.load()) {
        dialog->outbox_.PostFinished();
    }
}

void CVexilOptimizeDlg::InitListColumns(HWND list) {
    if (list == nullptr) {
        return;
    }
    const LONG_PTR style = ::GetWindowLongPtrW(list, GWL_STYLE);
    ::SetWindowLongPtrW(list, GWL_STYLE, style | LVS_REPORT | LVS_SINGLESEL | LVS_SHAREIMAGELISTS);
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    VX::UI::ListAddColumn(list, L"Name", 150);
    VX::UI::ListAddColumn(list, L"Enable", 30);
    VX::UI::ListAddColumn(list, L"Description", 200);
    VX::UI::ListAddColumn(list, L"Path", 500);
}

void CVexilOptimizeDlg::LayoutControls() {
    HWND tab = Item(IDC_TAB);
    if (tab == nullptr) {
        return;
    }
    RECT client{};
    ::GetClientRect(Hwnd(), &client);
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    // A window smaller than the margins gets empty controls, not negative sizes.
    const int width = std::max(0, w - 24);
    ::MoveWindow(tab, 10, 10, width, 25, TRUE);
    for (int id : kLists) {
        if (HWND list = Item(id)) {
            ::MoveWindow(list, 10, 30, width, std::max(0, h - 70), TRUE);
        }
    }
    const struct {
        int id;
        int fromRight;
    } buttons[] = {{IDC_BTN_SCAN, 420}, {IDC_BTN_CHANGE, 284}, {IDC_BTN_CLEAN, 148}};
    for (const auto& b : buttons) {
        if (HWND button = Item(b.id)) {
            ::MoveWindow(button, w - b.fromRight, h - 30, 136, 24, TRUE);
            ::InvalidateRect(button, nullptr, TRUE);
        }
    }
}

void CVexilOptimizeDlg::OnSize(UINT type, int, int) {
    if (type == SIZE_MINIMIZED) {
        return;
    }
    LayoutControls();
}

bool CVexilOptimizeDlg::OnNotify(NMHDR* header, LRESULT* result) {
    if (header->idFrom == IDC_TAB && header->code == TCN_SELCHANGE) {
        OnTabSelChange();
        *result = 0;
        return true;
    }
    if (header->code == LVN_GETDISPINFOW) {
        if (Security::ItemRows* rows = RowsOf(header->hwndFrom)) {
            rows->GetDispInfo(reinterpret_cast<NMLVDISPINFOW*>(header));
            *result = 0;
            return true;
        }
    }
    return false;
}

void CVexilOptimizeDlg::OnTabSelChange() {
    ShowRows(true);
    const auto selected = static_cast<int>(::SendMessageW(Item(IDC_TAB), TCM_GETCURSEL, 0, 0));
    if (selected < 0 || selected >= kListCount) {
        return;
    }
    for (int i = 0; i < kListCount; ++i) {
        ::ShowWindow(Item(kLists[i]), i == selected ? SW_SHOW : SW_HIDE);
    }
}

bool CVexilOptimizeDlg::OnCommand(WORD id, WORD code, HWND) {
    if (code != BN_CLICKED) {
        return false;
    }
    switch (id) {
        case IDC_BTN_SCAN:
            OnBnClickedScan();
            return true;
        case IDC_BTN_CLEAN:
            OnBnClickedClean();
            return true;
        case IDC_BTN_CHANGE:
            OnBnClickedChange();
            return true;
        default:
            return false;
    }
}

void CVexilOptimizeDlg::OnBnClickedScan() {
    Security::StartupSpeedThread& thread = impl_.thread();
    if (ItemText(IDC_BTN_SCAN, 32) == kScan) {
        // "Scan" means the last scan's finish has been taken; its worker may still be in its
        // last few instructions, so wait for that short tail before a new start.
        thread.join();
        ClearLists();
        if (StartScan()) {
            scanning_ = true;
            SetTimer(kTakeTimer, kTakeMs);
            SetItemText(IDC_BTN_SCAN, kCancelScan);
        }
        return;
    }
    // Cancel Scan: the scan stops before its next entry; the button reads "Scan" once its
    // finish arrives, after the rows it delivered.
    if (scanning_ && thread.running()) {
        thread.requestStop();
        return;
    }
    OnScanEnded();
}

bool CVexilOptimizeDlg::StartScan() {
    outbox_.BeginScan();
    return impl_.thread().start();
}

void CVexilOptimizeDlg::OnScanEnded() {
    scanning_ = false;
    KillTimer(kTakeTimer);
    SetItemText(IDC_BTN_SCAN, kScan);
}

void CVexilOptimizeDlg::TakeWaiting() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kBudget = std::chrono::milliseconds(8);
    constexpr size_t kBatch = 256;
    const auto start = Clock::now();
    bool finished = false;
    do {
        std::vector<Security::ItemCopy> batch = outbox_.Take(kBatch, &finished);
        if (batch.empty()) {
            break;
        }
        std::vector<Security::ItemCopy> byList[kListCount];
        for (Security::ItemCopy& item : batch) {
            if (item->kind >= Startup && item->kind <= Other) {
                byList[item->kind].push_back(std::move(item));
            }  // any other kind is freed with the batch
        }
        for (int i = 0; i < kListCount; ++i) {
            rows_[i].Append(byList[i]);
        }
    } while (!finished && Clock::now() - start < kBudget);
    ShowRows(finished);
    if (finished) {
        if (scanning_) {
            OnScanEnded();
        }
    } else if (outbox_.Pending()) {
        // More waits: come back after the messages that are already queued.
        ::PostMessageW(Hwnd(), Security::WM_STARTUP_ITEM, 0, 0);
    }
}

void CVexilOptimizeDlg::ShowRows(bool all) {
    const ULONGLONG now = ::GetTickCount64();
    for (int i = 0; i < kListCount; ++i) {
        Security::ItemRows& rows = rows_[i];
        if (rows.Shown() == rows.Count()) {
            continue;
        }
        const bool firstPage =
            rows.Shown() <= ::SendMessageW(rows.List(), LVM_GETCOUNTPERPAGE, 0, 0);
        if (all || firstPage || now - shownAt_[i] >= kShowMs) {
            rows.Show();
            shownAt_[i] = now;
        }
    }
}

void CVexilOptimizeDlg::OnTimer(UINT_PTR id) {
    if (id == kTakeTimer) {
        TakeWaiting();
    }
}

void CVexilOptimizeDlg::ClearLists() {
    for (Security::ItemRows& rows : rows_) {
        rows.Clear();
    }
}

Security::ItemRows* CVexilOptimizeDlg::RowsOf(HWND list) {
    for (Security::ItemRows& rows : rows_) {
        if (list != nullptr && rows.List() == list) {
            return &rows;
        }
    }
    return nullptr;
}

Security::ItemRows* CVexilOptimizeDlg::SelectedRow(int* row) {
    const auto tab = static_cast<int>(::SendMessageW(Item(IDC_TAB), TCM_GETCURSEL, 0, 0));
    if (tab < 0 || tab >= kListCount) {
        return nullptr;
    }
    Security::ItemRows& rows = rows_[tab];
    HWND list = rows.List();
    if (list == nullptr || ::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) != 1) {
        return nullptr;
    }
    *row = static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                           MAKELPARAM(LVNI_SELECTED, 0)));
    return rows.At(*row) == nullptr ? nullptr : &rows;
}

void CVexilOptimizeDlg::OnBnClickedClean() {
    int row = -1;
    Security::ItemRows* rows = SelectedRow(&row);
    if (rows == nullptr || !impl_.cleanItem(*rows->At(row))) {
        return;
    }
    rows->Remove(row);
}

void CVexilOptimizeDlg::OnBnClickedChange() {
    int row = -1;
    Security::ItemRows* rows = SelectedRow(&row);
    if (rows == nullptr) {
        return;
    }
    StartupItem* item = rows->At(row);
    if (!impl_.changeItem(*item)) {
        return;
    }
    item->enabled = !item->enabled;
    rows->Refresh(row);
}

void CVexilOptimizeDlg::OnGetMinMaxInfo(MINMAXINFO* info) const {
    RECT frame{0, 0, kMinClientWidth, kMinClientHeight};
    ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(Hwnd(), GWL_STYLE)), FALSE,
                         static_cast<DWORD>(::GetWindowLongPtrW(Hwnd(), GWL_EXSTYLE)));
    info->ptMinTrackSize.x = frame.right - frame.left;
    info->ptMinTrackSize.y = frame.bottom - frame.top;
}

void CVexilOptimizeDlg::OnDestroy() {
    // Nothing is queued any more and what waits is freed; the scan is abandoned and waited
    // for briefly (a worker stuck in a source is left behind, delivering nothing), so the
    // window closes whatever the scan is doing.
    outbox_.Close();
    KillTimer(kTakeTimer);
    impl_.EndScan();
    ClearLists();
}

bool CVexilOptimizeDlg::OnMessage(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case Security::WM_STARTUP_ITEM:
        case Security::WM_SCAN_FINISHED:
            TakeWaiting();
            *result = 0;
            return true;
        case WM_GETMINMAXINFO:
            OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
            *result = 0;
            return true;
        default:
            return VX::UI::HandleMinimisedIcon(Hwnd(), icon_, message, result);
    }
}
