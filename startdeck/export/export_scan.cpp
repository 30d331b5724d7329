#include "startdeck/export/export_scan.h"

#include <windows.h>

#include <unordered_map>

#include "startdeck/scan/startup_speed_impl.h"
#include "vx/win/srw_lock.h"

namespace Security::Export {

namespace {

// The scan's callbacks take no context: the list of the one scan running.
std::vector<StartupItem>* g_items = nullptr;

void Collect(const StartupItem* item) {
    g_items->push_back(*item);
}

// The checks' answers, kept until the last has come.
struct Answers {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE came = CONDITION_VARIABLE_INIT;
    std::unordered_map<std::int32_t, ItemTrust> bySerial;  // guarded by lock
    bool done = false;                                     // guarded by lock
};

}  // namespace

bool RunScan(std::shared_ptr<SourceSet> sources, std::vector<StartupItem>& items) {
    if (!sources) {
        sources = MakeMachineSources(SourceMode::ReadOnly);
    }
    items.clear();
    g_items = &items;
    bool started = false;
    Answers answers;
    {
        StartupSpeedImpl impl(std::move(sources));
        impl.setItemCallback(&Collect);
        impl.checks().SetSinks(
            [&answers](std::int32_t serial, const ItemTrust& trust) {
                VX::Win::ExclusiveLock hold(answers.lock);
                answers.bySerial[serial] = trust;
            },
            [&answers] {
                VX::Win::ExclusiveLock hold(answers.lock);
                answers.done = true;
                ::WakeAllConditionVariable(&answers.came);
            });
        started = impl.thread().start();
        impl.thread().join();
        // The checks overlap the scan; their last answer follows its end.
        VX::Win::ExclusiveLock hold(answers.lock);
        while (started && !answers.done) {
            ::SleepConditionVariableSRW(&answers.came, &answers.lock, INFINITE, 0);
        }
    }
    g_items = nullptr;
    for (StartupItem& item : items) {
        const auto found = answers.bySerial.find(item.serial);
        if (found != answers.bySerial.end()) {
            item.trust = std::move(found->second);
        }
    }
    return started;
}

}  // namespace Security::Export
