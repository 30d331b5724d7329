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
}

ItemOutbox::~ItemOutbox() {
    Close();
}

void ItemOutbox::Close() {
    VX::Win::ExclusiveLock hold(lock_);
    target_.store(nullptr);
    for (auto& entry : onTheWay_) {
        ItemCopyDeleter()(entry.first);
    }
    onTheWay_.clear();
}

// Posting happens under the lock, so Close never frees a copy between its post and its entry.
void ItemOutbox::PostItem(const StartupItem& item) {
    VX::Win::ExclusiveLock hold(lock_);
    HWND target = target_.load();
    if (target == nullptr) {
        return;
    }
    ItemCopy copy(NewCopy(item));
    const UINT_PTR scan = scan_.load();
    onTheWay_.emplace(copy.get(), scan);
    if (!::PostMessageW(target, WM_STARTUP_ITEM, reinterpret_cast<WPARAM>(copy.get()),
                        static_cast<LPARAM>(scan))) {
        onTheWay_.erase(copy.get());
        return;  // freed by `copy`
    }
    copy.release();
}

void ItemOutbox::PostFinished() {
    HWND target = target_.load();
    if (target != nullptr) {
        ::PostMessageW(target, WM_SCAN_FINISHED, scan_.load(), 0);
    }
}

ItemCopy ItemOutbox::Take(WPARAM wParam, bool* current) {
    auto* item = reinterpret_cast<StartupItem*>(wParam);
    VX::Win::ExclusiveLock hold(lock_);
    const auto found = onTheWay_.find(item);
    if (found == onTheWay_.end()) {
        return nullptr;
    }
    *current = found->second == scan_.load();
    onTheWay_.erase(found);
    return ItemCopy(item);
}

}  // namespace Security
