#include "alertpop/ui/list_popup.h"

#include <commctrl.h>

#include <new>
#include <utility>

#include "alertpop/ui/resource.h"
#include "vx/ui/controls.h"
#include "vx/win/scoped_handle.h"
#include "vx/win/u16.h"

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
    Records records;
    {
        std::lock_guard<std::mutex> hold(hub_.lock_);
        records = std::exchange(queued_, {});
        // Rows came: look again on the timer. None: the next record posts a notice.
        addPosted_ = !records.empty() && SetTimer(TimerTake, timings_.takeMs);
    }
    if (records.empty()) {
        KillTimer(TimerTake);
        return false;
    }
    HWND list = List();
    // A few rows after a quiet spell are drawn at once; a burst waits for the redraw timer,
    // because every row inserted into a drawing list costs it a scroll and a repaint.
    const ULONGLONG now = ::GetTickCount64();
    const bool burst = now - lastBatchTick_ < timings_.redrawMs || records.size() > kLiveRows;
    lastBatchTick_ = now;
    if (!drawingHeld_ && burst) {
        ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
        drawingHeld_ = true;
        redrawTimed_ = SetTimer(TimerRedraw, timings_.redrawMs);
    }
    for (const auto& record : records) {
        const int row = VX::UI::ListInsertRow(list, VX::Win::ToWide(record->virusName).c_str());
        if (row >= 0) {
            VX::UI::ListSetCell(list, row, 1, VX::Win::ToWide(record->displayPath).c_str());
            newestRow_ = row;
        }
    }
    if (!drawingHeld_) {
        ScrollToNewestRow();
    } else if (!redrawTimed_) {
        ShowNewRows();
    }
    return true;
}

void CAlertPopB::ScrollToNewestRow() {
    if (newestRow_ >= 0) {
        ::SendMessageW(List(), LVM_ENSUREVISIBLE, newestRow_, FALSE);
    }
}

void CAlertPopB::ShowNewRows() {
    if (!drawingHeld_) {
        return;
    }
    KillTimer(TimerRedraw);
    drawingHeld_ = false;
    HWND list = List();
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ScrollToNewestRow();
    ::InvalidateRect(list, nullptr, TRUE);
}

BOOL CAlertPopB::OnInitDialog() {
    HWND list = List();
    const DWORD extended = LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES;
    ::SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, extended, extended);
    VX::UI::ListAddColumn(list, L"Virus Name", 100);
    VX::UI::ListAddColumn(list, L"File Name", 200);
    {
        std::lock_guard<std::mutex> hold(hub_.lock_);
        accepting_ = Hwnd();
    }
    AddQueuedRows();
    ShowNewRows();
    PlaceBelowScreen(Hwnd());
    if (!showTimerStarted_) {
        showTimerStarted_ = true;
        SetTimer(TimerShow, timings_.showMs);
    }
    SetTimer(TimerHide, timings_.hideMs);
    return TRUE;
}

bool CAlertPopB::OnMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_LIST_ADD) {
        return false;
    }
    TakeRows();
    *result = 0;
    return true;
}

void CAlertPopB::TakeRows() {
    // The popup stays its full time after the newest row.
    if (AddQueuedRows()) {
        SetTimer(TimerHide, timings_.hideMs);
    }
}

bool CAlertPopB::OnNotify(NMHDR* header, LRESULT*) {
    if (header->idFrom == IDC_DETECTION_LIST &&
        (header->code == NM_CLICK || header->code == LVN_COLUMNCLICK)) {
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
            ShowNewRows();
            break;
        case TimerHide:
            KillTimer(TimerHide);
            ShowNewRows();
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
