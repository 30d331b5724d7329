// The scan's owner, embedded in the window: the scan thread, the window's two callbacks,
// and the item actions Clean and Change.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "startdeck/scan/item_operations.h"
#include "startdeck/scan/source_set.h"
#include "startdeck/scan/startup_item.h"
#include "startdeck/scan/startup_speed_thread.h"

namespace Security {

class StartupSpeedImpl {
public:
    // Null sources, operations or checks: those of the machine.
    explicit StartupSpeedImpl(std::shared_ptr<SourceSet> sources = nullptr,
                              std::shared_ptr<ItemOperations> operations = nullptr,
                              std::shared_ptr<ItemChecks> checks = nullptr);
    // Ends a scan still running (EndScan) before anything goes.
    virtual ~StartupSpeedImpl();
    StartupSpeedImpl(const StartupSpeedImpl&) = delete;
    StartupSpeedImpl& operator=(const StartupSpeedImpl&) = delete;

    void setItemCallback(ItemCallback callback) { itemCallback_.store(callback); }
    void setFinishedCallback(FinishedCallback callback) { finishedCallback_.store(callback); }
    StartupSpeedThread& thread() { return *thread_; }
    // The signature checks of every scan of this owner; their cache lives as long as it does.
    ItemChecks& checks() { return *checks_; }

    // For an owner that is going away: abandons a running scan and its checks, and waits for it at
    // most `waitMs`. A worker that does not end by then (stuck in a source) is left to finish on
    // its own: its thread object is kept alive for it, it delivers nothing more, and a fresh
    // thread object takes its place. True when no scan was left running.
    bool EndScan(DWORD waitMs = kEndScanWaitMs);
    // Whether any owner in this process left a scan running: the process then ends without
    // running its static destructors under the worker (ExitProcess).
    static bool ScanLeftRunning() { return scanLeftRunning_.load(); }
    static constexpr DWORD kEndScanWaitMs = 1000;

    // Removes the entry for good; the item is left as it is.
    bool cleanItem(const StartupItem& item);
    // Switches the entry to the opposite of item.enabled. On success `location` (and a
    // folder file's `path`) say where the entry is now; `enabled` is the caller's to flip.
    bool changeItem(StartupItem& item);
    // Both refuse an item of the "Other" list without touching the machine: false, with
    // kListedOnlyError as the last error (listed_only.h).
    // The system error code the last failed cleanItem or changeItem left behind (the
    // operation's thread's last error); 0 after a success or when the cause is not known.
    DWORD lastError() const { return lastError_; }

    // The instance the thread's plain-function callbacks reach (one per process).
    static StartupSpeedImpl* instance() { return instance_.load(); }

private:
    static void ForwardItem(const StartupItem* item);
    static void ForwardFinished();
    std::unique_ptr<StartupSpeedThread> MakeThread() const;
    bool RunTaskOperation(const StartupItem& item, bool remove, bool enable);
    bool Clean(const StartupItem& item);
    bool Change(StartupItem& item);

    static std::atomic<StartupSpeedImpl*> instance_;
    static std::atomic<bool> scanLeftRunning_;

    std::atomic<ItemCallback> itemCallback_{nullptr};
    std::atomic<FinishedCallback> finishedCallback_{nullptr};
    std::shared_ptr<SourceSet> sources_;
    std::shared_ptr<ItemOperations> operations_;
    std::shared_ptr<ItemChecks> checks_;
    std::unique_ptr<StartupSpeedThread> thread_;
    DWORD lastError_ = 0;
};

}  // namespace Security
