#include "startdeck/ui/optimize_dlg.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "startdeck/ui/look_up_runner.h"
#include "startdeck/ui/resource.h"
#include "startdeck/ui/row_menu.h"
#include "startdeck/ui/row_shell.h"
#include "startdeck/ui/row_text.h"
#include "vx/ui/controls.h"
#include "vx/ui/paint.h"
#include "vx/win/clipboard.h"
#include "vx/win/gdi.h"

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
                                     std::shared_ptr<Security::ItemOperations> operations,
                                     std::shared_ptr<Security::ItemChecks> checks)
    : VX::UI::Dialog(IDD_OPTIMIZE_DIALOG),
      impl_(std::move(sources), std::move(operations), std::move(checks)) {}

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
    // The checks' answers take the rows' road; the outbox outlives the checks' sinks.
    impl_.checks().SetSinks(
        [this](std::int32_t serial, const ItemTrust& trust) { outbox_.PostAnswer(serial, trust); },
        [this] { outbox_.PostChecksDone(); });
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
        for (int i = 0; i < kListCount; ++i) {
            rows_[i].Attach(Item(kLists[i]));
            InitListColumns(Item(kLists[i]));
        }
        LayoutControls();
    }
    keys_.Install(Hwnd(), [this](UINT key) {
        if (key != VK_F5) {
            return false;
        }
        ScanKey();
        return true;
    });

    impl_.setItemCallback(&CVexilOptimizeDlg::PostItem);
    impl_.setFinishedCallback(&CVexilOptimizeDlg::PostFinished);
    if (startedEarly_) {
        startedEarly_ = false;
        OnScanStarted();
    } else {
        OnBnClickedScan();
    }
    // What the scan delivered while the window was being made is taken now, before the
    // window shows: it opens with its first rows, and a list that is not on screen yet takes
    // its row count without drawing its scroll bar.
    outbox_.Open(Hwnd());
    TakeWaiting();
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
    // The selected row stays marked while a button has the focus: it is the row the next
    // Change or Clean acts on. The template sets these; a list made without them gets them.
    constexpr LONG_PTR kStyle =
        LVS_REPORT | LVS_SINGLESEL | LVS_SHAREIMAGELISTS | LVS_SHOWSELALWAYS;
    const LONG_PTR style = ::GetWindowLongPtrW(list, GWL_STYLE);
    if ((style & kStyle) != kStyle) {
        ::SetWindowLongPtrW(list, GWL_STYLE, style | kStyle);
    }
    // A tooltip per row (LVN_GETINFOTIP).
    constexpr LPARAM kExStyle = LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP;
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, kExStyle, kExStyle);
    VX::UI::ListAddColumn(list, L"Name", 150);
    VX::UI::ListAddColumn(list, L"Enable", 30);
    VX::UI::ListAddColumn(list, L"Description", 200);
    VX::UI::ListAddColumn(list, L"Path", kPathWidth);
    VX::UI::ListAddColumn(list, L"Publisher", kPublisherWidth);
}

