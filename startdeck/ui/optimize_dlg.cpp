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
constexpr int kLists[] = {IDC_LIST_STARTUP, IDC_LIST_TASK, IDC_LIST_SERVICE};

StartupItem* RowItem(HWND list, int row) {
    LVITEMW lv{};
    lv.mask = LVIF_PARAM;
    lv.iItem = row;
    if (!::SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&lv))) {
        return nullptr;
    }
    return reinterpret_cast<StartupItem*>(lv.lParam);
}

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

BOOL CVexilOptimizeDlg::OnInitDialog() {
    g_dialog.store(this);
    VX::UI::Dialog::OnInitDialog();
    outbox_.Open(Hwnd());
    ::SendMessageW(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    ::SendMessageW(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));

    if (HWND tab = Item(IDC_TAB)) {
        const wchar_t* titles[] = {L"Startup", L"Task", L"Service"};
        for (int i = 0; i < 3; ++i) {
            TCITEMW tabItem{};
            tabItem.mask = TCIF_TEXT;
            tabItem.pszText = const_cast<wchar_t*>(titles[i]);
            ::SendMessageW(tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&tabItem));
        }
        ::ShowWindow(Item(IDC_LIST_STARTUP), SW_SHOW);
        ::ShowWindow(Item(IDC_LIST_TASK), SW_HIDE);
        ::ShowWindow(Item(IDC_LIST_SERVICE), SW_HIDE);
        for (int id : kLists) {
            InitListColumns(Item(id));
        }
        LayoutControls();
    }

    impl_.setItemCallback(&CVexilOptimizeDlg::PostItem);
    impl_.setFinishedCallback(&CVexilOptimizeDlg::PostFinished);
    OnBnClickedScan();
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
    return false;
}

void CVexilOptimizeDlg::OnTabSelChange() {
    ThawList();
    const auto selected = static_cast<int>(::SendMessageW(Item(IDC_TAB), TCM_GETCURSEL, 0, 0));
    if (selected < 0 || selected > 2) {
        return;
    }
    for (int i = 0; i < 3; ++i) {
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
        // "Scan" means no scan of ours delivers any more; a worker may still be finishing
        // (its finish is already posted), so wait for that short tail before a new start.
        thread.join();
        ThawList();
        outbox_.BeginScan();
        for (int id : kLists) {
            ClearList(Item(id));
        }
        if (thread.start()) {
            SetItemText(IDC_BTN_SCAN, kCancelScan);
        }
        return;
    }
    // Cancel Scan: the scan runs to its end; its items are shown once the window serves
    // messages again.
    if (thread.handle() != nullptr) {
        thread.requestStop();
        thread.join();
    }
    SetItemText(IDC_BTN_SCAN, kScan);
}

void CVexilOptimizeDlg::OnScanFinished(WPARAM wParam) {
    ThawList();
    if (outbox_.IsCurrentFinish(wParam)) {
        SetItemText(IDC_BTN_SCAN, kScan);
    }
}

// Each row comes in a message of its own. A list that draws itself pays a scroll, a scroll
// bar update and an invalidation per insert, and turning drawing back on costs as much again
// (tens of ms each under Wine once the list is long). So while rows arrive the shown list
// does not draw: the rows already waiting are added in one go within a short time budget,
// and drawing comes back on a timer, at the scan's finish and before anything else uses the
// list.
void CVexilOptimizeDlg::OnStartupItem(WPARAM wParam) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kBudget = std::chrono::milliseconds(15);
    const auto start = Clock::now();
    AddItemRow(wParam);
    // Posted messages of one kind come out in the order they were posted: rows keep the
    // scan's order.
    MSG next{};
    while (Clock::now() - start < kBudget &&
           ::PeekMessageW(&next, Hwnd(), Security::WM_STARTUP_ITEM, Security::WM_STARTUP_ITEM,
                          PM_REMOVE)) {
        AddItemRow(next.wParam);
    }
}

void CVexilOptimizeDlg::FreezeIfShown(HWND list) {
    // Only the shown list: a hidden one draws nothing, and WM_SETREDRAW TRUE would make it
    // visible. Rows for the other tabs leave the shown list drawing and its thaw unpaid. A
    // list short of a page has no scroll bar to update: its first rows are drawn at once.
    if (frozen_ != nullptr || !::IsWindowVisible(list) ||
        VX::UI::ListRowCount(list) < ::SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0)) {
        return;
    }
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    frozen_ = list;
    SetTimer(kThawTimer, kThawMs);
}

