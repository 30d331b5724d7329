#include "alertpop/channel/alert_port.h"

#include <fltuser.h>

#include <cstddef>
#include <cstring>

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

}  // namespace

CAlertPort::CAlertPort() {
    static_assert(offsetof(ReadBuffer, overlapped) == kMessageAreaBytes + 2);
    static_assert(offsetof(ReadBuffer, overlapped) % alignof(OVERLAPPED) == 0);
}

CAlertPort::~CAlertPort() {
    Close();
    // Workers hold `this`; they leave once their handler returns and the closed port
    // fails their next wait.
    while (liveWorkers_.load() > 0) {
        ::Sleep(10);
    }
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
    if (IsConnected() || liveWorkers_.load() > 0) {
        return HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED);
    }
    VX::Win::UniqueHandle port;
    HRESULT hr = ::FilterConnectCommunicationPort(portName, 0, nullptr, 0, nullptr, port.Receive());
    if (FAILED(hr)) {
        return hr;
    }
    HANDLE completion = ::CreateIoCompletionPort(port.Get(), nullptr, 0, kCompletionConcurrency);
    if (completion == nullptr) {
        return HRESULT_FROM_WIN32(::GetLastError());
    }
    {
        VX::Win::ExclusiveLock guard(lock_);
        completionPort_ = completion;
        port_ = port.Release();
        handler_ = std::move(handler);
    }
    // Buffers of an earlier connection are no longer in use: every worker has ended.
    for (auto& b : buffers_) {
        b.Reset();
    }

    LONG surplus = 0;
    for (int i = 0; i < kWorkerCount; ++i) {
        liveWorkers_.fetch_add(1);
        VX::Win::UniqueHandle thread(
            ::CreateThread(nullptr, 0, &CAlertPort::WorkerMain, this, 0, nullptr));
        if (!thread) {
            liveWorkers_.fetch_sub(1);
            continue;
        }
        VX::Win::UniqueHeapBlock block = VX::Win::HeapAllocZeroed(sizeof(ReadBuffer));
        if (block && PostRead(static_cast<ReadBuffer*>(block.Get()))) {
            buffers_[i] = std::move(block);  // now belongs to the pending read
        } else {
            ++surplus;
        }
    }
    VX::Win::ExclusiveLock guard(lock_);
    surplusWorkers_ = surplus;
    return S_OK;
}

bool CAlertPort::PostRead(ReadBuffer* buffer) {
    std::memset(&buffer->overlapped, 0, sizeof(buffer->overlapped));
    HRESULT hr;
    {
        VX::Win::SharedLock guard(lock_);
        if (port_ == nullptr) {
            return false;
        }
        hr = ::FilterGetMessage(port_, reinterpret_cast<PFILTER_MESSAGE_HEADER>(buffer->area),
                                kMessageAreaBytes, &buffer->overlapped);
    }
    if (SUCCEEDED(hr) || hr == kReadPending) {
        return true;
    }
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
            if (!completionWait_(completion, &bytes, &key, &overlapped, INFINITE)) {
                DWORD error = ::GetLastError();
                DebugTrace("portThread( ) GetQueuedCompletionStatus = 0x%x\n",
                           static_cast<unsigned>(error));
                if (error == kCompletionErrorKeepWaiting) {
                    continue;
                }
                break;
            }
            if (overlapped == nullptr) {
                break;  // a worker without a read of its own is asked to leave
            }
            auto* buffer = reinterpret_cast<ReadBuffer*>(reinterpret_cast<uint8_t*>(overlapped) -
                                                         offsetof(ReadBuffer, overlapped));
            // Only the bytes this read delivered belong to the message.
            const MessageView message{buffer->area, bytes};
            AlertReply reply;
            PrepareReply(message, &reply);
            handler_(message, reply);

            if (static_cast<uint32_t>(reply.Status) != kStatusReplyMessageMismatch) {
                VX::Win::SharedLock guard(lock_);
                if (port_ != nullptr) {
                    ::FilterReplyMessage(port_, reinterpret_cast<PFILTER_REPLY_HEADER>(&reply),
                                         kReplyBytes);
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
    if (liveWorkers_.fetch_sub(1) - 1 <= 0) {
        VX::Win::ExclusiveLock guard(lock_);
        CloseHandlesLocked();
    }
}

bool CAlertPort::SendCommand(const void* block, DWORD length, void* answer, DWORD answerLength,
                             DWORD* bytesReturned) {
    VX::Win::SharedLock guard(lock_);
    if (port_ == nullptr) {
        return false;
    }
    DWORD returned = 0;
    HRESULT hr = ::FilterSendMessage(port_, const_cast<void*>(block), length, answer, answerLength,
                                     &returned);
    if (bytesReturned != nullptr) {
        *bytesReturned = returned;
    }
    return hr == S_OK;
}

void CAlertPort::Close() {
    VX::Win::ExclusiveLock guard(lock_);
    // Only the port here: its pending reads fail into the completion port and wake the
    // workers, and the last worker closes the completion port. Closing that too would drop
    // those packets, and Wine leaves waiters of a closed completion port waiting for ever.
    VX::Win::UniqueHandle(std::exchange(port_, nullptr)).Reset();
    if (completionPort_ == nullptr) {
        return;
    }
    if (liveWorkers_.load() <= 0) {
        CloseHandlesLocked();
        return;
    }
    // Workers that never got a read of their own have no failed read to wake them.
    for (LONG i = surplusWorkers_; i > 0; --i) {
        ::PostQueuedCompletionStatus(completionPort_, 0, 0, nullptr);
    }
    surplusWorkers_ = 0;
}

void CAlertPort::CloseHandlesLocked() {
    // The port first: its pending reads fail and wake the workers.
    VX::Win::UniqueHandle(std::exchange(port_, nullptr)).Reset();
    VX::Win::UniqueHandle(std::exchange(completionPort_, nullptr)).Reset();
}

CAlertPort& ProcessAlertPort() {
    // Never destroyed: workers may still sit in a popup when the process exits.
    static CAlertPort* port = new CAlertPort();
    return *port;
}

}  // namespace VX::Channel