void CVexilOptimizeDlg::FitPathColumn(HWND list) {
    RECT client{};
    if (list == nullptr || !::GetClientRect(list, &client)) {
        return;
    }
    int others = 0;
    for (int column : {0, 1, 2, Security::ItemRows::kPublisherColumn}) {
        others += static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
    }
    const int width = std::max(kPathWidth, static_cast<int>(client.right) - others);
    if (::SendMessageW(list, LVM_GETCOLUMNWIDTH, 3, 0) != width) {
        ::SendMessageW(list, LVM_SETCOLUMNWIDTH, 3, MAKELPARAM(width, 0));
    }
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
    // The check box lies over the right end of the tabs' row, where no tab is; the tab control
    // leaves it a hole, so that it neither paints over the box nor takes its clicks.
    if (HWND hide = Item(IDC_HIDE_WINDOWS)) {
        const RECT box{std::max(10, w - 14 - kHideBoxWidth), 12, w - 14, 32};
        ::MoveWindow(hide, box.left, box.top, box.right - box.left, box.bottom - box.top, TRUE);
        VX::Win::UniqueGdiObject region(::CreateRectRgn(0, 0, width, 25));
        VX::Win::UniqueGdiObject hole(
            ::CreateRectRgn(box.left - 10, box.top - 10, box.right - 10, box.bottom - 10));
        if (region && hole &&
            ::CombineRgn(static_cast<HRGN>(region.Get()), static_cast<HRGN>(region.Get()),
                         static_cast<HRGN>(hole.Get()), RGN_DIFF) != ERROR &&
            ::SetWindowRgn(tab, static_cast<HRGN>(region.Get()), TRUE)) {
            (void)region.Release();  // the window's now
        }
    }
    for (int id : kLists) {
        if (HWND list = Item(id)) {
            ::MoveWindow(list, 10, 30, width, std::max(0, h - 70), TRUE);
            FitPathColumn(list);
        }
    }
    // The status line takes the room left of the buttons, two lines high.
    if (HWND status = Item(IDC_STATUS)) {
        ::MoveWindow(status, 10, h - 32, std::max(0, w - 438), 28, TRUE);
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
    if (Security::ItemRows* rows = RowsOf(header->hwndFrom)) {
        return OnListNotify(*rows, header, result);
    }
    return false;
}

bool CVexilOptimizeDlg::OnListNotify(Security::ItemRows& rows, NMHDR* header, LRESULT* result) {
    switch (header->code) {
        case LVN_GETDISPINFOW:
            rows.GetDispInfo(reinterpret_cast<NMLVDISPINFOW*>(header));
            *result = 0;
            return true;
        case NM_CUSTOMDRAW:
            *result = CustomDraw(rows, reinterpret_cast<NMLVCUSTOMDRAW*>(header));
            return true;
        case LVN_GETINFOTIPW: {
            auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(header);
            const StartupItem* item = rows.At(tip->iItem);
            if (item != nullptr && tip->pszText != nullptr && tip->cchTextMax > 0) {
                // Without LVGIT_UNFOLDED the buffer holds the row's cut-off text: append.
                std::wstring text = (tip->dwFlags & LVGIT_UNFOLDED) ? L"" : tip->pszText;
                const std::wstring more = Security::RowInfoTip(*item);
                text += (text.empty() || more.empty() ? L"" : L"\r\n") + more;
                const size_t n = std::min(text.size(), static_cast<size_t>(tip->cchTextMax - 1));
                std::copy_n(text.c_str(), n, tip->pszText);
                tip->pszText[n] = L'\0';
            }
            *result = 0;
            return true;
        }
        case LVN_KEYDOWN:
            if (reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey == VK_DELETE) {
                ConfirmAndClean();
            }
            *result = 0;
            return true;
        default:
            return false;
    }
}

LRESULT CVexilOptimizeDlg::CustomDraw(const Security::ItemRows& rows, NMLVCUSTOMDRAW* draw) const {
    switch (draw->nmcd.dwDrawStage) {
        case CDDS_PREPAINT:
            return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT: {
            const StartupItem* item = rows.At(static_cast<int>(draw->nmcd.dwItemSpec));
            if (item == nullptr) {
                return CDRF_DODEFAULT;
            }
            // A missing file is worth a warning even on a row Windows has switched off.
            if (item->fileMissing) {
                draw->clrText = kMissingFileColour;
                return CDRF_NEWFONT;
            }
            if (!item->trust.notes.empty()) {
                draw->clrText = kNotableColour;
                return CDRF_NEWFONT;
            }
            if (item->windowsSwitch == WindowsSwitchDisabled) {
                draw->clrText = ::GetSysColor(COLOR_GRAYTEXT);
                return CDRF_NEWFONT;
            }
            return CDRF_DODEFAULT;
        }
        default:
            return CDRF_DODEFAULT;
    }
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
        case IDC_HIDE_WINDOWS:
            OnHideWindowsClicked();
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
            OnScanStarted();
        }
        return;
    }
    // Cancel Scan: the scan stops before its next entry; the button reads "Scan" once its
    // finish arrives, after the rows it delivered.
    cancelled_ = true;
    if (scanning_ && thread.running()) {
        thread.requestStop();
        return;
    }
    OnScanEnded();
}

bool CVexilOptimizeDlg::StartScan() {
    // The last scan's checks fall silent before the outbox drops what they told.
    impl_.checks().BeginScan();
    outbox_.BeginScan();
    return impl_.thread().start();
}

