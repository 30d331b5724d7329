#include "alertpop/channel/alert_port.h"

#include <fltuser.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "alertpop/channel/debug_trace.h"
#include "vx/win/srw_lock.h"

namespace VX::Channel {

// One read: the message area, then the read's OVERLAPPED. Two bytes of padding keep the
// OVERLAPPED on its natural alignment; a completion is mapped back by its offset.
struct CAlertPort::ReadBuffer {
    uint8_t area[kMessageAreaBytes];
    uint8_t pad[2];
    OVERLAPPED overlapped;
};
static_assert(sizeof(OVERLAPPED) == 32);

namespace {

constexpr HRESULT kReadPending = HRESULT_FROM_WIN32(ERROR_IO_PENDING);  // 0x800703E5
std::atomic<CAlertPort::LastWorkerHook> g_lastWorkerHook{nullptr};

}  // namespace

CAlertPort::CAlertPort() {
    static_assert(offsetof(ReadBuffer, overlapped) == kMessageAreaBytes + 2);
    static_assert(offsetof(ReadBuffer, overlapped) % alignof(OVERLAPPED) == 0);
}

CAlertPort::~CAlertPort() {
    Close();
    // The workers use `this` up to their last instruction: wait for the threads themselves.
    JoinWorkers();
    FreeBuffers();
}

bool CAlertPort::IsConnected() const {
    VX::Win::SharedLock guard(lock_);
    return port_ != nullptr;
}

int CAlertPort::ReadBufferCount() const {
    int n = 0;
    for (const auto& b : buffers_) {
        n += b.IsValid() ? 1 : 0;
    }
    return n;
}

HRESULT CAlertPort::Connect(const wchar_t* portName, PortHandler handler) {
    {
        // One claim, taken and checked in one step: no second Connect, none while connected.
        VX::Win::ExclusiveLock guard(lock_);
        if (connecting_ || port_ != nullptr) {
            return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
        }
        connecting_ = true;
    }
    HRESULT hr = ConnectClaimed(portName, std::move(handler));
    VX::Win::ExclusiveLock guard(lock_);
    connecting_ = false;
    return hr;
}

HRESULT CAlertPort::ConnectClaimed(const wchar_t* portName, PortHandler handler) {
    // After a Close(): the earlier workers have ended and their reads have completed, so
    // their threads and buffers can go.
    JoinWorkers();
    FreeBuffers();
    // Reads an earlier last worker gave up on never complete here: this connection counts
    // only its own.
    pendingReads_.store(0);
    readsAbandoned_ = false;

    VX::Win::UniqueHandle port;
    HRESULT hr = ::FilterConnectCommunicationPort(portName, 0, nullptr, 0, nullptr, port.Receive());
    if (FAILED(hr)) {
        return hr;
    }
    VX::Win::UniqueHandle completion(
        ::CreateIoCompletionPort(port.Get(), nullptr, 0, kCompletionConcurrency));
    if (!completion) {
        return HRESULT_FROM_WIN32(::GetLastError());
    }
    PortRef shared;
    try {
        shared = std::make_shared<VX::Win::UniqueHandle>(std::move(port));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }

    // The workers start suspended and are all counted before any runs, so that the one that
    // brings the count to 0 is really the last of them.
    LONG started = 0;
    DWORD startError = ERROR_SUCCESS;
    for (int i = 0; i < kWorkerCount; ++i) {
        VX::Win::UniqueHandle thread(
            ::CreateThread(nullptr, 0, &CAlertPort::WorkerMain, this, CREATE_SUSPENDED, nullptr));
        if (!thread) {
            startError = ::GetLastError();
            continue;
        }
        threads_[started++] = std::move(thread);
    }
    if (started == 0) {
        // Nobody would ever close the handles: they close here.
        return HRESULT_FROM_WIN32(startError);
    }
    {
        VX::Win::ExclusiveLock guard(lock_);
        handler_ = std::move(handler);
        port_ = shared;
        completionPort_ = completion.Get();
        liveWorkers_.store(started);
    }
    // From here the last worker owns the completion port.
    const HANDLE completionPort = completion.Release();

    LONG posted = 0;
    for (LONG i = 0; i < started; ++i) {
        VX::Win::UniqueHeapBlock block = VX::Win::HeapAllocZeroed(sizeof(ReadBuffer));
        if (block && PostRead(static_cast<ReadBuffer*>(block.Get()))) {
            buffers_[i] = std::move(block);  // now belongs to the pending read
            ++posted;
        }
    }
    // A worker without a read of its own would wait for ever once the port closes: it
    // leaves at once instead.
    for (LONG i = posted; i < started; ++i) {
        ::PostQueuedCompletionStatus(completionPort, 0, 0, nullptr);
    }
    for (LONG i = 0; i < started; ++i) {
        ::ResumeThread(threads_[i].Get());
    }
    return S_OK;
}

CAlertPort::PortRef CAlertPort::PortInUse() const {
    VX::Win::SharedLock guard(lock_);
    return port_;
}

bool CAlertPort::PostRead(ReadBuffer* buffer) {
    std::memset(&buffer->overlapped, 0, sizeof(buffer->overlapped));
    PortRef port = PortInUse();
    if (port == nullptr) {
        return false;
    }
    // Counted first: the completion may be taken by another worker before this call returns.
    pendingReads_.fetch_add(1);
    HRESULT hr =
        ::FilterGetMessage(port->Get(), reinterpret_cast<PFILTER_MESSAGE_HEADER>(buffer->area),
                           kMessageAreaBytes, &buffer->overlapped);
    if (SUCCEEDED(hr) || hr == kReadPending) {
        return true;
    }
    pendingReads_.fetch_sub(1);
    DebugTrace("portThread( ) FilterGetMessage = 0x%x\n", static_cast<unsigned>(hr));
    return false;
}

DWORD WINAPI CAlertPort::WorkerMain(void* self) {
    static_cast<CAlertPort*>(self)->WorkerLoop();
    return 0;
}

void CAlertPort::WorkerLoop() {
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    HANDLE completion;
    {
        VX::Win::SharedLock guard(lock_);
        completion = completionPort_;
    }
    for (;;) {
        try {
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* overlapped = nullptr;
            const BOOL ok = completionWait_(completion, &bytes, &key, &overlapped, INFINITE);
            const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
            ReadBuffer* buffer = nullptr;
            if (overlapped != nullptr) {
                // A read is over, with or without a message.
                pendingReads_.fetch_sub(1);
                buffer = reinterpret_cast<ReadBuffer*>(reinterpret_cast<uint8_t*>(overlapped) -
                                                       offsetof(ReadBuffer, overlapped));
            }
            if (!ok) {
                DebugTrace("portThread( ) GetQueuedCompletionStatus = 0x%x\n",
                           static_cast<unsigned>(error));
                if (error != kCompletionErrorKeepWaiting) {
                    break;
                }
                // Keep waiting; a read that failed so goes back to the driver, or its buffer
                // would be lost to the port.
                if (buffer != nullptr && !PostRead(buffer)) {
                    break;
                }
                continue;
            }
            if (buffer == nullptr) {
                break;  // a worker without a read of its own is asked to leave
            }
            // Only the bytes this read delivered belong to the message.
            const MessageView message{buffer->area, bytes};
            AlertReply reply;
            PrepareReply(message, &reply);
            handler_(message, reply);

            if (static_cast<uint32_t>(reply.Status) != kStatusReplyMessageMismatch) {
                if (PortRef port = PortInUse()) {
                    ::FilterReplyMessage(
                        port->Get(), reinterpret_cast<PFILTER_REPLY_HEADER>(&reply), kReplyBytes);
                }
            }
            if (!PostRead(buffer)) {
                break;
            }
        } catch (...) {
            DebugTrace("portThread( ) exception!\n");
            break;
        }
    }
    LeaveAsWorker(completion);
}

void CAlertPort::LeaveAsWorker(HANDLE completion) {
    PortRef port;
    {
        VX::Win::ExclusiveLock guard(lock_);
        if (liveWorkers_.load() > 1) {
            liveWorkers_.fetch_sub(1);
            return;
        }
        // The last worker: nobody else waits on the completion port or posts a read.
        port = std::move(port_);
    }
    // Closes the port unless a send still uses it (then that send closes it); either way
    // every read still pending fails, and its completion is taken here.
    port.reset();
    DrainReads(completion);
    {
        VX::Win::ExclusiveLock guard(lock_);
        VX::Win::UniqueHandle(std::exchange(completionPort_, nullptr)).Reset();
        liveWorkers_.store(0);
    }
    if (LastWorkerHook hook = g_lastWorkerHook.load()) {
        hook();
    }
}

void CAlertPort::DrainReads(HANDLE completion) {
    while (pendingReads_.load() > 0) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        const BOOL ok = completionWait_(completion, &bytes, &key, &overlapped, INFINITE);
        if (overlapped != nullptr) {
            pendingReads_.fetch_sub(1);
        } else if (!ok && ::GetLastError() != kCompletionErrorKeepWaiting) {
            // The completion port itself fails: whether the reads are over cannot be known.
            readsAbandoned_ = true;
            return;
        }
    }
}

