#include "vx/threading/thread_if.h"

namespace VX::Threading {

ThreadIf::~ThreadIf() = default;

bool ThreadIf::start() {
    if (threadId_.load() != 0) {
        return false;
    }
    handle_.Reset();
    stopRequested_.store(false);
    // Suspended, so that the id is stored before the worker can end and clear it.
    DWORD id = 0;
    HANDLE thread = ::CreateThread(nullptr, 0, &ThreadIf::Entry, this, CREATE_SUSPENDED, &id);
    if (thread == nullptr) {
        return false;
    }
    threadId_.store(id);
    handle_.Reset(thread);
    if (::ResumeThread(thread) == static_cast<DWORD>(-1)) {
        // Never ran: end it, so that nothing is left marked as running.
        ::TerminateThread(thread, 1);
        ::WaitForSingleObject(thread, INFINITE);
        threadId_.store(0);
        handle_.Reset();
        return false;
    }
    return true;
}

void ThreadIf::requestStop() {
    stopRequested_.store(true);
}

void ThreadIf::join() {
    if (!handle_) {
        return;
    }
    // The handle is signalled only once the entry routine has returned, so a worker that has
    // called its exit callback but not yet cleared its id is waited for too.
    ::WaitForSingleObject(handle_.Get(), INFINITE);
    handle_.Reset();
    threadId_.store(0);
}

bool ThreadIf::joinFor(DWORD ms) {
    if (handle_ && ::WaitForSingleObject(handle_.Get(), ms) != WAIT_OBJECT_0) {
        return false;
    }
    join();
    return true;
}

DWORD WINAPI ThreadIf::Entry(void* param) {
    auto* self = static_cast<ThreadIf*>(param);
    self->run();
    const ThreadExitCallback callback = self->exitCallback_.load();
    if (self->notifyOnExit_.load() && callback != nullptr) {
        callback(self);
    }
    self->threadId_.store(0);
    return 0;
}

}  // namespace VX::Threading