void CVexilOptimizeDlg::OnScanStarted() {
    scanning_ = true;
    checking_ = true;
    cancelled_ = false;
    scanned_ = 0;
    statusAt_ = ::GetTickCount64();
    SetStatus(Security::ScanProgressText(0));
    SetTimer(kTakeTimer, kTakeMs);
    SetItemText(IDC_BTN_SCAN, kCancelScan);
}

void CVexilOptimizeDlg::ScanKey() {
    if (ItemText(IDC_BTN_SCAN, 32) == kScan) {
        OnBnClickedScan();
    }
}

void CVexilOptimizeDlg::OnScanEnded() {
    scanning_ = false;
    if (!checking_) {
        KillTimer(kTakeTimer);
    }
    SetItemText(IDC_BTN_SCAN, kScan);
    ShowScanEndStatus();
}

void CVexilOptimizeDlg::ShowScanEndStatus() {
    Security::ScanCounts counts;
    int hidden = 0;
    for (int i = 0; i < kListCount; ++i) {
        counts.lists[i] = rows_[i].Total();
        for (int row = 0; row < rows_[i].Total(); ++row) {
            counts.missing += rows_[i].HeldAt(row)->fileMissing ? 1 : 0;
        }
        hidden += rows_[i].Hidden();
    }
    const bool hiding = ::SendMessageW(Item(IDC_HIDE_WINDOWS), BM_GETCHECK, 0, 0) == BST_CHECKED;
    SetStatus(Security::ScanEndText(counts, cancelled_) +
              Security::HiddenStatusText(hidden, hiding));
    statusIsScanEnd_ = true;
}

void CVexilOptimizeDlg::ApplyAnswers(std::vector<Security::CheckAnswer>& answers) {
    std::vector<const StartupItem*> answered[kListCount];
    for (Security::CheckAnswer& answer : answers) {
        const auto row = rowOfSerial_.find(answer.serial);
        if (row == rowOfSerial_.end()) {
            pendingAnswers_[answer.serial] = std::move(answer.trust);
            continue;
        }
        row->second.item->trust = std::move(answer.trust);
        answered[row->second.list].push_back(row->second.item);
    }
    bool hiddenChanged = false;
    for (int i = 0; i < kListCount; ++i) {
        if (answered[i].empty()) {
            continue;
        }
        if (rows_[i].HidesWindowsEntries() && rows_[i].Refilter()) {
            hiddenChanged = true;
            FitPathColumn(rows_[i].List());
        } else {
            RedrawIfOnPage(rows_[i], answered[i]);
        }
    }
    // The count of hidden rows follows, unless an action's outcome is on the line.
    if (hiddenChanged && !scanning_ && statusIsScanEnd_) {
        ShowScanEndStatus();
    }
}

// A list draws again only when an answered row is on its page: most answers of a long scan
// are for rows out of sight, and a repaint of the whole page costs the window far more.
void CVexilOptimizeDlg::RedrawIfOnPage(const Security::ItemRows& rows,
                                       const std::vector<const StartupItem*>& answered) {
    HWND list = rows.List();
    if (!::IsWindowVisible(list)) {
        return;  // a list comes up drawn anew with its tab
    }
    const auto top = static_cast<int>(::SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
    const int last = std::min(
        rows.Shown(), top + static_cast<int>(::SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0)) + 1);
    for (int row = std::max(0, top); row < last; ++row) {
        if (std::find(answered.begin(), answered.end(), rows.At(row)) != answered.end()) {
            ::SendMessageW(list, LVM_REDRAWITEMS, std::max(0, top), last - 1);
            return;
        }
    }
}

void CVexilOptimizeDlg::OnChecksDone() {
    checking_ = false;
    if (!scanning_) {
        KillTimer(kTakeTimer);
    }
}

void CVexilOptimizeDlg::OnHideWindowsClicked() {
    const bool hide = ::SendMessageW(Item(IDC_HIDE_WINDOWS), BM_GETCHECK, 0, 0) == BST_CHECKED;
    for (Security::ItemRows& rows : rows_) {
        rows.HideWindowsEntries(hide);
        FitPathColumn(rows.List());
    }
    if (!scanning_) {
        ShowScanEndStatus();
    }
}

