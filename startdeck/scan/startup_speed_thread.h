// The scan: reads the six sources in order on a worker thread and hands every entry, as a
// StartupItem, to the item callback.
#pragma once

#include <atomic>
#include <memory>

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

    // A request to stop does not shorten a scan: every item is still delivered.
    void run() override;

    // For an owner that is going away: the scan ends before the next source or item (never
    // inside an enumerator) and delivers nothing more. Cleared by start.
    void abandon() { abandoned_.store(true); }
    bool start() override;

private:
    bool Deliver(StartupItem& item);
    void RunSources(SourceSet& sources);

    std::atomic<ItemCallback> itemCallback_{nullptr};
    std::shared_ptr<SourceSet> sources_;
    std::atomic<bool> abandoned_{false};
};

}  // namespace Security
