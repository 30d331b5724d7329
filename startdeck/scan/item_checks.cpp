#include "startdeck/scan/item_checks.h"

#include <windows.h>

#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

#include "startdeck/fileread/file_read_guard.h"
#include "vx/win/scoped_handle.h"
#include "vx/win/srw_lock.h"

namespace Security {

struct ItemChecks::State {
    State(std::shared_ptr<Trust::SignatureCache> c, Trust::WritableFolders f)
        : cache(std::move(c)), folders(std::move(f)) {}

    struct Job {
        StartupItem item;
        std::uint64_t generation = 0;
        bool end = false;  // the scan's last entry has gone before: tell the end
    };

    const std::shared_ptr<Trust::SignatureCache> cache;
    const Trust::WritableFolders folders;

    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE work = CONDITION_VARIABLE_INIT;
    std::deque<Job> jobs;          // guarded by lock
    std::uint64_t generation = 0;  // guarded by lock: the running scan
    bool closing = false;          // guarded by lock: the owner has gone
    bool workerStarted = false;    // guarded by lock

    // Held around each sink call and by Abandon, so that no sink outlasts Abandon.
    SRWLOCK sinkLock = SRWLOCK_INIT;
    bool abandoned = false;  // guarded by sinkLock
    CheckedSink checked;     // guarded by sinkLock
    DoneSink done;           // guarded by sinkLock

    void Run();
    // `sameScan`: the signatures this scan has already answered, by file name.
    ItemTrust Check(const StartupItem& item, FileRead::FileReadGuard& reads,
                    std::unordered_map<std::wstring, Trust::Signature>& sameScan) const;
};

namespace {

DWORD WINAPI CheckWorker(void* parameter) {
    // The worker keeps the state alive: it may outlive the owner.
    std::unique_ptr<std::shared_ptr<ItemChecks::State>> state(
        static_cast<std::shared_ptr<ItemChecks::State>*>(parameter));
    (*state)->Run();
    return 0;
}

// Queues a job of the running scan, starting the worker with the first.
void PushJob(const std::shared_ptr<ItemChecks::State>& state, ItemChecks::State::Job job) {
    bool start = false;
    {
        VX::Win::ExclusiveLock hold(state->lock);
        if (!job.end) {
            job.generation = state->generation;
        }
        state->jobs.push_back(std::move(job));
        start = !state->workerStarted;
        state->workerStarted = true;
        ::WakeConditionVariable(&state->work);
    }
    if (!start) {
        return;
    }
    auto parameter = std::make_unique<std::shared_ptr<ItemChecks::State>>(state);
    VX::Win::UniqueHandle thread(
        ::CreateThread(nullptr, 0, &CheckWorker, parameter.get(), 0, nullptr));
    if (thread) {
        (void)parameter.release();  // the worker's now
        return;
    }
    VX::Win::ExclusiveLock hold(state->lock);
    state->workerStarted = false;  // the next job tries again
}

}  // namespace

ItemTrust ItemChecks::State::Check(
    const StartupItem& item, FileRead::FileReadGuard& reads,
    std::unordered_map<std::wstring, Trust::Signature>& sameScan) const {
    Trust::Signature signature;
    if (item.checkedFile.empty()) {
        signature.reason =
            item.host.empty() ? L"no file to check" : item.host + L" runs no file that is there";
    } else if (const auto known = sameScan.find(item.checkedFile); known != sameScan.end()) {
        // Entries share files: one scan asks after each file once, not once per entry.
        signature = known->second;
    } else {
        signature = cache->Check(reads, item.checkedFile);
        sameScan.emplace(item.checkedFile, signature);
    }
    return Trust::JudgeItem(item, signature, folders);
}

void ItemChecks::State::Run() {
    // Reads run on the guard's worker, so that a stalled file holds no check for long.
    FileRead::FileReadGuard reads;
    std::unordered_map<std::wstring, Trust::Signature> sameScan;
    std::uint64_t sameScanOf = 0;
    for (;;) {
        Job job;
        {
            VX::Win::ExclusiveLock hold(lock);
            while (jobs.empty() && !closing) {
                ::SleepConditionVariableSRW(&work, &lock, INFINITE, 0);
            }
            if (closing) {
                return;
            }
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        if (job.generation != sameScanOf) {
            sameScan.clear();
            sameScanOf = job.generation;
        }
        ItemTrust trust;
        if (!job.end) {
            trust = Check(job.item, reads, sameScan);
        }
        VX::Win::ExclusiveLock sinks(sinkLock);
        {
            VX::Win::SharedLock hold(lock);
            if (job.generation != generation) {
                continue;  // a newer scan has begun: this answer is nobody's
            }
        }
        if (abandoned) {
            continue;
        }
        if (!job.end && checked) {
            checked(job.item.serial, trust);
        } else if (job.end && done) {
            done();
        }
    }
}

ItemChecks::ItemChecks(std::shared_ptr<Trust::SignatureCache> cache, Trust::WritableFolders folders)
    : state_(std::make_shared<State>(std::move(cache), std::move(folders))) {}

ItemChecks::~ItemChecks() {
    Abandon();
    VX::Win::ExclusiveLock hold(state_->lock);
    state_->closing = true;
    state_->jobs.clear();
    ::WakeAllConditionVariable(&state_->work);
}

void ItemChecks::SetSinks(CheckedSink checked, DoneSink done) {
    VX::Win::ExclusiveLock hold(state_->sinkLock);
    state_->abandoned = false;
    state_->checked = std::move(checked);
    state_->done = std::move(done);
}

std::uint64_t ItemChecks::BeginScan() {
    std::deque<State::Job> dropped;
    std::uint64_t scan = 0;
    {
        VX::Win::ExclusiveLock hold(state_->lock);
        dropped.swap(state_->jobs);
        scan = ++state_->generation;
    }
    // An answer of an earlier scan that was being told when the number moved has been told.
    VX::Win::ExclusiveLock told(state_->sinkLock);
    return scan;
}

void ItemChecks::Queue(const StartupItem& item) {
    State::Job job{item, 0, false};
    // What the checks never read stays behind.
    job.item.description.clear();
    job.item.displayName.clear();
    PushJob(state_, std::move(job));
}

void ItemChecks::EndScan(std::uint64_t scan) {
    PushJob(state_, State::Job{StartupItem{}, scan, true});
}

void ItemChecks::Abandon() {
    VX::Win::ExclusiveLock hold(state_->sinkLock);
    state_->abandoned = true;
}

long ItemChecks::Checks() const {
    return state_->cache->Checks();
}

}  // namespace Security
