// Pipe server behind PortSimServer. One I/O thread serves every pipe instance through a
// completion port; all state, including the start of every overlapped operation, is under
// one mutex, so callers' threads may start writes and closes directly.
#include "portsim/sim/port_sim_server.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "vx/win/scoped_handle.h"

namespace PortSim {
namespace {

using VX::Win::UniqueHandle;

constexpr DWORD kPipeBufferSize = 128 * 1024;
// Number of callers that can be in a transaction at once. An instance that loses its caller is
// replaced in ClientGone().
constexpr int kCommandInstances = 8;
// Only labels the wake-up packet; Run() recognises it by its null OVERLAPPED.
constexpr ULONG_PTR kStopKey = 1;
// How long the destructor waits for cancelled operations to come back.
constexpr DWORD kDrainMs = 5000;
// Where a command carries its code, as 4 bytes with the low byte first.
constexpr size_t kCommandCodeOffset = 12;

enum class PipeKind { Port, Command };
enum class OpKind { Connect, Read, Write };

struct Pipe;

// One overlapped operation. The OVERLAPPED comes first, so the pointer a completion returns
// is the Op.
struct Op {
    OVERLAPPED ov;
    OpKind kind;
    // Not owning. It stays valid because a Pipe is not freed while one of its operations is
    // pending.
    Pipe* pipe;
};

// One pipe instance with at most one connect, one read and one write outstanding. It lives on the
// heap and never moves, since the system holds pointers to its Ops and buffers. It may be freed
// only when `closing` is set and `pending` is zero.
struct Pipe {
    PipeKind kind = PipeKind::Port;
    UniqueHandle handle;
    Op connectOp = {};
    Op readOp = {};
    Op writeOp = {};
    std::vector<uint8_t> readBuffer;
    std::vector<uint8_t> partial;  // parts of a message longer than readBuffer
    // The front message is the one being written. It stays in the queue until its completion,
    // because the system reads from its memory.
    std::deque<std::vector<uint8_t>> writes;
    bool writing = false;
    bool connected = false;
    bool closing = false;
    int pending = 0;      // operations whose completion packet is still to come
    uint64_t serial = 0;  // order of connection, for "most recent client"
};

// The caller checks that four bytes exist at `offset`.
uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    }
    return value;
}

void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Accepts the port name with or without its leading backslash: "\X" and "X" both give
// "\\.\pipe\X".
std::wstring PipePath(const std::wstring& portName) {
    std::wstring_view name(portName);
    if (!name.empty() && name.front() == L'\\') {
        name.remove_prefix(1);
    }
    return L"\\\\.\\pipe\\" + std::wstring(name);
}

}  // namespace

// A pipe goes from CreatePipe() through Listen() and OnConnected() to StartRead(); after that
// OnCompletion() drives it until ClientGone() or BeginClose(). Several of these functions can free
// the pipe they are given, so a caller must not touch it after a call that may have closed it.
struct PortSimServer::Impl {
    std::wstring portPath;
    std::wstring commandPath;

    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex;
    std::condition_variable changed;
    UniqueHandle completionPort;
    std::thread ioThread;
    bool started = false;
    bool stopping = false;
    std::vector<std::unique_ptr<Pipe>> pipes;
    uint64_t lastSerial = 0;
    // Counts clients of the port only; callers on the command pipes are not included.
    size_t connectedClients = 0;
    ConnectionCounts counts;
    // Grows with each event a waiter may care about, so WaitActivity() can notice something that
    // happened before it was called.
    uint64_t activity = 0;

    // WaitReply() takes entries out of the queue, while the total beside it keeps counting. The
    // commands below work the same way.
    std::deque<std::vector<uint8_t>> replies;
    size_t repliesTotal = 0;
    std::deque<Command> commands;
    size_t commandsTotal = 0;
    uint32_t keepRunning = 1;
    size_t queryAnswerBytes = kQueryRunningAnswerSize;
    bool holdAnswers = false;
    std::vector<Pipe*> heldAnswers;  // command pipes whose answer waits for HoldAnswers(false)
    std::map<uint32_t, HRESULT> results;

    // Call after the state has changed and with the mutex held, so that woken waiters test their
    // conditions against the new state.
    void Bump() {
        ++activity;
        changed.notify_all();
    }

    // --- everything below runs with `mutex` held ---

