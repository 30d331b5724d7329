// The scan: reads the sources in order on a worker thread and hands every entry, as a
// StartupItem, to the item callback; the finished callback follows the last item.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "startdeck/cmdline/description_cache.h"
#include "startdeck/scan/item_checks.h"
#include "startdeck/scan/item_facts.h"
#include "startdeck/scan/source_set.h"
#include "startdeck/scan/startup_item.h"
#include "vx/threading/thread_if.h"

namespace Security {

class StartupSpeedThread : public VX::Threading::ThreadIf {
public:
    // `sources` null: the machine's own (MakeMachineSources), made afresh for each scan.
    explicit StartupSpeedThread(std::shared_ptr<SourceSet> sources = nullptr);
    // Abandons and joins a scan still running, so that no callback outlives the object.
    ~StartupSpeedThread() override;

    void setItemCallback(ItemCallback callback) { itemCallback_.store(callback); }
    void setFinishedCallback(FinishedCallback callback) { finishedCallback_.store(callback); }
    // Where delivered entries go to have their signatures checked; none: not checked. Set
    // before start.
    void setChecks(std::shared_ptr<ItemChecks> checks) { checks_ = std::move(checks); }

    // A stop request (Cancel Scan) ends the scan before its next source or item; the items
    // delivered so far stand, and the finished callback still comes.
    void run() override;

    // For an owner that is going away: the scan delivers nothing more, not even its finish,
    // and ends before its next source or item. Once this returns no callback is running, so
    // the owner may go even while the worker is still stuck inside a source (a listing or a
    // file read that does not return). Cleared by start.
    void abandon();
    bool start() override;

    // Scans of this process whose run() has not returned, left-behind ones included.
    static long LiveScans() { return liveScans_.load(); }

private:
    bool Stopped() const { return abandoned_.load() || stopRequested(); }
    // `machineRun32`: as ItemFacts::Fill takes it.
    bool Deliver(StartupItem& item, ItemFacts& facts, VX::CmdLine::CDescriptionCache& descriptions,
                 bool machineRun32 = false);
    void Finish();
    void RunSources(SourceSet& sources);

    std::atomic<ItemCallback> itemCallback_{nullptr};
    std::atomic<FinishedCallback> finishedCallback_{nullptr};
    std::shared_ptr<SourceSet> sources_;
    std::shared_ptr<ItemChecks> checks_;
    std::atomic<bool> abandoned_{false};
    // Held around each callback and by abandon, so that no callback outlasts abandon.
    SRWLOCK callbackLock_ = SRWLOCK_INIT;
    static std::atomic<long> liveScans_;
};

}  // namespace Security