void CVexilOptimizeDlg::ThawList() {
    if (frozen_ == nullptr) {
        return;
    }
    KillTimer(kThawTimer);
    HWND list = std::exchange(frozen_, nullptr);
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, FALSE);
}

void CVexilOptimizeDlg::OnTimer(UINT_PTR id) {
    if (id == kThawTimer) {
        ThawList();
    }
}

void CVexilOptimizeDlg::AddItemRow(WPARAM wParam) {
    bool current = false;
    Security::ItemCopy item = outbox_.Take(wParam, &current);
    if (!item || !current) {
        return;  // not ours, or a row of an earlier scan: freed by `item`
    }
    if (item->kind < Startup || item->kind > Service) {
        return;
    }
    HWND list = Item(kLists[item->kind]);
    if (list == nullptr) {
        return;
    }
    FreezeIfShown(list);
    const std::wstring& title = item->kind == Startup ? item->name : item->displayName;
    LVITEMW row{};
    row.mask = LVIF_TEXT | LVIF_PARAM;
    row.iItem = VX::UI::ListRowCount(list);
    row.pszText = const_cast<wchar_t*>(title.c_str());
    row.lParam = reinterpret_cast<LPARAM>(item.get());
    const int index =
        static_cast<int>(::SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row)));
    if (index < 0) {
        return;
    }
    StartupItem* owned = item.release();  // the row owns it now
    VX::UI::ListSetCell(list, index, 1, owned->enabled ? L"Yes" : L"No");
    VX::UI::ListSetCell(list, index, 2, owned->description.c_str());
    VX::UI::ListSetCell(list, index, 3, owned->path.c_str());
}

void CVexilOptimizeDlg::ClearList(HWND list) {
    if (list == nullptr) {
        return;
    }
    while (VX::UI::ListRowCount(list) > 0) {
        Security::ItemCopy item(RowItem(list, 0));
        if (!::SendMessageW(list, LVM_DELETEITEM, 0, 0)) {
            item.release();  // the row stays, and keeps its item
            return;
        }
    }
}

StartupItem* CVexilOptimizeDlg::SelectedItem(HWND* list, int* row) {
    ThawList();
    const auto tab = static_cast<int>(::SendMessageW(Item(IDC_TAB), TCM_GETCURSEL, 0, 0));
    if (tab < 0 || tab > 2) {
        return nullptr;
    }
    *list = Item(kLists[tab]);
    if (*list == nullptr || ::SendMessageW(*list, LVM_GETSELECTEDCOUNT, 0, 0) != 1) {
        return nullptr;
    }
    *row = static_cast<int>(::SendMessageW(*list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                           MAKELPARAM(LVNI_SELECTED, 0)));
    return *row < 0 ? nullptr : RowItem(*list, *row);
}

void CVexilOptimizeDlg::OnBnClickedClean() {
    HWND list = nullptr;
    int row = -1;
    StartupItem* item = SelectedItem(&list, &row);
    if (item == nullptr || !impl_.cleanItem(*item)) {
        return;
    }
    if (::SendMessageW(list, LVM_DELETEITEM, row, 0)) {
        Security::ItemCopy gone(item);
    }
}

void CVexilOptimizeDlg::OnBnClickedChange() {
    HWND list = nullptr;
    int row = -1;
    StartupItem* item = SelectedItem(&list, &row);
    if (item == nullptr || !impl_.changeItem(*item)) {
        return;
    }
    item->enabled = !item->enabled;
    VX::UI::ListSetCell(list, row, 1, item->enabled ? L"Yes" : L"No");
}

void CVexilOptimizeDlg::OnDestroy() {
    // No copy is posted any more, those on their way are freed, and the scan ends before
    // the rows (and later this object) go.
    outbox_.Close();
    ThawList();
    impl_.thread().abandon();
    impl_.thread().join();
    for (int id : kLists) {
        ClearList(Item(id));
    }
}

bool CVexilOptimizeDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
    switch (message) {
        case Security::WM_STARTUP_ITEM:
            OnStartupItem(wParam);
            *result = 0;
            return true;
        case Security::WM_SCAN_FINISHED:
            OnScanFinished(wParam);
            *result = 0;
            return true;
        default:
            return VX::UI::HandleMinimisedIcon(Hwnd(), icon_, message, result);
    }
}
