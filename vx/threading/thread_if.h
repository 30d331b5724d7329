// One worker thread at a time: start, stop request, join, and a callback on the worker when
// its work has ended. The owner (one thread) calls start, requestStop and join; the worker
// only runs run() and the exit callback.
#pragma once

#include <windows.h>

#include <atomic>

#include "vx/win/scoped_handle.h"

namespace VX::Threading {

class ThreadIf;
using ThreadExitCallback = void (*)(ThreadIf* thread);

class ThreadIf {
public:
    ThreadIf() = default;
    // Closes the kept handle. It does not wait: a derived class joins in its own destructor,
    // before its part of the object goes.
    virtual ~ThreadIf();
    ThreadIf(const ThreadIf&) = delete;
    ThreadIf& operator=(const ThreadIf&) = delete;

    // Starts a worker unless one is running. The worker is marked running before it can run,
    // so a start right after this one is ignored however fast the work ends. True when a new
    // worker was started.
    virtual bool start();
    virtual void requestStop();
    virtual void run() = 0;

    // Waits until the current worker (if any) has ended, including its exit callback, then
    // releases its handle. Returns at once when none is running.
    void join();
    // join, but gives up after `ms` milliseconds: false when the worker is still running (its
    // handle is then kept).
    bool joinFor(DWORD ms);

    // Between start and the end of the worker's entry routine.
    bool running() const { return threadId_.load() != 0; }
    bool stopRequested() const { return stopRequested_.load(); }
    // Handle of the current or last worker; null before the first start and after join.
    // For the owner's thread only.
    HANDLE handle() const { return handle_.Get(); }

    void setExitCallback(ThreadExitCallback callback) { exitCallback_.store(callback); }
    void setNotifyOnExit(bool notify) { notifyOnExit_.store(notify); }

private:
    static DWORD WINAPI Entry(void* self);

    std::atomic<ThreadExitCallback> exitCallback_{nullptr};
    VX::Win::UniqueHandle handle_;  // the owner's thread alone touches it
    std::atomic<DWORD> threadId_{0};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> notifyOnExit_{false};
};

}  // namespace VX::Threading
