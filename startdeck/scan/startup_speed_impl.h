// The scan's owner, embedded in the window: the scan thread, the window's two callbacks,
// and the item actions Clean and Change.
#pragma once

#include <atomic>
#include <memory>

#include "startdeck/scan/item_operations.h"
#include "startdeck/scan/source_set.h"
#include "startdeck/scan/startup_item.h"
#include "startdeck/scan/startup_speed_thread.h"

namespace Security {

using FinishedCallback = void (*)();

class StartupSpeedImpl {
public:
    // Null sources or operations: those of the machine.
    explicit StartupSpeedImpl(std::shared_ptr<SourceSet> sources = nullptr,
                              std::shared_ptr<ItemOperations> operations = nullptr);
    // Ends a scan still running (abandoned, then joined) before anything goes.
    virtual ~StartupSpeedImpl();
    StartupSpeedImpl(const StartupSpeedImpl&) = delete;
    StartupSpeedImpl& operator=(const StartupSpeedImpl&) = delete;

    void setItemCallback(ItemCallback callback) { itemCallback_.store(callback); }
    void setFinishedCallback(FinishedCallback callback) { finishedCallback_.store(callback); }
    StartupSpeedThread& thread() { return *thread_; }

    // Removes the entry for good; the item is left as it is.
    bool cleanItem(const StartupItem& item);
    // Switches the entry to the opposite of item.enabled. On success `location` (and a
    // folder file's `path`) say where the entry is now; `enabled` is the caller's to flip.
    bool changeItem(StartupItem& item);

    // The instance the thread's plain-function callbacks reach (one per process).
    static StartupSpeedImpl* instance() { return instance_.load(); }

private:
    static void ForwardItem(const StartupItem* item);
    static void ForwardFinished(VX::Threading::ThreadIf* thread);
    bool RunTaskOperation(const StartupItem& item, bool remove, bool enable);

    static std::atomic<StartupSpeedImpl*> instance_;

    std::atomic<ItemCallback> itemCallback_{nullptr};
    std::atomic<FinishedCallback> finishedCallback_{nullptr};
    std::shared_ptr<ItemOperations> operations_;
    std::unique_ptr<StartupSpeedThread> thread_;
};

}  // namespace Security
