// The program's end of the filter driver's communication port: six reads outstanding on
// one completion port served by six workers, each message handed to one handler and the
// handler's reply sent back; commands sent on any thread.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "alertpop/channel/alert_wire.h"
#include "vx/win/scoped_handle.h"

namespace VX::Channel {

// Runs on a worker thread and may block as long as it needs (a popup waits about a minute);
// it fills the reply, or sets its status to kStatusReplyMessageMismatch to send none.
using PortHandler = std::function<void(const MessageView& message, AlertReply& reply)>;

class CAlertPort {
public:
    static constexpr int kWorkerCount = 6;
    static constexpr DWORD kCompletionConcurrency = 6;
    static constexpr DWORD kCompletionErrorKeepWaiting = ERROR_NOACCESS;  // 998

    CAlertPort();
    // Closes the port and waits until every worker thread has ended (handlers must return;
    // so never from a handler).
    ~CAlertPort();
    CAlertPort(const CAlertPort&) = delete;
    CAlertPort& operator=(const CAlertPort&) = delete;

    // S_OK once the port is open and the reads are posted; the connection's HRESULT;
    // HRESULT_FROM_WIN32 of the error when no completion port or no worker can be made;
    // HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED) while connected or connecting. After
    // Close() it connects again, once the earlier workers have ended (so never from a handler).
    HRESULT Connect(const wchar_t* portName, PortHandler handler);

    // Passes the block unchanged to the driver; true only for S_OK. False at once when not
    // connected. Safe on any thread, also while Close() runs on another.
    bool SendCommand(const void* block, DWORD length, void* answer = nullptr,
                     DWORD answerLength = 0, DWORD* bytesReturned = nullptr);

    // Closes the port (once no send or reply still uses the handle); the workers then end
    // and the last one closes the completion port. Returns at once.
    void Close();

    bool IsConnected() const;
    // 0 only once both handles are closed.
    LONG LiveWorkers() const { return liveWorkers_.load(); }
    int ReadBufferCount() const;

    // Test seam: the wait for a completed read (default GetQueuedCompletionStatus), so a test
    // can make it fail with a code Wine never produces.
    using CompletionWait = BOOL(WINAPI*)(HANDLE, LPDWORD, PULONG_PTR, LPOVERLAPPED*, DWORD);
    void SetCompletionWaitForTest(CompletionWait wait) { completionWait_ = wait; }

    // Test seam: called by the worker that brought the live-worker count to 0, right after,
    // on its way out. Process-wide, so a test can hold that worker while its port goes.
    using LastWorkerHook = void (*)();
    static void SetLastWorkerHookForTest(LastWorkerHook hook);

private:
    struct ReadBuffer;
    // The port handle, closed when the last holder lets go: Close() and the last worker drop
    // the object's reference, and a send or reply that took one before keeps the handle
    // (and so its value) valid until its call returns.
    using PortRef = std::shared_ptr<VX::Win::UniqueHandle>;

    static DWORD WINAPI WorkerMain(void* self);
    HRESULT ConnectClaimed(const wchar_t* portName, PortHandler handler);
    void WorkerLoop();
    PortRef PortInUse() const;
    bool PostRead(ReadBuffer* buffer);
    void LeaveAsWorker(HANDLE completion);
    void DrainReads(HANDLE completion);
    void JoinWorkers();
    void FreeBuffers();

    // Guards port_, completionPort_ and connecting_; never held across a call that can wait.
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    PortRef port_;
    // Closed only by the last worker, once no thread waits on it any more.
    HANDLE completionPort_ = nullptr;
    bool connecting_ = false;
    // Set before the workers run; read by them only.
    PortHandler handler_;
    std::atomic<LONG> liveWorkers_{0};
    // Reads of the current connection whose completion has not been taken from its
    // completion port yet.
    std::atomic<LONG> pendingReads_{0};
    // The last worker could not wait for every read to complete: their buffers are never freed.
    bool readsAbandoned_ = false;
    // Used by Connect and the destructor only, never by the workers.
    std::array<VX::Win::UniqueHandle, kWorkerCount> threads_;
    std::array<VX::Win::UniqueHeapBlock, kWorkerCount> buffers_;
    CompletionWait completionWait_ = &::GetQueuedCompletionStatus;
};

// The process's one port, alive until the process ends.
CAlertPort& ProcessAlertPort();

}  // namespace VX::Channel
