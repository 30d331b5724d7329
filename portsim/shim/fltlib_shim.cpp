// fltlib.dll for test and demo folders: the four communication-port calls carried over named
// pipes. Port "\X" is the message pipe \\.\pipe\X (its handle is the port handle); commands
// are one transaction each on \\.\pipe\X.cmd, answered with a 4-byte HRESULT and the answer.
#include <windows.h>
#include <fltuser.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "vx/win/scoped_handle.h"

namespace {

using VX::Win::UniqueHandle;

constexpr std::wstring_view kPipePrefix = L"\\\\.\\pipe\\";
constexpr std::wstring_view kCommandSuffix = L".cmd";
// A pipe whose instances are all busy is waited for this long, this many times.
constexpr DWORD kBusyWaitMs = 2000;
constexpr int kBusyRetries = 10;
// Answers are received whole when they fit here, even if the caller takes fewer bytes.
constexpr DWORD kMinAnswerBuffer = 4096;
constexpr DWORD kAnswerHeader = 4;

HRESULT FromWin32(DWORD error) {
    return HRESULT_FROM_WIN32(error);
}

// The last error as an HRESULT; never S_OK, even when a failing call left no error code.
HRESULT LastErrorResult() {
    DWORD error = ::GetLastError();
    return error == ERROR_SUCCESS ? E_FAIL : FromWin32(error);
}

// The pipe path of a port handle, asked of the pipe itself: the caller closes ports with
// CloseHandle, which we never see, so a table of handles would keep closed ones and send a
// reused handle value to the old port. False when the handle is not a pipe's client end.
bool PortPipePath(HANDLE port, std::wstring& pipePath) {
    if (::GetFileType(port) != FILE_TYPE_PIPE) {
        return false;
    }
    DWORD flags = 0;
    if (!::GetNamedPipeInfo(port, &flags, nullptr, nullptr, nullptr) ||
        (flags & PIPE_SERVER_END) != 0) {
        return false;
    }
    union {
        FILE_NAME_INFO info;
        uint8_t bytes[sizeof(FILE_NAME_INFO) + MAX_PATH * sizeof(wchar_t)];
    } name{};
    if (!::GetFileInformationByHandleEx(port, FileNameInfo, &name, sizeof(name))) {
        return false;
    }
    // "\X" for the pipe \\.\pipe\X.
    std::wstring_view pipeName(name.info.FileName, name.info.FileNameLength / sizeof(wchar_t));
    if (!pipeName.empty() && pipeName.front() == L'\\') {
        pipeName.remove_prefix(1);
    }
    if (pipeName.empty()) {
        return false;
    }
    pipePath.assign(kPipePrefix);
    pipePath += pipeName;
    return true;
}

DWORD g_eventSlot = TLS_OUT_OF_INDEXES;

// This thread's event for the shim's own waits: made on first use, closed at thread exit, so
// replies allocate nothing per call.
HANDLE ThreadEvent() {
    if (g_eventSlot == TLS_OUT_OF_INDEXES) {
        return nullptr;
    }
    HANDLE event = ::TlsGetValue(g_eventSlot);
    if (event == nullptr) {
        UniqueHandle created(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!created || !::TlsSetValue(g_eventSlot, created.Get())) {
            return nullptr;
        }
        event = created.Release();
    }
    return event;
}

void DropThreadEvent() {
    if (g_eventSlot != TLS_OUT_OF_INDEXES) {
        UniqueHandle event(::TlsGetValue(g_eventSlot));
        ::TlsSetValue(g_eventSlot, nullptr);
    }
}

// An event handle with its low bit set: the I/O signals it but posts no completion packet to
// a completion port bound to the handle.
HANDLE NoPacket(HANDLE event) {
    return reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(event) | 1);
}