    // A new instance, listening. May connect (and even lose) a client at once.
    bool CreatePipe(PipeKind kind, bool first) {
        DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
        if (first) {
            openMode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
        }
        const std::wstring& path = kind == PipeKind::Port ? portPath : commandPath;
        UniqueHandle handle(::CreateNamedPipeW(
            path.c_str(), openMode, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
            PIPE_UNLIMITED_INSTANCES, kPipeBufferSize, kPipeBufferSize, 0, nullptr));
        // The handle joins the completion port before an operation starts on it; a completion
        // would otherwise have nowhere to go.
        if (!handle ||
            ::CreateIoCompletionPort(handle.Get(), completionPort.Get(), 0, 0) == nullptr) {
            return false;
        }
        auto pipe = std::make_unique<Pipe>();
        pipe->kind = kind;
        pipe->handle = std::move(handle);
        pipe->connectOp.kind = OpKind::Connect;
        pipe->readOp.kind = OpKind::Read;
        pipe->writeOp.kind = OpKind::Write;
        pipe->connectOp.pipe = pipe->readOp.pipe = pipe->writeOp.pipe = pipe.get();
        pipe->readBuffer.resize(kMessageAreaSize);
        Pipe* raw = pipe.get();
        // Stored before Listen(), because a pipe that fails or loses its client at once is freed
        // by looking it up in this list.
        pipes.push_back(std::move(pipe));
        // After a true result `raw` may already be gone, if a client connected and left during the
        // call. After false it still exists, and BeginClose() frees it immediately because nothing
        // is pending.
        if (!Listen(*raw)) {
            BeginClose(*raw);
            return false;
        }
        return true;
    }

    bool Listen(Pipe& pipe) {
        pipe.connectOp.ov = {};
        // An immediate success still posts a packet, so it counts as pending just like
        // ERROR_IO_PENDING. OnConnected() then runs from OnCompletion().
        if (::ConnectNamedPipe(pipe.handle.Get(), &pipe.connectOp.ov)) {
            ++pipe.pending;
            return true;
        }
        DWORD error = ::GetLastError();
        if (error == ERROR_IO_PENDING) {
            ++pipe.pending;
            return true;
        }
        if (error == ERROR_PIPE_CONNECTED) {  // the client came first; no packet follows
            OnConnected(pipe);
            return true;
        }
        return false;
    }

    void OnConnected(Pipe& pipe) {
        pipe.connected = true;
        if (pipe.kind == PipeKind::Port) {
            pipe.serial = ++lastSerial;
            ++connectedClients;
            ++counts.connects;
            Bump();
            // Keep one instance listening, so that a second program can connect too.
            CreatePipe(PipeKind::Port, false);
        }
        // The call above may have grown `pipes`, but that moves only the owning pointers, so
        // `pipe` is still valid. This comes last because a failed read can free the pipe.
        StartRead(pipe);
    }

    void StartRead(Pipe& pipe) {
        pipe.readOp.ov = {};
        if (::ReadFile(pipe.handle.Get(), pipe.readBuffer.data(),
                       static_cast<DWORD>(pipe.readBuffer.size()), nullptr, &pipe.readOp.ov)) {
            ++pipe.pending;
            return;
        }
        DWORD error = ::GetLastError();
        // A message longer than the buffer ends the read with ERROR_MORE_DATA and still posts a
        // packet, so it must be counted. Other errors post none, and the client is taken as gone.
        if (error == ERROR_IO_PENDING || error == ERROR_MORE_DATA) {
            ++pipe.pending;
            return;
        }
        ClientGone(pipe);
    }

    // Starts the front message unless one is already on its way; the rest follow from
    // OnCompletion(). True means the message was started or is queued, or there was none. After
    // false the pipe may be freed.
    bool StartWrite(Pipe& pipe) {
        if (pipe.writing || pipe.writes.empty()) {
            return true;
        }
        pipe.writeOp.ov = {};
        // Later messages are pushed to the back of the deque, which leaves references to its front
        // element intact.
        const std::vector<uint8_t>& message = pipe.writes.front();
        if (::WriteFile(pipe.handle.Get(), message.data(), static_cast<DWORD>(message.size()),
                        nullptr, &pipe.writeOp.ov) ||
            ::GetLastError() == ERROR_IO_PENDING) {
            pipe.writing = true;
            ++pipe.pending;
            return true;
        }
        ClientGone(pipe);
        return false;
    }

    // The client left (or was sent away): count it, replace a command instance, close.
    void ClientGone(Pipe& pipe) {
        // A pipe can be reported lost more than once, for instance by a failed write after a
        // close; only the first report counts.
        if (pipe.closing) {
            return;
        }
        // Taken before `connected` is cleared below, as the choice of replacement depends on it.
        bool wasListening = !pipe.connected;
        if (pipe.connected && pipe.kind == PipeKind::Port) {
            --connectedClients;
            ++counts.disconnects;
            Bump();
        }
        pipe.connected = false;
        // A connected port instance got its successor in OnConnected(), so replacing it here would
        // add one too many. A command instance, or a port instance that failed while listening,
        // has none yet.
        if (!stopping && (pipe.kind == PipeKind::Command || wasListening)) {
            CreatePipe(pipe.kind, false);
        }
        BeginClose(pipe);
    }

