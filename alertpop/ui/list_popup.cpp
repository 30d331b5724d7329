#include "alertpop/ui/list_popup.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "alertpop/ui/resource.h"
#include "vx/ui/controls.h"
#include "vx/ui/paint_in_parts.h"
#include "vx/ui/quiet_list_change.h"
#include "vx/win/gdi.h"
#include "vx/win/scoped_handle.h"

namespace VX::AlertUi {

using namespace VX::Channel;

CAlertPopB::CAlertPopB(ListPopupHub& hub, const ListPopupTimings& timings)
    : VX::UI::Dialog(IDD_LIST_POPUP), hub_(hub), timings_(timings) {}

HWND CAlertPopB::List() const {
    return Item(IDC_DETECTION_LIST);
}

void CAlertPopB::QueueLocked(std::unique_ptr<AlertRecord> record) {
    queued_.push_back(std::move(record));
    // One notice per batch: the window takes the whole queue when it comes. A notice that
    // could not be posted is tried again with the next record.
    if (accepting_ != nullptr && !addPosted_) {
        addPosted_ = ::PostMessageW(accepting_, WM_LIST_ADD, 0, 0) != FALSE;
    }
}

CAlertPopB::Records CAlertPopB::TakeQueuedLocked() {
    addPosted_ = false;
    return std::exchange(queued_, {});
}

bool CAlertPopB::AddQueuedRows() {
    std::vector<std::unique_ptr<AlertRecord>> records;
    records.reserve(kBatchRows);
    {
        std::lock_guard<std::mutex> hold(hub_.lock_);
        const size_t n = std::min(queued_.size(), kBatchRows);
        std::move(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(n),
                  std::back_inserter(records));
        queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(n));
        // Rows came: look again on the timer, soon while records are left. None: the next
        // record posts a notice. A timer's message waits for input and painting, a posted
        // one would not.
        addPosted_ =
            n > 0 && SetTimer(TimerTake, queued_.empty() ? timings_.takeMs : USER_TIMER_MINIMUM);
    }
    if (records.empty()) {
        KillTimer(TimerTake);
        return false;
    }
    std::vector<std::unique_ptr<SortedRows::Row>> batch;
    batch.reserve(records.size());
    for (auto& record : records) {
        batch.push_back(std::make_unique<SortedRows::Row>(
            SortedRows::Row{std::move(record->virusName), std::move(record->displayPath), {}}));
        record.reset();
    }
    rows_.Take(std::move(batch));
    const ULONGLONG now = ::GetTickCount64();
    const bool burst = now - lastBatchTick_ < timings_.redrawMs || records.size() > kLiveRows;
    lastBatchTick_ = now;
    if (!burst) {
        ShowRows();
    } else if (!redrawTimed_) {
        redrawTimed_ = SetTimer(TimerRedraw, timings_.redrawMs);
        if (!redrawTimed_) {
            ShowRows();
        }
    }
    return true;
}

void CAlertPopB::ShowRows() {
    if (redrawTimed_) {
        KillTimer(TimerRedraw);
        redrawTimed_ = false;
    }
    if (rows_.Waiting() == 0) {
        return;
    }
    HWND list = List();
    // The list keeps its selection by position: it moves with the rows it marked.
    // Finding them walks the list, so the walk ends at the last one.
    std::vector<int> selected;
    const auto count = static_cast<size_t>(::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0));
    for (int i = -1; selected.size() < count;) {
        i = ListView_GetNextItem(list, i, LVNI_SELECTED);
        if (i < 0) {
            break;
        }
        selected.push_back(i);
    }
    const int focused = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
    const int mark = ListView_GetSelectionMark(list);
    rows_.ShowWaiting();
    const auto moved = [&](int row) { return static_cast<int>(rows_.MovedIndex(row)); };

    {
        // Each of these would redraw the list at once; quiet, the list only takes them in.
        VX::UI::QuietListChange quiet(list);
        ::SendMessageW(list, LVM_SETITEMCOUNT, rows_.Size(),
                       LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
        if (!selected.empty() || focused >= 0) {
            ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
            for (int row : selected) {
                ListView_SetItemState(list, moved(row), LVIS_SELECTED, LVIS_SELECTED);
            }
            if (focused >= 0) {
                ListView_SetItemState(list, moved(focused), LVIS_FOCUSED, LVIS_FOCUSED);
            }
        }
        if (mark >= 0) {
            ListView_SetSelectionMark(list, moved(mark));
        }
        ::SendMessageW(list, LVM_ENSUREVISIBLE, rows_.NewestIndex(), FALSE);
    }
}

void CAlertPopB::FillCell(LVITEMW& item) const {
    if ((item.mask & LVIF_TEXT) == 0 || item.pszText == nullptr || item.cchTextMax <= 0) {
        return;
    }
    size_t n = 0;
    if (item.iItem >= 0 && static_cast<size_t>(item.iItem) < rows_.Size() &&
        (item.iSubItem == 0 || item.iSubItem == 1)) {
        const SortedRows::Row& row = rows_[static_cast<size_t>(item.iItem)];
        const std::u16string& text = item.iSubItem == 0 ? row.name : row.path;
        n = std::min(text.size(), static_cast<size_t>(item.cchTextMax) - 1);
        std::copy_n(text.data(), n, reinterpret_cast<char16_t*>(item.pszText));
    }
    item.pszText[n] = L'\0';
}

