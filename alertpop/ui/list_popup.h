// The list popup: detections the driver only reports, one row each, in a popup that slides
// up in the corner and goes ten seconds after its newest row. One is open at a time; records
// that arrive while it is open become further rows.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "alertpop/channel/alert_record.h"
#include "alertpop/ui/slide.h"
#include "alertpop/ui/sorted_rows.h"
#include "vx/ui/dialog.h"

namespace VX::AlertUi {

// Posted to the open popup when records start to wait in its queue (wParam and lParam 0).
inline constexpr UINT WM_LIST_ADD = WM_USER + 101;

struct ListPopupTimings {
    UINT showMs = 10;     // from creation to the slide-in
    UINT hideMs = 10000;  // from the newest row to the slide-out
    DWORD slideStepMs = kSlideStepMs;
    UINT takeMs = 100;     // while rows keep coming the window takes them this often
    UINT redrawMs = 1000;  // rows of a burst are shown at most this often
};

class ListPopupHub;

class CAlertPopB : public VX::UI::Dialog {
public:
    enum TimerId : UINT_PTR { TimerShow = 1, TimerHide = 2, TimerTake = 3, TimerRedraw = 4 };
    // Records taken into rows per wake-up at most, so that the window keeps answering
    // however many wait.
    static constexpr size_t kBatchRows = 500;

    CAlertPopB(ListPopupHub& hub, const ListPopupTimings& timings);

    HWND List() const;

protected:
    BOOL OnInitDialog() override;
    bool OnNotify(NMHDR* header, LRESULT* result) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    friend class ListPopupHub;
    using Records = std::deque<std::unique_ptr<Channel::AlertRecord>>;

    // Both under the hub's lock. A record queued while the window takes rows is announced
    // with WM_LIST_ADD; one queued before the window exists waits for its initialisation.
    void QueueLocked(std::unique_ptr<Channel::AlertRecord> record);
    Records TakeQueuedLocked();

    // Takes a batch of queued records as rows; false when there were none. While rows keep
    // coming the window looks at the queue on a timer instead of being told of every
    // record: a post per record would cost the driver's worker threads a call each and the
    // window a wake-up each. Records left over wait for the next look, soon after. A few
    // rows after a quiet spell are shown at once; a burst's wait for the redraw timer.
    bool AddQueuedRows();
    void TakeRows();
    // The first batch of the rows queued when the window was made, shown at once rather than
    // on the redraw timer, and the list laid out before it is on screen.
    void TakeFirstRows();
    static constexpr UINT kFirstRows = WM_USER + 102;  // posted to itself by OnInitDialog
    // Shows the rows taken since. The list holds no rows of its own (owner data): it learns
    // the new count, its selection follows the rows it was on, and the newest row comes
    // into view. Each showing costs the list a repaint of its rows and its scroll bar, slow
    // under load, so a flood's rows are shown once per redraw period.
    void ShowRows();
    void FillCell(LVITEMW& item) const;

    ListPopupHub& hub_;
    ListPopupTimings timings_;
    bool showTimerStarted_ = false;
    bool redrawTimed_ = false;
    ULONGLONG lastBatchTick_ = 0;
    static constexpr size_t kLiveRows = 8;  // larger batches always wait for the redraw
    SortedRows rows_;
    Records queued_;            // guarded by the hub's lock
    HWND accepting_ = nullptr;  // the window while it takes rows; guarded by the hub's lock
    // A WM_LIST_ADD or a look on the take timer is on its way; guarded by the hub's lock.
    bool addPosted_ = false;
    SlideInThread slideIn_;
};

// The process-wide list-popup lock and the open popup it guards.
class ListPopupHub {
public:
    explicit ListPopupHub(const ListPopupTimings& timings = {});
    ListPopupHub(const ListPopupHub&) = delete;
    ListPopupHub& operator=(const ListPopupHub&) = delete;

    // Gives the record to the open popup and returns at once. When none is open, opens one
    // and runs it modally on the calling thread; records that reach it after its window
    // ended open a new popup on the same thread, so none is lost.
    void HandOver(std::unique_ptr<Channel::AlertRecord> record);
    bool HasOpenPopup() const;
    // Queues the record with the open popup and takes it; false (record kept) when none is
    // open.
    bool QueueIfOpen(std::unique_ptr<Channel::AlertRecord>& record);

    // Test seam: called on the popup's thread, without the lock, at the points where a
    // record handed over by another thread could go astray.
    enum class Stage {
        Registered,  // registered as open, window not made yet
        Hiding,      // hide timer fired, window about to slide out and end
        Ended,       // window gone, popup still registered
    };
    using StageHook = std::function<void(Stage, CAlertPopB&)>;
    void SetStageHookForTest(StageHook hook) { hook_ = std::move(hook); }

private:
    friend class CAlertPopB;
    void Notify(Stage stage, CAlertPopB& popup);

    mutable std::mutex lock_;
    CAlertPopB* open_ = nullptr;
    ListPopupTimings timings_;
    StageHook hook_;
};

// The program's one hub; never destroyed, so a process ending on another thread finds it.
ListPopupHub& ProcessListPopupHub();

// Thread function: `record` is an AlertRecord* whose ownership passes to the thread.
DWORD WINAPI ListPopupThread(void* record);

// Starts ListPopupThread for the record and returns at once; the record is dropped when no
// thread can be started.
void StartListPopup(std::unique_ptr<Channel::AlertRecord> record);

}  // namespace VX::AlertUi