    // Cancels what is outstanding; the pipe is freed when the last completion is back.
    void BeginClose(Pipe& pipe) {
        if (pipe.closing) {
            return;
        }
        pipe.closing = true;
        // A write in flight reads from the front message until its completion comes back;
        // only the ones not started yet can go now.
        if (pipe.writing && !pipe.writes.empty()) {
            pipe.writes.erase(pipe.writes.begin() + 1, pipe.writes.end());
        } else {
            pipe.writes.clear();
        }
        ::DisconnectNamedPipe(pipe.handle.Get());
        if (pipe.pending > 0) {
            ::CancelIoEx(pipe.handle.Get(), nullptr);
        }
        // With nothing pending the pipe is freed right here; otherwise the last packet to arrive
        // does it through OnCompletion().
        DestroyIfDone(pipe);
    }

    // Erasing the entry destroys the Pipe with its handle and buffers, so `pipe` refers to nothing
    // once this has freed it.
    void DestroyIfDone(Pipe& pipe) {
        if (!pipe.closing || pipe.pending > 0) {
            return;
        }
        for (auto it = pipes.begin(); it != pipes.end(); ++it) {
            if (it->get() == &pipe) {
                pipes.erase(it);
                return;
            }
        }
    }

    void OnMessage(Pipe& pipe, std::vector<uint8_t> message) {
        if (pipe.kind == PipeKind::Port) {
            replies.push_back(std::move(message));
            ++repliesTotal;
            Bump();
            return;
        }
        // The code takes bytes 12 to 15, so a command under 16 bytes gets code 0 and is still
        // recorded and answered.
        uint32_t code =
            message.size() >= kCommandCodeOffset + 4 ? GetU32(message, kCommandCodeOffset) : 0;
        auto result = results.find(code);
        HRESULT hr = result == results.end() ? S_OK : result->second;
        // Built at full size so that the value at offset 4 has room, then cut to the length set by
        // SetQueryAnswerBytes(). A setting of 2 gives an answer of 6 bytes: the result and half of
        // the value.
        std::vector<uint8_t> answer(4 + (code == kCodeQueryRunning ? kQueryRunningAnswerSize : 0));
        PutU32(answer, 0, static_cast<uint32_t>(hr));
        if (code == kCodeQueryRunning) {
            PutU32(answer, 4, keepRunning);
            answer.resize(4 + queryAnswerBytes);
        }
        // Queued before the answer is sent, so WaitCommand() may return while the caller is still
        // waiting. Tests can use this together with HoldAnswers().
        commands.push_back(Command{code, std::move(message)});
        ++commandsTotal;
        Bump();
        pipe.writes.push_back(std::move(answer));
        // The answer is already in `writes`, but no operation is started. The pipe stays idle
        // until HoldAnswers(false) starts the write.
        if (holdAnswers) {
            heldAnswers.push_back(&pipe);
            return;
        }
        StartWrite(pipe);
    }

    void OnCompletion(Op& op, DWORD bytes, DWORD error) {
        Pipe& pipe = *op.pipe;
        // Comes before every other step, since the tests for freeing the pipe below rely on the
        // count being current.
        --pipe.pending;
        if (op.kind == OpKind::Write) {
            pipe.writing = false;
        }
        // The outcome no longer matters once the pipe is closing; the packet only brings it nearer
        // to being freed.
        if (pipe.closing) {
            DestroyIfDone(pipe);
            return;
        }
        switch (op.kind) {
            case OpKind::Connect:
                if (error == ERROR_SUCCESS || error == ERROR_PIPE_CONNECTED) {
                    OnConnected(pipe);
                } else {
                    ClientGone(pipe);
                }
                return;
            case OpKind::Read:
                if (error != ERROR_SUCCESS && error != ERROR_MORE_DATA) {
                    ClientGone(pipe);
                    return;
                }
                // A message 100 bytes longer than the buffer arrives as one full part with
                // ERROR_MORE_DATA and a second part of 100 bytes with success. Only the second
                // hands the joined message on.
                pipe.partial.insert(pipe.partial.end(), pipe.readBuffer.begin(),
                                    pipe.readBuffer.begin() + bytes);
                if (error == ERROR_SUCCESS) {
                    OnMessage(pipe, std::exchange(pipe.partial, {}));
                    if (pipe.kind == PipeKind::Command) {
                        return;  // the answer's write goes first
                    }
                }
                StartRead(pipe);
                return;
            case OpKind::Write:
                if (error != ERROR_SUCCESS) {
                    ClientGone(pipe);
                    return;
                }
                // Only now is the system done with the message's memory.
                pipe.writes.pop_front();
                if (!pipe.writes.empty()) {
                    StartWrite(pipe);
                } else if (pipe.kind == PipeKind::Command) {
                    // Waits for the caller to close (or to ask again); closing before it has
                    // read the answer would throw the answer away.
                    StartRead(pipe);
                }
                return;
        }
    }