BOOL CAlertPopB::OnInitDialog() {
    HWND list = List();
    VX::UI::PaintInParts::Install(list);
    const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES;
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    VX::UI::ListAddColumn(list, L"Virus Name", 100);
    VX::UI::ListAddColumn(list, L"File Name", 200);
    {
        std::lock_guard<std::mutex> hold(hub_.lock_);
        accepting_ = Hwnd();
    }
    // The first rows are taken in a wake-up of their own, still before the slide-in's timer:
    // making the window and taking rows each keep it from answering for a while under load.
    if (!::PostMessageW(Hwnd(), kFirstRows, 0, 0)) {
        TakeFirstRows();
    }
    PlaceBelowScreen(Hwnd());
    if (!showTimerStarted_) {
        showTimerStarted_ = true;
        SetTimer(TimerShow, timings_.showMs);
    }
    SetTimer(TimerHide, timings_.hideMs);
    return TRUE;
}

void CAlertPopB::TakeFirstRows() {
    AddQueuedRows();
    ShowRows();
    // The list's first paint measures its rows and lays out its scroll bar, which draws the
    // bar once more: done here, into a memory DC, while nothing is on screen.
    VX::Win::UniqueCreatedDc dc(::CreateCompatibleDC(nullptr));
    ::SendMessageW(List(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Get()), PRF_CLIENT);
}

bool CAlertPopB::OnMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message == kFirstRows) {
        TakeFirstRows();
    } else if (message == WM_LIST_ADD) {
        TakeRows();
    } else {
        return false;
    }
    *result = 0;
    return true;
}

void CAlertPopB::TakeRows() {
    // The popup stays its full time after the newest row.
    if (AddQueuedRows()) {
        SetTimer(TimerHide, timings_.hideMs);
    }
}

bool CAlertPopB::OnNotify(NMHDR* header, LRESULT* result) {
    if (header->idFrom != IDC_DETECTION_LIST) {
        return false;
    }
    if (header->code == LVN_GETDISPINFOW) {
        FillCell(reinterpret_cast<NMLVDISPINFOW*>(header)->item);
        *result = 0;
        return true;
    }
    if (header->code == NM_CLICK || header->code == LVN_COLUMNCLICK) {
        // The user looks at the list: it stays until closed or a new row arrives.
        KillTimer(TimerHide);
    }
    return false;
}

void CAlertPopB::OnTimer(UINT_PTR id) {
    switch (id) {
        case TimerShow:
            slideIn_.Start(Hwnd(), timings_.slideStepMs);
            KillTimer(TimerShow);
            break;
        case TimerTake:
            TakeRows();
            break;
        case TimerRedraw:
            ShowRows();
            break;
        case TimerHide:
            KillTimer(TimerHide);
            ShowRows();
            hub_.Notify(ListPopupHub::Stage::Hiding, *this);
            slideIn_.Stop();
            SlideOut(Hwnd(), timings_.slideStepMs);
            EndDialog(IDOK);
            break;
        default:
            break;
    }
}

void CAlertPopB::OnDestroy() {
    // From here on records wait in the queue for the hub to pick up.
    std::lock_guard<std::mutex> hold(hub_.lock_);
    accepting_ = nullptr;
}

ListPopupHub::ListPopupHub(const ListPopupTimings& timings) : timings_(timings) {}

bool ListPopupHub::HasOpenPopup() const {
    std::lock_guard<std::mutex> hold(lock_);
    return open_ != nullptr;
}

void ListPopupHub::Notify(Stage stage, CAlertPopB& popup) {
    if (hook_) {
        hook_(stage, popup);
    }
}

void ListPopupHub::HandOver(std::unique_ptr<AlertRecord> record) {
    if (!record) {
        return;
    }
    std::unique_ptr<CAlertPopB> popup;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (open_ != nullptr) {
            open_->QueueLocked(std::move(record));
            return;
        }
        popup = std::make_unique<CAlertPopB>(*this, timings_);
        popup->QueueLocked(std::move(record));
        open_ = popup.get();
    }
    while (popup) {
        Notify(Stage::Registered, *popup);
        const bool shown = popup->DoModal() != -1;
        Notify(Stage::Ended, *popup);
        // Records that came after the window's last look at its queue open the next popup;
        // whoever hands one over meanwhile still finds a popup registered.
        std::unique_ptr<CAlertPopB> next;
        CAlertPopB::Records late;
        {
            std::lock_guard<std::mutex> hold(lock_);
            late = popup->TakeQueuedLocked();
            if (shown && !late.empty()) {
                next.reset(new (std::nothrow) CAlertPopB(*this, timings_));
                if (next) {
                    next->queued_ = std::move(late);
                }
            }
            open_ = next.get();
        }
        popup = std::move(next);
    }
}

ListPopupHub& ProcessListPopupHub() {
    static ListPopupHub* hub = new ListPopupHub();
    return *hub;
}

DWORD WINAPI ListPopupThread(void* record) {
    std::unique_ptr<AlertRecord> owned(static_cast<AlertRecord*>(record));
    try {
        ProcessListPopupHub().HandOver(std::move(owned));
    } catch (const std::bad_alloc&) {
        // No memory for the popup: the detection goes unlisted.
    }
    return 0;
}

bool ListPopupHub::QueueIfOpen(std::unique_ptr<AlertRecord>& record) {
    std::lock_guard<std::mutex> hold(lock_);
    if (open_ == nullptr) {
        return false;
    }
    open_->QueueLocked(std::move(record));
    return true;
}

void StartListPopup(std::unique_ptr<AlertRecord> record) {
    // While a popup is open the record only joins its queue: no thread is needed for that,
    // which keeps a flood of reports from starting a thread each.
    if (!record || ProcessListPopupHub().QueueIfOpen(record)) {
        return;
    }
    VX::Win::UniqueHandle thread(
        ::CreateThread(nullptr, 0, &ListPopupThread, record.get(), 0, nullptr));
    if (thread) {
        record.release();  // the thread owns it now
    }
}

}  // namespace VX::AlertUi