// Finishes one read or write started with a private OVERLAPPED: 0 or the Win32 error.
DWORD FinishPrivateIo(HANDLE file, BOOL started, OVERLAPPED& ov, HANDLE event, DWORD& bytes) {
    DWORD error = started ? ERROR_SUCCESS : ::GetLastError();
    if (error == ERROR_IO_PENDING) {
        if (::WaitForSingleObject(event, INFINITE) != WAIT_OBJECT_0) {
            return ::GetLastError();
        }
        error = ERROR_SUCCESS;
    } else if (error != ERROR_SUCCESS) {
        return error;
    }
    if (!::GetOverlappedResult(file, &ov, &bytes, FALSE)) {
        return ::GetLastError();
    }
    return ERROR_SUCCESS;
}

HRESULT Connect(LPCWSTR portName, HANDLE* port) {
    if (port == nullptr) {
        return E_POINTER;
    }
    *port = INVALID_HANDLE_VALUE;
    if (portName == nullptr) {
        return E_INVALIDARG;
    }
    std::wstring_view name(portName);
    if (!name.empty() && name.front() == L'\\') {
        name.remove_prefix(1);
    }
    if (name.empty()) {
        return E_INVALIDARG;
    }
    std::wstring path(kPipePrefix);
    path += name;

    UniqueHandle pipe;
    for (int attempt = 0;; ++attempt) {
        pipe.Reset(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
        if (pipe) {
            break;
        }
        DWORD error = ::GetLastError();
        // Between a client taking the listening instance and the next one being created.
        if (error != ERROR_PIPE_BUSY || attempt == kBusyRetries) {
            return FromWin32(error);
        }
        ::WaitNamedPipeW(path.c_str(), kBusyWaitMs);
    }
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (!::SetNamedPipeHandleState(pipe.Get(), &mode, nullptr, nullptr)) {
        return LastErrorResult();
    }
    *port = pipe.Release();
    return S_OK;
}

// One read or write on the port with this thread's private OVERLAPPED, waited for; `start`
// begins the I/O. S_OK or the I/O's error.
template <typename Start>
HRESULT PrivateIo(HANDLE port, Start start) {
    HANDLE event = ThreadEvent();
    if (event == nullptr) {
        return LastErrorResult();
    }
    OVERLAPPED ov = {};
    ov.hEvent = NoPacket(event);
    DWORD bytes = 0;
    BOOL started = start(&ov);
    DWORD error = FinishPrivateIo(port, started, ov, event, bytes);
    return error == ERROR_SUCCESS ? S_OK : FromWin32(error);
}

HRESULT GetMessageFromPort(HANDLE port, PFILTER_MESSAGE_HEADER buffer, DWORD size,
                           LPOVERLAPPED overlapped) {
    if (buffer == nullptr) {
        return E_INVALIDARG;
    }
    if (overlapped != nullptr) {
        if (::ReadFile(port, buffer, size, nullptr, overlapped)) {
            return S_OK;
        }
        const DWORD error = ::GetLastError();
        // A message longer than the buffer ends the read at once, but as a warning: its
        // completion (ERROR_MORE_DATA, the bytes that fit) still comes through the event and
        // the completion port, so the read counts as posted like one that is pending.
        if (error == ERROR_MORE_DATA) {
            return FromWin32(ERROR_IO_PENDING);
        }
        return FromWin32(error);  // ERROR_IO_PENDING included: the read is posted
    }
    // The port handle is overlapped, so a blocking read waits on a private OVERLAPPED.
    return PrivateIo(port,
                     [&](OVERLAPPED* ov) { return ::ReadFile(port, buffer, size, nullptr, ov); });
}

HRESULT ReplyToPort(HANDLE port, PFILTER_REPLY_HEADER reply, DWORD size) {
    if (reply == nullptr) {
        return E_INVALIDARG;
    }
    return PrivateIo(port,
                     [&](OVERLAPPED* ov) { return ::WriteFile(port, reply, size, nullptr, ov); });
}

HRESULT SendToPort(HANDLE port, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                   LPDWORD returned) {
    if (returned != nullptr) {
        *returned = 0;
    }
    if (out == nullptr) {
        outSize = 0;
    }
    // A port the driver has closed takes no more commands, as with a real port.
    if (!::PeekNamedPipe(port, nullptr, 0, nullptr, nullptr, nullptr)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED ||
            error == ERROR_NO_DATA) {
            return FromWin32(error);
        }
    }
    std::wstring path;
    if (!PortPipePath(port, path)) {
        return E_HANDLE;
    }
    path += kCommandSuffix;

    std::vector<uint8_t> answer(kAnswerHeader +
                                (outSize > kMinAnswerBuffer ? outSize : kMinAnswerBuffer));
    DWORD got = 0;
    for (int attempt = 0;; ++attempt) {
        if (::CallNamedPipeW(path.c_str(), in, inSize, answer.data(),
                             static_cast<DWORD>(answer.size()), &got, kBusyWaitMs)) {
            break;
        }
        DWORD error = ::GetLastError();
        if (error == ERROR_MORE_DATA) {
            // Longer than our buffer: the buffer is full, keep what the caller can take.
            got = static_cast<DWORD>(answer.size());
            break;
        }
        bool busy = error == ERROR_PIPE_BUSY || error == ERROR_SEM_TIMEOUT;
        if (!busy || attempt == kBusyRetries) {
            return FromWin32(error);
        }
    }
    if (got < kAnswerHeader) {
        return FromWin32(ERROR_INVALID_DATA);
    }
    uint32_t hr = static_cast<uint32_t>(answer[0]) | static_cast<uint32_t>(answer[1]) << 8 |
                  static_cast<uint32_t>(answer[2]) << 16 | static_cast<uint32_t>(answer[3]) << 24;
    DWORD copy = got - kAnswerHeader;
    if (copy > outSize) {
        copy = outSize;
    }
    if (copy != 0) {
        std::memcpy(out, answer.data() + kAnswerHeader, copy);
    }
    if (returned != nullptr) {
        *returned = copy;
    }
    return static_cast<HRESULT>(hr);
}

}  // namespace

