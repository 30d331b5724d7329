// A machine of records held in memory for scan tests, with a gate that can hold the scan
// before any source until the test lets it go.
#pragma once

#include <windows.h>

#include <atomic>
#include <vector>

#include "startdeck/scan/source_set.h"
#include "vx/win/scoped_handle.h"

namespace Security::Testing {

class SeededSources : public SourceSet {
public:
    SeededSources() {
        for (auto& e : reached_)
            e.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        for (auto& e : open_)
            e.Reset(::CreateEventW(nullptr, TRUE, TRUE, nullptr));
    }

    std::vector<FolderRecord> liveFolders, disabledFolders;
    std::vector<RunRecord> liveRun, disabledRun;
    std::vector<TaskRecord> tasks;
    std::vector<ServiceRecord> services;
    std::vector<OtherRecord> others;
    std::vector<SwitchRecord> switches;
    // How often a scan asked for the switches.
    std::atomic<int> switchReads{0};
    // What each listing reports; false = the listing failed (its records are then ignored,
    // except the tasks').
    bool liveFoldersOk = true, disabledFoldersOk = true, liveRunOk = true, disabledRunOk = true,
         servicesOk = true, othersOk = true;

    bool LiveFolderFiles(std::vector<FolderRecord>& out) override {
        out = liveFolders;
        return liveFoldersOk;
    }
    bool DisabledFolderFiles(std::vector<FolderRecord>& out) override {
        out = disabledFolders;
        return disabledFoldersOk;
    }
    bool LiveRunValues(std::vector<RunRecord>& out) override {
        out = liveRun;
        return liveRunOk;
    }
    bool DisabledRunValues(std::vector<RunRecord>& out) override {
        out = disabledRun;
        return disabledRunOk;
    }
    void Tasks(std::vector<TaskRecord>& out) override { out = tasks; }
    bool Services(std::vector<ServiceRecord>& out) override {
        out = services;
        return servicesOk;
    }
    bool OtherPlaces(std::vector<OtherRecord>& out) override {
        out = others;
        return othersOk;
    }
    void WindowsSwitches(std::vector<SwitchRecord>& out) override {
        switchReads.fetch_add(1);
        out = switches;
    }

    // The gate: Hold(s) stops the next scans before source s until Open(s).
    void Hold(Source s) { ::ResetEvent(open_[Index(s)].Get()); }
    void Open(Source s) { ::SetEvent(open_[Index(s)].Get()); }
    // True once a scan has come to source s (since the last ForgetReached).
    bool Reached(Source s) const {
        return ::WaitForSingleObject(reached_[Index(s)].Get(), 0) == WAIT_OBJECT_0;
    }
    void ForgetReached() {
        for (auto& e : reached_)
            ::ResetEvent(e.Get());
    }

    // A held gate that also ignores the owner's going away: a source stuck in a call that
    // does not return (a listing or file read on an unreachable network path).
    std::atomic<bool> stuck{false};
    // Scans inside a gate right now.
    std::atomic<int> inside{0};

    void BeforeSource(Source s, const std::atomic<bool>& abandoned) override {
        inside.fetch_add(1);
        ::SetEvent(reached_[Index(s)].Get());
        // Polls the owner's going-away flag, so a held scan never blocks a closing window.
        while (::WaitForSingleObject(open_[Index(s)].Get(), 5) == WAIT_TIMEOUT) {
            if (abandoned.load() && !stuck.load())
                break;
        }
        inside.fetch_sub(1);
    }

private:
    static int Index(Source s) { return static_cast<int>(s); }
    VX::Win::UniqueHandle reached_[kSourceCount];
    VX::Win::UniqueHandle open_[kSourceCount];
};

}  // namespace Security::Testing