    // --- I/O thread ---

    void Run() {
        // The zero value means "not set". The clock starts when the thread first sees `stopping`,
        // so the drain time covers all remaining pipes together.
        std::chrono::steady_clock::time_point deadline{};
        for (;;) {
            DWORD wait = INFINITE;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping) {
                    // When stopping, the thread leaves only after the last pipe is freed, or after
                    // the deadline.
                    if (pipes.empty()) {
                        return;
                    }
                    auto now = std::chrono::steady_clock::now();
                    if (deadline == std::chrono::steady_clock::time_point{}) {
                        deadline = now + std::chrono::milliseconds(kDrainMs);
                    }
                    if (now >= deadline) {
                        Abandon();
                        return;
                    }
                    wait = static_cast<DWORD>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                            .count());
                }
            }
            DWORD bytes = 0;
            ULONG_PTR key = 0;
            OVERLAPPED* ov = nullptr;
            // Waits without the mutex, so that other threads can start writes and closes
            // meanwhile.
            BOOL ok = ::GetQueuedCompletionStatus(completionPort.Get(), &bytes, &key, &ov, wait);
            DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
            // No operation belongs to this result. A failed operation also gives FALSE, but with
            // its OVERLAPPED set, and is handled below.
            if (ov == nullptr) {
                if (!ok && error != WAIT_TIMEOUT) {
                    return;  // the completion port itself failed
                }
                continue;  // the stop key or the drain time-out: checked above
            }
            std::lock_guard<std::mutex> lock(mutex);
            OnCompletion(*reinterpret_cast<Op*>(ov), bytes, error);
        }
    }

    // Operations that never came back still own their buffers: close the handles and leave
    // the memory alone.
    void Abandon() {
        for (auto& pipe : pipes) {
            pipe->handle.Reset();
            static_cast<void>(pipe.release());
        }
        pipes.clear();
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Makes a second call harmless: after a failed Start() the destructor calls this
            // again.
            if (stopping) {
                return;
            }
            stopping = true;
            // Works on a copy, because BeginClose() can erase entries from `pipes` and would upset
            // a loop over it.
            std::vector<Pipe*> all;
            for (auto& pipe : pipes) {
                all.push_back(pipe.get());
            }
            for (Pipe* pipe : all) {
                BeginClose(*pipe);  // frees only itself, never another pipe
            }
        }
        // Outside the lock, since the I/O thread needs the mutex to finish. The packet wakes it
        // from a wait without time limit. No thread exists if Start() was not called or failed
        // early.
        if (ioThread.joinable()) {
            ::PostQueuedCompletionStatus(completionPort.Get(), 0, kStopKey, nullptr);
            ioThread.join();
        }
    }
};

PortSimServer::PortSimServer(std::wstring portName) : impl_(std::make_unique<Impl>()) {
    impl_->portPath = PipePath(portName);
    impl_->commandPath = impl_->portPath + L".cmd";
}

PortSimServer::~PortSimServer() {
    impl_->Stop();
}

// Works once per object: a second call returns false, even if the first one failed.
bool PortSimServer::Start() {
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.started) {
            return false;
        }
        s.started = true;
        // Another server of this name would share the clients (Wine ignores
        // FILE_FLAG_FIRST_PIPE_INSTANCE, so ask first).
        for (const std::wstring* path : {&s.portPath, &s.commandPath}) {
            // Only "file not found" shows the name is free. A success, or a time-out because all
            // instances are busy, means that a server already has it.
            if (::WaitNamedPipeW(path->c_str(), 1) || ::GetLastError() != ERROR_FILE_NOT_FOUND) {
                return false;
            }
        }
        s.completionPort.Reset(::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
        if (!s.completionPort) {
            return false;
        }
        // The new thread blocks on the mutex held here, so it handles nothing until all the pipes
        // have been created.
        s.ioThread = std::thread([&s] { s.Run(); });
        bool ok = s.CreatePipe(PipeKind::Port, true);
        for (int i = 0; ok && i < kCommandInstances; ++i) {
            // Only the first instance of a name may carry the first-instance flag; with it,
            // creating a second one would fail.
            ok = s.CreatePipe(PipeKind::Command, i == 0);
        }
        if (ok) {
            return true;
        }
    }
    // Stop() takes the mutex itself, so the scope above had to end first.
    s.Stop();
    return false;
}

