#include "startdeck/ui/item_outbox.h"

#include "vx/win/srw_lock.h"

namespace Security {

namespace {
std::atomic<long> g_liveCopies{0};
}

void ItemCopyDeleter::operator()(StartupItem* item) const {
    if (item != nullptr) {
        delete item;
        g_liveCopies.fetch_sub(1);
    }
}

StartupItem* ItemOutbox::NewCopy(const StartupItem& item) {
    auto* copy = new StartupItem(item);
    g_liveCopies.fetch_add(1);
    return copy;
}

long ItemOutbox::LiveCopies() {
    return g_liveCopies.load();
}

ItemOutbox::ItemOutbox() {
    ::InitializeSRWLock(&lock_);
    ::InitializeConditionVariable(&opened_);
}

ItemOutbox::~ItemOutbox() {
    Close();
}

void ItemOutbox::Open(HWND target) {
    HWND notify = nullptr;
    {
        VX::Win::ExclusiveLock hold(lock_);
        target_ = target;
        closed_ = false;
        ::WakeAllConditionVariable(&opened_);
        if (!waiting_.empty() || finished_ || !answers_.empty() || checksDone_) {
            notify = NeedsNoticeLocked();
        }
    }
    if (notify != nullptr) {
        Notice(notify, WM_STARTUP_ITEM);
    }
}

void ItemOutbox::Close() {
    std::deque<ItemCopy> dropped;
    {
        VX::Win::ExclusiveLock hold(lock_);
        target_ = nullptr;
        closed_ = true;
        ::WakeAllConditionVariable(&opened_);
        dropped.swap(waiting_);
        finished_ = false;
        answers_.clear();
        checksDone_ = false;
        noticePosted_ = false;
    }
}

void ItemOutbox::BeginScan() {
    std::deque<ItemCopy> dropped;
    VX::Win::ExclusiveLock hold(lock_);
    dropped.swap(waiting_);
    finished_ = false;
    answers_.clear();
    checksDone_ = false;
    closed_ = false;
    waitedForWindow_ = false;
}

// Posting is a call into the system that a busy machine can stretch; it runs outside the
// lock, so the window never waits for it when it takes items.
void ItemOutbox::Notice(HWND target, UINT message) {
    const BOOL posted =
        post_ ? post_(target, message, 0, 0) : ::PostMessageW(target, message, 0, 0);
    if (!posted) {
        VX::Win::ExclusiveLock hold(lock_);
        noticePosted_ = false;  // the window's timer finds the items
    }
}

// Once a first page waits, the scan lets the window being made have the processor; it goes
// on when the window opens, or after half a second should the window never come (once a
// scan).
void ItemOutbox::WaitForWindowLocked() {
    if (target_ != nullptr || waitedForWindow_ || waiting_.size() < kEarlyItems) {
        return;
    }
    waitedForWindow_ = true;
    const ULONGLONG until = ::GetTickCount64() + windowWaitMs_;
    for (ULONGLONG now = ::GetTickCount64(); target_ == nullptr && !closed_ && now < until;
         now = ::GetTickCount64()) {
        ::SleepConditionVariableSRW(&opened_, &lock_, static_cast<DWORD>(until - now), 0);
    }
}

HWND ItemOutbox::NeedsNoticeLocked() {
    if (noticePosted_ || target_ == nullptr) {
        return nullptr;
    }
    noticePosted_ = true;
    return target_;
}

void ItemOutbox::PostItem(const StartupItem& item) {
    ItemCopy copy(NewCopy(item));
    HWND notify = nullptr;
    {
        VX::Win::ExclusiveLock hold(lock_);
        if (closed_) {
            return;  // freed by `copy`
        }
        WaitForWindowLocked();
        if (closed_) {
            return;  // the window went while the scan waited for it
        }
        waiting_.push_back(std::move(copy));
        notify = NeedsNoticeLocked();
    }
    if (notify != nullptr) {
        Notice(notify, WM_STARTUP_ITEM);
    }
}

// Changes what waits unless the outbox is closed, and tells the window when no notice is on
// its way; the notice is posted outside the lock.
template <typename Change>
void ItemOutbox::PostLocked(UINT message, Change&& change) {
    HWND notify = nullptr;
    {
        VX::Win::ExclusiveLock hold(lock_);
        if (closed_) {
            return;
        }
        change();
        notify = NeedsNoticeLocked();
    }
    if (notify != nullptr) {
        Notice(notify, message);
    }
}

void ItemOutbox::PostFinished() {
    PostLocked(WM_SCAN_FINISHED, [this] { finished_ = true; });
}

std::vector<ItemCopy> ItemOutbox::Take(size_t most, bool* finished) {
    std::vector<ItemCopy> items;
    VX::Win::ExclusiveLock hold(lock_);
    // The next item or finish posts a new notice.
    noticePosted_ = false;
    while (items.size() < most && !waiting_.empty()) {
        items.push_back(std::move(waiting_.front()));
        waiting_.pop_front();
    }
    *finished = finished_ && waiting_.empty();
    if (*finished) {
        finished_ = false;  // told once
    }
    return items;
}

void ItemOutbox::PostAnswer(std::int32_t serial, const ItemTrust& trust) {
    PostLocked(WM_STARTUP_ITEM, [&] { answers_.push_back(CheckAnswer{serial, trust}); });
}

void ItemOutbox::PostChecksDone() {
    PostLocked(WM_STARTUP_ITEM, [this] { checksDone_ = true; });
}

std::vector<CheckAnswer> ItemOutbox::TakeAnswers(size_t most, bool* done) {
    std::vector<CheckAnswer> answers;
    VX::Win::ExclusiveLock hold(lock_);
    noticePosted_ = false;
    while (answers.size() < most && !answers_.empty()) {
        answers.push_back(std::move(answers_.front()));
        answers_.pop_front();
    }
    *done = checksDone_ && answers_.empty();
    if (*done) {
        checksDone_ = false;  // told once
    }
    return answers;
}

bool ItemOutbox::Pending() const {
    VX::Win::SharedLock hold(lock_);
    return finished_ || !waiting_.empty() || !answers_.empty() || checksDone_;
}

}  // namespace Security