void CAlertPort::JoinWorkers() {
    for (auto& thread : threads_) {
        if (thread) {
            ::WaitForSingleObject(thread.Get(), INFINITE);
            thread.Reset();
        }
    }
}

void CAlertPort::FreeBuffers() {
    const bool inUse = readsAbandoned_ || pendingReads_.load() != 0;
    for (auto& b : buffers_) {
        if (inUse) {
            static_cast<void>(b.Release());  // a read may still write into it
        } else {
            b.Reset();
        }
    }
}

bool CAlertPort::SendCommand(const void* block, DWORD length, void* answer, DWORD answerLength,
                             DWORD* bytesReturned) {
    // The lock is held only to take a reference: the driver may take long to answer.
    PortRef port = PortInUse();
    if (port == nullptr) {
        return false;
    }
    DWORD returned = 0;
    HRESULT hr = ::FilterSendMessage(port->Get(), const_cast<void*>(block), length, answer,
                                     answerLength, &returned);
    if (bytesReturned != nullptr) {
        *bytesReturned = returned;
    }
    return hr == S_OK;
}

void CAlertPort::Close() {
    PortRef port;
    {
        VX::Win::ExclusiveLock guard(lock_);
        port = std::move(port_);
    }
    // Only the port here: its pending reads fail into the completion port and wake the
    // workers, and the last worker closes the completion port. Closing that too would drop
    // those packets, and Wine leaves waiters of a closed completion port waiting for ever.
}

void CAlertPort::SetLastWorkerHookForTest(LastWorkerHook hook) {
    g_lastWorkerHook.store(hook);
}

CAlertPort& ProcessAlertPort() {
    // Never destroyed: workers may still sit in a popup when the process exits.
    static CAlertPort* port = new CAlertPort();
    return *port;
}

}  // namespace VX::Channel