bool PortSimServer::WaitConnected(DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return impl_->connectedClients > 0; });
}

bool PortSimServer::WaitDisconnected(DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return impl_->connectedClients == 0; });
}

// Goes to the client that connected last. True means the write was started or queued, not that the
// client has read it.
bool PortSimServer::Send(const std::vector<uint8_t>& message) {
    Impl& s = *impl_;
    std::lock_guard<std::mutex> lock(s.mutex);
    Pipe* target = nullptr;
    for (auto& pipe : s.pipes) {
        if (pipe->kind == PipeKind::Port && pipe->connected && !pipe->closing &&
            (target == nullptr || pipe->serial > target->serial)) {
            target = pipe.get();
        }
    }
    if (target == nullptr) {
        return false;
    }
    target->writes.push_back(message);
    return s.StartWrite(*target);
}

// Hands out replies oldest first, each to one caller. One that arrived before the call is returned
// at once, and a time-out gives nullopt.
std::optional<std::vector<uint8_t>> PortSimServer::WaitReply(DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    if (!impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return !impl_->replies.empty(); })) {
        return std::nullopt;
    }
    std::vector<uint8_t> reply = std::move(impl_->replies.front());
    impl_->replies.pop_front();
    return reply;
}

std::optional<Command> PortSimServer::WaitCommand(DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    if (!impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [this] { return !impl_->commands.empty(); })) {
        return std::nullopt;
    }
    Command command = std::move(impl_->commands.front());
    impl_->commands.pop_front();
    return command;
}

// Used when an answer is built, so a query already received, even one being held, keeps the old
// value.
void PortSimServer::SetKeepRunning(uint32_t value) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->keepRunning = value;
}

// Applies to commands that arrive later; a code without an entry is answered with S_OK.
void PortSimServer::SetCommandResult(uint32_t code, HRESULT hr) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->results[code] = hr;
}

void PortSimServer::SetQueryAnswerBytes(size_t bytes) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Can shorten the answer but not lengthen it, as the buffer in OnMessage() is built for the
    // full size.
    impl_->queryAnswerBytes = bytes < kQueryRunningAnswerSize ? bytes : kQueryRunningAnswerSize;
}

void PortSimServer::HoldAnswers(bool hold) {
    Impl& s = *impl_;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.holdAnswers = hold;
    if (hold) {
        return;
    }
    // The list is emptied first. Its pointers may refer to freed pipes, so they are only compared
    // with the live ones and not followed.
    for (Pipe* held : std::exchange(s.heldAnswers, {})) {
        // Only pipes still there: a caller that gave up took its pipe instance with it.
        for (auto& pipe : s.pipes) {
            if (pipe.get() == held && !pipe->closing) {
                // StartWrite() can add and erase entries in `pipes` when the client is gone, so
                // the inner loop must not continue after it.
                s.StartWrite(*pipe);
                break;
            }
        }
    }
}

void PortSimServer::ClosePort() {
    Impl& s = *impl_;
    std::lock_guard<std::mutex> lock(s.mutex);
    // Collected first, because ClientGone() erases from `pipes`. The listening instance is left
    // alone, so clients can connect again afterwards.
    std::vector<Pipe*> clients;
    for (auto& pipe : s.pipes) {
        if (pipe->kind == PipeKind::Port && pipe->connected && !pipe->closing) {
            clients.push_back(pipe.get());
        }
    }
    for (Pipe* pipe : clients) {
        s.ClientGone(*pipe);  // connected: no replacement, frees only itself
    }
}

size_t PortSimServer::RepliesReceived() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->repliesTotal;
}

size_t PortSimServer::CommandsReceived() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->commandsTotal;
}

bool PortSimServer::ClientConnected() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->connectedClients > 0;
}

ConnectionCounts PortSimServer::Connections() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->counts;
}

// Pass the value from the previous call. If something has happened since then it returns at once,
// so no event is lost between calls; a result equal to `seen` means the time ran out.
uint64_t PortSimServer::WaitActivity(uint64_t seen, DWORD timeoutMs) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return impl_->activity != seen; });
    return impl_->activity;
}

}  // namespace PortSim
