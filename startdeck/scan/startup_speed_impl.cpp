#include "startdeck/scan/startup_speed_impl.h"

#include <windows.h>

#include <utility>

#include "startdeck/scan/listed_only.h"
#include "startdeck/scan/item_where.h"
#include "vx/win/scoped_handle.h"

namespace Security {

std::atomic<StartupSpeedImpl*> StartupSpeedImpl::instance_{nullptr};
std::atomic<bool> StartupSpeedImpl::scanLeftRunning_{false};

StartupSpeedImpl::StartupSpeedImpl(std::shared_ptr<SourceSet> sources,
                                   std::shared_ptr<ItemOperations> operations,
                                   std::shared_ptr<ItemChecks> checks)
    : sources_(std::move(sources)),
      operations_(operations ? std::move(operations) : MakeMachineOperations()),
      checks_(checks ? std::move(checks) : std::make_shared<ItemChecks>()),
      thread_(MakeThread()) {
    instance_.store(this);
}

StartupSpeedImpl::~StartupSpeedImpl() {
    EndScan();
    StartupSpeedImpl* self = this;
    instance_.compare_exchange_strong(self, nullptr);
}

std::unique_ptr<StartupSpeedThread> StartupSpeedImpl::MakeThread() const {
    auto thread = std::make_unique<StartupSpeedThread>(sources_);
    thread->setItemCallback(&StartupSpeedImpl::ForwardItem);
    thread->setFinishedCallback(&StartupSpeedImpl::ForwardFinished);
    thread->setChecks(checks_);
    return thread;
}

bool StartupSpeedImpl::EndScan(DWORD waitMs) {
    thread_->abandon();
    checks_->Abandon();
    if (thread_->joinFor(waitMs)) {
        return true;
    }
    // Abandoned, the worker calls nothing of ours any more; it only needs its own object.
    (void)thread_.release();
    thread_ = MakeThread();
    scanLeftRunning_.store(true);
    return false;
}

void StartupSpeedImpl::ForwardItem(const StartupItem* item) {
    StartupSpeedImpl* self = instance_.load();
    if (self == nullptr) {
        return;
    }
    if (const ItemCallback callback = self->itemCallback_.load()) {
        callback(item);
    }
}

void StartupSpeedImpl::ForwardFinished() {
    StartupSpeedImpl* self = instance_.load();
    if (self == nullptr) {
        return;
    }
    if (const FinishedCallback callback = self->finishedCallback_.load()) {
        callback();
    }
}

namespace {

// One task operation, handed by address to its thread; only `result` is written there.
struct TaskCall {
    ItemOperations* operations;
    const std::wstring* key;
    std::int32_t scheduler;
    bool remove;
    bool enable;
    bool result;
    DWORD error;  // the thread's last error after a failure
};

DWORD WINAPI TaskCallEntry(void* param) {
    auto* call = static_cast<TaskCall*>(param);
    call->result = call->remove
                       ? call->operations->RemoveTask(*call->key, call->scheduler)
                       : call->operations->EnableTask(*call->key, call->enable, call->scheduler);
    call->error = call->result ? ERROR_SUCCESS : ::GetLastError();
    return 0;
}

}  // namespace

// The task interfaces want a thread of their own (their COM apartment); the window waits for
// it without serving messages, so nothing can touch the item meanwhile.
bool StartupSpeedImpl::RunTaskOperation(const StartupItem& item, bool remove, bool enable) {
    TaskCall call{operations_.get(), &item.name, item.schedulerVersion, remove, enable, false, 0};
    VX::Win::UniqueHandle worker(::CreateThread(nullptr, 0, &TaskCallEntry, &call, 0, nullptr));
    if (!worker) {
        return false;
    }
    ::WaitForSingleObject(worker.Get(), INFINITE);
    ::SetLastError(call.error);
    return call.result;
}

bool StartupSpeedImpl::cleanItem(const StartupItem& item) {
    ::SetLastError(ERROR_SUCCESS);
    const bool done = Clean(item);
    lastError_ = done ? ERROR_SUCCESS : ::GetLastError();
    return done;
}

bool StartupSpeedImpl::changeItem(StartupItem& item) {
    ::SetLastError(ERROR_SUCCESS);
    const bool done = Change(item);
    lastError_ = done ? ERROR_SUCCESS : ::GetLastError();
    return done;
}

bool StartupSpeedImpl::Clean(const StartupItem& item) {
    switch (item.kind) {
        case Service:
            return operations_->RemoveService(item.name);
        case Task:
            return RunTaskOperation(item, true, false);
        case Startup:
            return item.location < 100 ? operations_->DeleteRunValue(item.location, item.name)
                                       : operations_->DeleteFolderFile(item.location, item.path);
        case Other:
            ::SetLastError(kListedOnlyError);
            return false;
        default:
            return false;
    }
}

bool StartupSpeedImpl::Change(StartupItem& item) {
    switch (item.kind) {
        case Service:
            return operations_->EnableService(item.name, !item.enabled);
        case Task:
            return RunTaskOperation(item, false, !item.enabled);
        case Startup: {
            bool changed = false;
            if (item.location < 100) {
                changed = item.enabled ? operations_->DisableRunValue(item.location, item.name)
                                       : operations_->EnableRunValue(item.location, item.name);
            } else {
                changed = operations_->ChangeFolderFile(!item.enabled, item.location, item.path);
            }
            if (changed) {
                item.where = ItemWhere(item, std::wstring());  // the key or folder it moved to
            }
            return changed;
        }
        case Other:
            ::SetLastError(kListedOnlyError);
            return false;
        default:
            return false;
    }
}

}  // namespace Security