extern "C" {

HRESULT WINAPI FilterConnectCommunicationPort(LPCWSTR lpPortName, DWORD, LPCVOID, WORD,
                                              LPSECURITY_ATTRIBUTES, HANDLE* hPort) {
    try {
        return Connect(lpPortName, hPort);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT WINAPI FilterGetMessage(HANDLE hPort, PFILTER_MESSAGE_HEADER lpMessageBuffer,
                                DWORD dwMessageBufferSize, LPOVERLAPPED lpOverlapped) {
    return GetMessageFromPort(hPort, lpMessageBuffer, dwMessageBufferSize, lpOverlapped);
}

HRESULT WINAPI FilterReplyMessage(HANDLE hPort, PFILTER_REPLY_HEADER lpReplyBuffer,
                                  DWORD dwReplyBufferSize) {
    return ReplyToPort(hPort, lpReplyBuffer, dwReplyBufferSize);
}

HRESULT WINAPI FilterSendMessage(HANDLE hPort, LPVOID lpInBuffer, DWORD dwInBufferSize,
                                 LPVOID lpOutBuffer, DWORD dwOutBufferSize,
                                 LPDWORD lpBytesReturned) {
    try {
        return SendToPort(hPort, lpInBuffer, dwInBufferSize, lpOutBuffer, dwOutBufferSize,
                          lpBytesReturned);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            g_eventSlot = ::TlsAlloc();
            return g_eventSlot != TLS_OUT_OF_INDEXES;
        case DLL_THREAD_DETACH:
            DropThreadEvent();
            break;
        case DLL_PROCESS_DETACH:
            // At process exit other threads are gone already; only a FreeLibrary cleans up.
            if (reserved == nullptr) {
                DropThreadEvent();
                ::TlsFree(g_eventSlot);
                g_eventSlot = TLS_OUT_OF_INDEXES;
            }
            break;
        default:
            break;
    }
    return TRUE;
}

}  // extern "C"
