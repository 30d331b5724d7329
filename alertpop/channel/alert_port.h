// The program's end of the filter driver's communication port: six reads outstanding on
// one completion port served by six workers, each message handed to one handler and the
// handler's reply sent back; commands sent on any thread.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <functional>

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
    // Closes the port and waits for the workers to leave (handlers must return).
    ~CAlertPort();
    CAlertPort(const CAlertPort&) = delete;
    CAlertPort& operator=(const CAlertPort&) = delete;

    // S_OK once the port is open and the reads are posted; the connection's HRESULT; or
    // HRESULT_FROM_WIN32 of the error when no completion port can be made.
    HRESULT Connect(const wchar_t* portName, PortHandler handler);

    // Passes the block unchanged to the driver; true only for S_OK. False at once when not
    // connected. Safe on any thread, also while Close() runs on another.
    bool SendCommand(const void* block, DWORD length, void* answer = nullptr,
                     DWORD answerLength = 0, DWORD* bytesReturned = nullptr);

    // Closes the port; the workers then end and the last one closes the completion port
    // (at once when no worker is left).
    void Close();

    bool IsConnected() const;
    LONG LiveWorkers() const { return liveWorkers_.load(); }
    int ReadBufferCount() const;

    // Test seam: the wait for a completed read (default GetQueuedCompletionStatus), so a test
    // can make it fail with a code Wine never produces.
    using CompletionWait = BOOL(WINAPI*)(HANDLE, LPDWORD, PULONG_PTR, LPOVERLAPPED*, DWORD);
    void SetCompletionWaitForTest(CompletionWait wait) { completionWait_ = wait; }

private:
    struct ReadBuffer;
    static DWORD WINAPI WorkerMain(void* self);
    void WorkerLoop();
    bool PostRead(ReadBuffer* buffer);
    void CloseHandlesLocked();

    // Guards the two handles: senders and workers hold it shared while they use the port,
    // closing takes it exclusively, so no call ever sees a handle that is being closed.
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    HANDLE port_ = nullptr;
    HANDLE completionPort_ = nullptr;
    PortHandler handler_;
    std::atomic<LONG> liveWorkers_{0};
    // Workers started without a read posted for them (guarded by lock_).
    LONG surplusWorkers_ = 0;
    std::array<VX::Win::UniqueHeapBlock, kWorkerCount> buffers_;
    CompletionWait completionWait_ = &::GetQueuedCompletionStatus;
};

// The process's one port, alive until the process ends.
CAlertPort& ProcessAlertPort();

}  // namespace VX::Channel