void CVexilOptimizeDlg::SetStatus(const std::wstring& text) {
    SetItemText(IDC_STATUS, text);
    statusIsScanEnd_ = false;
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
                rowOfSerial_[item->serial] = RowOfSerial{item->kind, item.get()};
                // An answer that came before its row.
                if (const auto early = pendingAnswers_.find(item->serial);
                    early != pendingAnswers_.end()) {
                    item->trust = std::move(early->second);
                    pendingAnswers_.erase(early);
                }
                byList[item->kind].push_back(std::move(item));
                ++scanned_;
            }  // any other kind is freed with the batch
        }
        for (int i = 0; i < kListCount; ++i) {
            rows_[i].Append(byList[i]);
        }
    } while (!finished && Clock::now() - start < kBudget);
    ShowRows(finished);
    // The checks' answers, in what is left of the budget (at least one batch).
    bool checksDone = false;
    do {
        std::vector<Security::CheckAnswer> answers = outbox_.TakeAnswers(kBatch, &checksDone);
        if (answers.empty()) {
            break;
        }
        ApplyAnswers(answers);
    } while (!checksDone && Clock::now() - start < kBudget);
    if (checksDone) {
        OnChecksDone();
    }
    const ULONGLONG now = ::GetTickCount64();
    if (finished) {
        if (scanning_) {
            OnScanEnded();
        }
    } else if (scanning_ && now - statusAt_ >= kStatusMs) {
        statusAt_ = now;
        SetStatus(Security::ScanProgressText(scanned_));
    }
    if (outbox_.Pending()) {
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
            FitPathColumn(rows.List());  // a vertical scroll bar may have come
        }
    }
}

void CVexilOptimizeDlg::OnTimer(UINT_PTR id) {
    if (id == kTakeTimer) {
        TakeWaiting();
    }
}

void CVexilOptimizeDlg::ClearLists() {
    rowOfSerial_.clear();
    pendingAnswers_.clear();
    for (Security::ItemRows& rows : rows_) {
        rows.Clear();
        FitPathColumn(rows.List());  // the vertical scroll bar has gone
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
    if (Security::ItemRows* rows = SelectedRow(&row)) {
        CleanRow(*rows, row);
    }
}

void CVexilOptimizeDlg::OnBnClickedChange() {
    int row = -1;
    if (Security::ItemRows* rows = SelectedRow(&row)) {
        ChangeRow(*rows, row);
    }
}

void CVexilOptimizeDlg::CleanRow(Security::ItemRows& rows, int row) {
    const StartupItem* item = rows.At(row);
    if (item == nullptr) {
        return;
    }
    const std::wstring name = rows.CellText(row, 0);
    const bool machineWide = Security::IsMachineWide(*item);
    const bool done = impl_.cleanItem(*item);
    if (done) {
        rowOfSerial_.erase(item->serial);
    }
    if (done && rows.Remove(row)) {
        FitPathColumn(rows.List());
    }
    SetStatus(Security::ActionText(Security::RowAction::Remove, name, done, impl_.lastError(),
                                   machineWide));
}

void CVexilOptimizeDlg::ChangeRow(Security::ItemRows& rows, int row) {
    StartupItem* item = rows.At(row);
    if (item == nullptr) {
        return;
    }
    const auto action = item->enabled ? Security::RowAction::Disable : Security::RowAction::Enable;
    const bool machineWide = Security::IsMachineWide(*item);
    const bool done = impl_.changeItem(*item);
    if (done) {
        item->enabled = !item->enabled;
        rows.Refresh(row);
    }
    SetStatus(
        Security::ActionText(action, rows.CellText(row, 0), done, impl_.lastError(), machineWide));
}

void CVexilOptimizeDlg::ConfirmAndClean() {
    int row = -1;
    Security::ItemRows* rows = SelectedRow(&row);
    if (rows == nullptr) {
        return;
    }
    const StartupItem* item = rows->At(row);
    const std::wstring question =
        L"Remove \"" + rows->CellText(row, 0) +
        L"\" for good?\n\nThis cannot be undone. Change disables an entry and keeps it.";
    if (::MessageBoxW(Hwnd(), question.c_str(), L"Start Deck",
                      MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
        return;
    }
    // While the question is open rows arrive, and answers may hide rows above it.
    row = rows->IndexOf(item);
    if (row >= 0) {
        CleanRow(*rows, row);
    }
}

void CVexilOptimizeDlg::OnContextMenu(HWND list, LPARAM at) {
    Security::ItemRows* rows = RowsOf(list);
    if (rows == nullptr) {
        return;
    }
    int row = -1;
    POINT point{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    if (at == -1) {
        // The menu key or Shift+F10: the selected row, below its name.
        row = static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                              MAKELPARAM(LVNI_SELECTED, 0)));
        if (rows->At(row) == nullptr) {
            return;
        }
        ::SendMessageW(list, LVM_ENSUREVISIBLE, row, FALSE);
        RECT label{};
        label.left = LVIR_LABEL;
        ::SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&label));
        point = {label.left, label.bottom};
        ::ClientToScreen(list, &point);
    } else {
        // A right click: the row under the pointer, which the list has selected.
        LVHITTESTINFO hit{};
        hit.pt = point;
        ::ScreenToClient(list, &hit.pt);
        row =
            static_cast<int>(::SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
        if (rows->At(row) == nullptr) {
            return;
        }
    }
    const StartupItem* item = rows->At(row);
    const UINT command = Security::TrackRowMenu(Hwnd(), point, *item);
    // While the menu is open rows arrive, and answers may hide rows above it.
    row = rows->IndexOf(item);
    if (command != 0 && row >= 0) {
        RunRowCommand(command, *rows, row);
    }
}

