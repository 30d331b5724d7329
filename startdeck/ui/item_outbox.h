// The road of items from the scan thread to the window. The scan's callbacks copy each item
// into a queue; the window is told with one posted notice (WM_STARTUP_ITEM) when the queue
// starts to fill and takes the items in batches. A thread's posted-message queue is bounded
// (10,000 by default): one post per item would lose items while the window thread is busy,
// and a notice that cannot be posted only delays the items, since the window also looks at
// the queue on a timer while a scan runs. A notice carries no data, so a WM_STARTUP_ITEM
// from any other sender only makes the window look at the queue.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "startdeck/scan/startup_item.h"

namespace Security {

constexpr UINT WM_STARTUP_ITEM = WM_USER + 100;
constexpr UINT WM_SCAN_FINISHED = WM_USER + 110;

// One signature check's answer for the entry numbered `serial`.
struct CheckAnswer {
    std::int32_t serial = 0;
    ItemTrust trust;
};

struct ItemCopyDeleter {
    void operator()(StartupItem* item) const;
};
using ItemCopy = std::unique_ptr<StartupItem, ItemCopyDeleter>;

class ItemOutbox {
public:
    ItemOutbox();
    // Frees the copies still waiting.
    ~ItemOutbox();
    ItemOutbox(const ItemOutbox&) = delete;
    ItemOutbox& operator=(const ItemOutbox&) = delete;

    // Window thread. Items queue from construction (and from BeginScan after a Close) even
    // before a window is named; Open names it and tells it of what already waits.
    void Open(HWND target);
    // Nothing is queued or posted any more; waiting copies are freed. First thing when the
    // window goes.
    void Close();
    // A new scan: what an earlier scan left waiting is dropped; items queue again.
    void BeginScan();
    // The next waiting items of the running scan, at most `most`, in the order they came.
    // `finished` tells whether the scan has ended and every one of its items has been taken.
    std::vector<ItemCopy> Take(size_t most, bool* finished);
    // The next waiting check answers, at most `most`, in the order they came; `done` tells
    // whether the checks of the running scan have ended and every answer has been taken.
    std::vector<CheckAnswer> TakeAnswers(size_t most, bool* done);
    // Whether items, answers or either end wait to be taken.
    bool Pending() const;

    // Scan thread.
    void PostItem(const StartupItem& item);
    void PostFinished();
    // Checks' worker.
    void PostAnswer(std::int32_t serial, const ItemTrust& trust);
    void PostChecksDone();

    // Test seam: replaces PostMessageW for the notices.
    using PostFn = std::function<BOOL(HWND, UINT, WPARAM, LPARAM)>;
    void SetPostForTest(PostFn post) { post_ = std::move(post); }
    // Test seam: how long the scan waits for a window once a first page waits.
    void SetWindowWaitForTest(ULONGLONG ms) { windowWaitMs_ = ms; }

    // Copies made for the window that are still alive (waiting or owned by a row).
    static long LiveCopies();
    static StartupItem* NewCopy(const StartupItem& item);

private:
    // The window to notify when no notice is on its way (and marks one on its way).
    HWND NeedsNoticeLocked();
    void WaitForWindowLocked();
    void Notice(HWND target, UINT message);
    template <typename Change>
    void PostLocked(UINT message, Change&& change);

    // How many items the scan queues without a window before it waits for one.
    static constexpr size_t kEarlyItems = 20;

    mutable SRWLOCK lock_;
    CONDITION_VARIABLE opened_;        // a window was named, or the outbox closed
    HWND target_ = nullptr;            // guarded by lock_
    bool closed_ = false;              // guarded by lock_: items are dropped
    std::deque<ItemCopy> waiting_;     // guarded by lock_
    bool finished_ = false;            // guarded by lock_: the running scan has ended
    std::deque<CheckAnswer> answers_;  // guarded by lock_
    bool checksDone_ = false;          // guarded by lock_: the running scan's checks ended
    bool noticePosted_ = false;        // guarded by lock_: a notice is on its way
    bool waitedForWindow_ = false;     // guarded by lock_: this scan has waited for a window
    PostFn post_;
    ULONGLONG windowWaitMs_ = 500;
};

}  // namespace Security