void CVexilOptimizeDlg::RunRowCommand(UINT command, Security::ItemRows& rows, int row) {
    const StartupItem& item = *rows.At(row);
    const std::wstring quoted = L"\"" + rows.CellText(row, 0) + L"\"";
    switch (command) {
        case Security::kRowLookUp: {
            // What the entry starts: a shortcut's target rather than the shortcut.
            const std::wstring& file = item.target.empty() ? item.path : item.target;
            SetStatus(lookUps_.Start(Hwnd(), file, quoted)
                          ? L"Reading \"" + file + L"\" to look it up..."
                          : L"Could not read \"" + file + L"\" to look it up");
            return;
        }
        case Security::kRowOpenLocation:
            SetStatus(Security::OpenFileLocation(item.path)
                          ? L"Opened the location of " + quoted
                          : L"Could not open the location of \"" + item.path + L"\"");
            return;
        case Security::kRowCopy:
            SetStatus(VX::Win::SetClipboardText(Hwnd(), Security::RowCopyText(rows, row))
                          ? L"Copied " + quoted
                          : L"Could not copy " + quoted + L": the clipboard is in use");
            return;
        case Security::kRowChange:
            ChangeRow(rows, row);
            return;
        case Security::kRowClean:
            CleanRow(rows, row);
            return;
        default:
            return;
    }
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
    keys_.Remove();
    KillTimer(kTakeTimer);
    impl_.EndScan();
    ClearLists();
}

void CVexilOptimizeDlg::OnLookUpHashed(WPARAM id) {
    const auto done = lookUps_.Take(id);
    if (!done) {
        return;
    }
    if (done->hexDigest.empty()) {
        SetStatus(L"Could not read \"" + done->file + L"\" to look it up");
        return;
    }
    Security::OpenLookUpPage(done->hexDigest);
    SetStatus(L"Opened the lookup page of " + done->name);
}

bool CVexilOptimizeDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case Security::WM_STARTUP_ITEM:
        case Security::WM_SCAN_FINISHED:
            TakeWaiting();
            *result = 0;
            return true;
        case Security::WM_LOOKUP_HASHED:
            OnLookUpHashed(wParam);
            *result = 0;
            return true;
        case WM_GETMINMAXINFO:
            OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lParam));
            *result = 0;
            return true;
        case WM_CONTEXTMENU:
            if (RowsOf(reinterpret_cast<HWND>(wParam)) == nullptr) {
                return false;
            }
            OnContextMenu(reinterpret_cast<HWND>(wParam), lParam);
            *result = 0;
            return true;
        default:
            return VX::UI::HandleMinimisedIcon(Hwnd(), icon_, message, result);
    }
}
