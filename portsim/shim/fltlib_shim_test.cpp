// The fltlib shim against a bare pipe server written here from the pipe protocol alone.
#include <windows.h>
#include <fltuser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vx/win/scoped_handle.h"

namespace {

using VX::Win::UniqueHandle;
using Bytes = std::vector<uint8_t>;

// HRESULT forms of Win32 errors: severity bit, facility 7 and the code in the low 16 bits. 0x3E5
// is 997, ERROR_IO_PENDING, and 0xEA is 234, ERROR_MORE_DATA.
constexpr HRESULT kPending = static_cast<HRESULT>(0x800703E5);
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);
constexpr HRESULT kMoreData = static_cast<HRESULT>(0x800700EA);
// Room offered to the reads that expect a whole message; the longest message a test sends to such
// a read is 1000 bytes.
constexpr DWORD kAreaSize = 65694;
// Upper bound on a wait that should succeed, so that a lost message fails the test instead of
// hanging it.
constexpr DWORD kWaitMs = 10000;

// Pipe names are shared by the whole machine. The process id keeps parallel test runs apart and
// the counter keeps tests within one run apart, as in PortSimShim_port_1234_1.
std::wstring UniqueName(const wchar_t* tag) {
    static std::atomic<int> counter{0};
    return std::wstring(L"PortSimShim_") + tag + L"_" + std::to_wstring(::GetCurrentProcessId()) +
           L"_" + std::to_wstring(++counter);
}

// Takes the name without its leading backslash. Connect() adds that backslash for the filter API,
// so "X" is the port "\X" and the pipe "\\.\pipe\X".
std::wstring PipePath(const std::wstring& name) {
    return L"\\\\.\\pipe\\" + name;
}

// Bytes step by 7 and wrap at 256: seed 1 gives 1, 8, 15. Since 7 and 256 share no factor, the
// sequence repeats only after 256 bytes, so shifted or mixed-up data shows in a comparison.
Bytes Pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return bytes;
}

// Message type and read mode keep the boundary of each write. Overlapped mode lets Finish() give
// up on a wait, and unlimited instances let CommandServer open one path several times.
UniqueHandle CreateServerPipe(const std::wstring& path, DWORD bufferSize = 65536) {
    return UniqueHandle(::CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                           PIPE_UNLIMITED_INSTANCES, bufferSize, bufferSize, 0,
                                           nullptr));
}

// Finishes an overlapped call of the server side: 0, the Win32 error, or
// ERROR_OPERATION_ABORTED when `stop` was signalled first (the I/O is then cancelled).
DWORD Finish(HANDLE file, OVERLAPPED& ov, BOOL started, DWORD& bytes, HANDLE stop = nullptr,
             DWORD timeoutMs = kWaitMs) {
    // Read at once, before another API call can replace it. A call that completed immediately
    // skips the wait and goes to GetOverlappedResult for its byte count.
    DWORD error = started ? ERROR_SUCCESS : ::GetLastError();
    // The client opened the pipe before ConnectNamedPipe ran. No I/O was started, so the event
    // would never be signalled and waiting for it would time out.
    if (error == ERROR_PIPE_CONNECTED) {
        return ERROR_SUCCESS;
    }
    if (error == ERROR_IO_PENDING) {
        // The I/O event comes first because the wait reports the lowest signalled index: an
        // operation that finished just as `stop` was set still counts as finished.
        HANDLE waits[2] = {ov.hEvent, stop};
        DWORD woke = ::WaitForMultipleObjects(stop != nullptr ? 2 : 1, waits, FALSE, timeoutMs);
        // After the cancel, the waiting form of GetOverlappedResult holds this frame until the
        // system is done with the OVERLAPPED and the data buffer. Both belong to callers that are
        // about to return, so leaving earlier would let a late completion write into dead memory.
        if (woke != WAIT_OBJECT_0) {
            ::CancelIoEx(file, &ov);
            ::GetOverlappedResult(file, &ov, &bytes, TRUE);
            return woke == WAIT_TIMEOUT ? WAIT_TIMEOUT : ERROR_OPERATION_ABORTED;
        }
    } else if (error != ERROR_SUCCESS) {
        return error;
    }
    return ::GetOverlappedResult(file, &ov, &bytes, FALSE) ? ERROR_SUCCESS : ::GetLastError();
}

// Event and OVERLAPPED for one server call. It lives on the stack of ServerConnect, ServerWrite or
// ServerRead, which is sound because Finish() does not return while the operation is still
// running.
struct ServerIo {
    // Manual reset, so that a wait which sees the signal does not use it up before
    // GetOverlappedResult looks at it.
    UniqueHandle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED ov = {};

    OVERLAPPED* Fresh() {
        ov = {};
        ov.hEvent = event.Get();
        return &ov;
    }
};

DWORD ServerConnect(HANDLE pipe, HANDLE stop = nullptr) {
    ServerIo io;
    DWORD bytes = 0;
    // Finish() takes `ov` and `bytes` by reference, so it sees what Fresh() and the connect call
    // wrote, in whatever order the arguments are evaluated.
    return Finish(pipe, io.ov, ::ConnectNamedPipe(pipe, io.Fresh()), bytes, stop);
}

// Blocks until the pipe has taken the message, `stop` is set or kWaitMs has passed. A message that
// fits the pipe's buffer needs no reader, which lets tests write first and read later on one
// thread.
DWORD ServerWrite(HANDLE pipe, const Bytes& message, HANDLE stop = nullptr) {
    ServerIo io;
    DWORD bytes = 0;
    BOOL started =
        ::WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), nullptr, io.Fresh());
    return Finish(pipe, io.ov, started, bytes, stop);
}

// Reads one message of up to 200000 bytes, exactly the longest reply a test sends. A longer one
// ends in ERROR_MORE_DATA, and on that or another error `message` comes back empty.
DWORD ServerRead(HANDLE pipe, Bytes& message, HANDLE stop = nullptr, DWORD timeoutMs = kWaitMs) {
    ServerIo io;
    message.assign(200000, 0);
    DWORD bytes = 0;
    BOOL started =
        ::ReadFile(pipe, message.data(), static_cast<DWORD>(message.size()), nullptr, io.Fresh());
    DWORD error = Finish(pipe, io.ov, started, bytes, stop, timeoutMs);
    message.resize(error == ERROR_SUCCESS ? bytes : 0);
    return error;
}

// Needs only an existing pipe instance, not a server already waiting in ConnectNamedPipe, so tests
// may connect first and call ServerConnect() afterwards.
HRESULT Connect(const std::wstring& name, UniqueHandle& port) {
    std::wstring portName = L"\\" + name;
    return ::FilterConnectCommunicationPort(portName.c_str(), 0, nullptr, 0, nullptr,
                                            port.Receive());
}

// Views raw bytes as the header type the API wants. The tests send plain patterns, so the header
// fields carry no meaning here; the pointer is good only until the vector reallocates.
auto AsMessage(Bytes& buffer) {
    return reinterpret_cast<PFILTER_MESSAGE_HEADER>(buffer.data());
}

// A message pipe with one client connected through the shim.
class ConnectedPort : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = UniqueName(L"port");
        server_ = CreateServerPipe(PipePath(name_));
        ASSERT_TRUE(server_);
        // The client opens the pipe before the server accepts it, so the ServerConnect() below
        // takes the ERROR_PIPE_CONNECTED path of Finish().
        ASSERT_EQ(Connect(name_, port_), S_OK);
        ASSERT_EQ(ServerConnect(server_.Get()), ERROR_SUCCESS);
    }

    // Separate from SetUp() because, from here on, an overlapped operation on the port can post a
    // packet. Only the tests that look at those packets want this.
    void BindToCompletionPort() {
        completion_.Reset(::CreateIoCompletionPort(port_.Get(), nullptr, kKey, 0));
        ASSERT_TRUE(completion_);
    }

    // Nonzero, so a dequeued key can be told from the zero the tests initialise theirs with.
    static constexpr ULONG_PTR kKey = 7;
    std::wstring name_;
    UniqueHandle server_;
    UniqueHandle port_;
    UniqueHandle completion_;
};

TEST(ShimConnect, MissingPipeIsFileNotFound) {
    UniqueHandle port;
    EXPECT_EQ(Connect(UniqueName(L"missing"), port), kFileNotFound);
    EXPECT_FALSE(port);
}

TEST_F(ConnectedPort, ReadsWholeMessagesOneAtATime) {
    // The three messages wait in the pipe's buffer, with no reader yet. Had the reads joined them,
    // byte 3 of the first read would be 2, the second pattern's seed, and byte 5 of the second
    // read would be 3.
    ASSERT_EQ(ServerWrite(server_.Get(), Pattern(3, 1)), ERROR_SUCCESS);
    ASSERT_EQ(ServerWrite(server_.Get(), Pattern(5, 2)), ERROR_SUCCESS);
    ASSERT_EQ(ServerWrite(server_.Get(), Pattern(40, 3)), ERROR_SUCCESS);

    Bytes buffer(kAreaSize);
    ASSERT_EQ(::FilterGetMessage(port_.Get(), AsMessage(buffer), kAreaSize, nullptr), S_OK);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 3, Pattern(3, 1).begin()));
    EXPECT_EQ(buffer[3], 0);  // the second message did not run on into this read
    // Clears what the first read left, so that the zero at index 5 says something about the second
    // read.
    std::fill(buffer.begin(), buffer.end(), 0);
    ASSERT_EQ(::FilterGetMessage(port_.Get(), AsMessage(buffer), kAreaSize, nullptr), S_OK);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 5, Pattern(5, 2).begin()));
    EXPECT_EQ(buffer[5], 0);
    // Too small a buffer is an error in message mode, not a partial message.
    EXPECT_EQ(::FilterGetMessage(port_.Get(), AsMessage(buffer), 32, nullptr), kMoreData);
}

TEST_F(ConnectedPort, OverlappedReadPendsAndCompletesThroughTheCompletionPort) {
    BindToCompletionPort();
    Bytes buffer(kAreaSize);
    OVERLAPPED ov = {};
    // Nothing has been written yet, so the read has to pend. `buffer` and `ov` must stay alive
    // until its packet is taken below.
    ASSERT_EQ(::FilterGetMessage(port_.Get(), AsMessage(buffer), kAreaSize, &ov), kPending);

    Bytes message = Pattern(300, 9);
    ASSERT_EQ(ServerWrite(server_.Get(), message), ERROR_SUCCESS);

    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* done = nullptr;
    ASSERT_TRUE(::GetQueuedCompletionStatus(completion_.Get(), &bytes, &key, &done, kWaitMs));
    EXPECT_EQ(done, &ov);
    EXPECT_EQ(key, kKey);
    EXPECT_EQ(bytes, message.size());
    EXPECT_TRUE(std::equal(message.begin(), message.end(), buffer.begin()));
}

// A message longer than the read's buffer still ends that read through the completion
// port (with ERROR_MORE_DATA), so the call must say "posted": a caller that took it for a
// failure would reuse the buffer and OVERLAPPED the packet still points at.
TEST_F(ConnectedPort, OverlappedReadOfALongerMessageIsPostedAndCompletesWithMoreData) {
    BindToCompletionPort();
    // The two orders reach different results inside ReadFile: with a message waiting it can report
    // ERROR_MORE_DATA at once, with none it reports ERROR_IO_PENDING. The caller must see kPending
    // for both.
    for (bool messageFirst : {true, false}) {
        SCOPED_TRACE(messageFirst ? "message waiting" : "read waiting");
        Bytes message = Pattern(100, 5);
        if (messageFirst) {
            ASSERT_EQ(ServerWrite(server_.Get(), message), ERROR_SUCCESS);
        }
        Bytes buffer(kAreaSize);
        OVERLAPPED ov = {};
        ASSERT_EQ(::FilterGetMessage(port_.Get(), AsMessage(buffer), 32, &ov), kPending);
        if (!messageFirst) {
            ASSERT_EQ(ServerWrite(server_.Get(), message), ERROR_SUCCESS);
        }
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* done = nullptr;
        // FALSE together with a non-null `done` means a packet was dequeued for an operation that
        // failed, as opposed to a wait that timed out.
        EXPECT_FALSE(::GetQueuedCompletionStatus(completion_.Get(), &bytes, &key, &done, kWaitMs));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
        EXPECT_EQ(done, &ov);
        // The 100-byte message fills the 32-byte buffer and leaves 68 bytes for the next read.
        EXPECT_EQ(bytes, 32u);
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 32, message.begin()));
        // The rest of the message is what the next read gets.
        ASSERT_EQ(::FilterGetMessage(port_.Get(), AsMessage(buffer), kAreaSize, nullptr), S_OK);
        // The blocking read above must not leave a packet of its own, or the second round would
        // dequeue that one instead of its own.
        EXPECT_TRUE(std::equal(message.begin() + 32, message.end(), buffer.begin()));
    }
}

TEST_F(ConnectedPort, BlockingReadWaitsForTheMessage) {
    struct Case {
        DWORD delayMs;  // before the server writes: 0 means already there
    };
    for (Case c : {Case{0}, Case{150}}) {
        SCOPED_TRACE(c.delayMs);
        Bytes message = Pattern(1000, static_cast<uint8_t>(c.delayMs));
        // The thread uses `c` and `message` by reference, so it has to be joined before this round
        // of the loop ends.
        std::thread writer([&] {
            ::Sleep(c.delayMs);
            EXPECT_EQ(ServerWrite(server_.Get(), message), ERROR_SUCCESS);
        });
        // Joining first makes sure the message is already in the pipe. In the 150 ms case the read
        // normally starts before the write and has to wait for it.
        if (c.delayMs == 0) {
            writer.join();
        }
        Bytes buffer(kAreaSize);
        // EXPECT rather than ASSERT: an early return with `writer` still joinable would destroy
        // the thread object and end the process through std::terminate.
        EXPECT_EQ(::FilterGetMessage(port_.Get(), AsMessage(buffer), kAreaSize, nullptr), S_OK);
        EXPECT_TRUE(std::equal(message.begin(), message.end(), buffer.begin()));
        if (writer.joinable()) {
            writer.join();
        }
    }
}

TEST_F(ConnectedPort, ReplyArrivesUnchangedAndPostsNoCompletionPacket) {
    BindToCompletionPort();
    Bytes buffer(kAreaSize);
    OVERLAPPED readOv = {};
    // This read stays outstanding through all the replies. It shows that a reply is not held up by
    // a pending read on the same handle, and a packet seen before the server writes could only
    // come from a reply.
    ASSERT_EQ(::FilterGetMessage(port_.Get(), AsMessage(buffer), kAreaSize, &readOv), kPending);

    // Even 60000 bytes fit the server's 65536-byte buffer, so a reply can finish before the same
    // thread goes on to read it.
    for (size_t size : {size_t{128}, size_t{16}, size_t{60000}}) {
        SCOPED_TRACE(size);
        Bytes reply = Pattern(size, static_cast<uint8_t>(size));
        ASSERT_EQ(
            ::FilterReplyMessage(port_.Get(), reinterpret_cast<PFILTER_REPLY_HEADER>(reply.data()),
                                 static_cast<DWORD>(size)),
            S_OK);
        Bytes received;
        ASSERT_EQ(ServerRead(server_.Get(), received), ERROR_SUCCESS);
        EXPECT_EQ(received, reply);
    }

    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* done = nullptr;
    // Succeeds by timing out: a null `done` says that no packet was taken, not even one for a
    // failed operation.
    EXPECT_FALSE(::GetQueuedCompletionStatus(completion_.Get(), &bytes, &key, &done, 300));
    EXPECT_EQ(done, nullptr);

    // The pending read's packet is still the next one that comes.
    ASSERT_EQ(ServerWrite(server_.Get(), Pattern(20, 1)), ERROR_SUCCESS);
    ASSERT_TRUE(::GetQueuedCompletionStatus(completion_.Get(), &bytes, &key, &done, kWaitMs));
    EXPECT_EQ(done, &readOv);
    EXPECT_EQ(bytes, 20u);
}

TEST_F(ConnectedPort, ReplyWaitsWhileThePipeIsFull) {
    // A small server buffer that nobody reads yet: the reply must block, then arrive whole.
    std::wstring name = UniqueName(L"full");
    UniqueHandle server = CreateServerPipe(PipePath(name), 1024);
    ASSERT_TRUE(server);
    UniqueHandle port;
    ASSERT_EQ(Connect(name, port), S_OK);
    ASSERT_EQ(ServerConnect(server.Get()), ERROR_SUCCESS);

    // Far above the 1024-byte pipe buffer, and just as long as ServerRead() can take in one
    // message.
    Bytes reply = Pattern(200000, 5);
    std::atomic<bool> replied{false};
    // On its own thread because the call cannot return until the main thread has read. The checks
    // up to the join are EXPECTs, since leaving the test with a running thread would end the
    // process.
    std::thread replier([&] {
        EXPECT_EQ(
            ::FilterReplyMessage(port.Get(), reinterpret_cast<PFILTER_REPLY_HEADER>(reply.data()),
                                 static_cast<DWORD>(reply.size())),
            S_OK);
        replied = true;
    });
    Bytes received;
    EXPECT_EQ(ServerRead(server.Get(), received), ERROR_SUCCESS);
    replier.join();
    EXPECT_TRUE(replied);
    EXPECT_EQ(received, reply);
}

// Serves the command pipe of a port: each transaction gets answer(command).
class CommandServer {
public:
    using Answer = std::function<Bytes(const Bytes& command)>;

    // `answer` runs on the serving threads without the lock, so with several instances it may run
    // in parallel and must cope with that. What it captures by reference has to outlive this
    // object.
    CommandServer(const std::wstring& portName, int instances, Answer answer)
        : path_(PipePath(portName) + L".cmd"), answer_(std::move(answer)) {
        // All instances exist before the first caller comes.
        std::vector<UniqueHandle> pipes;
        for (int i = 0; i < instances; ++i) {
            pipes.push_back(CreateServerPipe(path_));
        }
        for (UniqueHandle& pipe : pipes) {
            // Each thread gets one instance as a raw handle and wraps it again inside Serve(),
            // which owns it from then on. The threads start in the constructor body, when every
            // member they use already exists.
            threads_.emplace_back([this, p = pipe.Release()] { Serve(UniqueHandle(p)); });
        }
    }

    // The stop event is manual reset, so one signal ends the waits of all threads. They are joined
    // before the members they use are destroyed.
    ~CommandServer() {
        ::SetEvent(stop_.Get());
        for (std::thread& t : threads_) {
            t.join();
        }
    }

    std::vector<Bytes> Received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    void Serve(UniqueHandle pipe) {
        // One round is one caller. The loop ends when `stop_` is set, when connecting fails or
        // when no caller comes within kWaitMs.
        while (pipe && ServerConnect(pipe.Get(), stop_.Get()) == ERROR_SUCCESS) {
            Bytes command;
            if (ServerRead(pipe.Get(), command, stop_.Get()) == ERROR_SUCCESS) {
                {
                    // Recorded before the answer goes out, so a caller that has its answer will
                    // find its command in Received().
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_.push_back(command);
                }
                ServerWrite(pipe.Get(), answer_(command), stop_.Get());
                // Disconnecting a pipe discards what the client has not read yet, so this read
                // holds the thread until the caller has closed its end. Bytes that arrive instead
                // are dropped.
                Bytes none;
                ServerRead(pipe.Get(), none, stop_.Get());  // until the caller closes
            }
            // The next instance exists before this one goes, so the name never vanishes.
            UniqueHandle next = CreateServerPipe(path_);
            ::DisconnectNamedPipe(pipe.Get());
            pipe = std::move(next);
        }
    }

    std::wstring path_;
    Answer answer_;
    UniqueHandle stop_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::mutex mutex_;
    std::vector<Bytes> received_;
    std::vector<std::thread> threads_;
};

// Lays out an answer as the result in 4 bytes, low byte first on Windows, then the body.
// 0x80070005 with no body becomes 05 00 07 80.
Bytes AnswerOf(HRESULT hr, const Bytes& body) {
    Bytes answer(4 + body.size());
    uint32_t value = static_cast<uint32_t>(hr);
    std::memcpy(answer.data(), &value, 4);
    std::copy(body.begin(), body.end(), answer.begin() + 4);
    return answer;
}

TEST_F(ConnectedPort, SendMessageReturnsTheAnswersResultAndAtMostTheBufferSize) {
    struct Case {
        HRESULT hr;
        size_t answerBytes;
        DWORD outSize;
        DWORD expectReturned;
    };
    // Columns are result, body bytes sent, room offered and count expected back. The count is the
    // smaller of the two sizes: 112 bytes into 8 give 8 and still S_OK, and a failure result keeps
    // its body.
    const Case cases[] = {
        {S_OK, 112, 112, 112},
        {S_OK, 112, 200, 112},
        {S_OK, 112, 8, 8},
        {static_cast<HRESULT>(0x80070005), 0, 0, 0},
        {static_cast<HRESULT>(0x80004005), 112, 112, 112},
        {S_OK, 9000, 16, 16},  // longer than anything the shim takes at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.hr << std::dec << " answer "
                                          << c.answerBytes << " out " << c.outSize);
        Bytes body = Pattern(c.answerBytes, 0x40);
        // One server per case, gone at the end of the round, so Received() starts empty each time.
        // `body` is declared earlier and therefore outlives the threads that read it.
        CommandServer server(name_, 1, [&](const Bytes&) { return AnswerOf(c.hr, body); });
        Bytes command = Pattern(144, 0x11);
        // Sixteen extra bytes of 0xEE catch a write past the offered size. With 200 offered and
        // 112 returned, the last 104 of the 216 bytes must still be 0xEE.
        Bytes out(c.outSize + 16, 0xEE);
        // An odd start value, so the zero expected for an empty answer must have been written by
        // the call.
        DWORD returned = 12345;
        EXPECT_EQ(
            ::FilterSendMessage(port_.Get(), command.data(), static_cast<DWORD>(command.size()),
                                c.outSize != 0 ? out.data() : nullptr, c.outSize, &returned),
            c.hr);
        EXPECT_EQ(returned, c.expectReturned);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + c.expectReturned, body.begin()));
        EXPECT_TRUE(std::all_of(out.begin() + c.expectReturned, out.end(),
                                [](uint8_t b) { return b == 0xEE; }));
        ASSERT_EQ(server.Received().size(), 1u);
        EXPECT_EQ(server.Received()[0], command);
    }
}

TEST_F(ConnectedPort, SendMessageFailures) {
    Bytes command = Pattern(16, 1);
    DWORD returned = 99;
    // No command pipe served for this port.
    EXPECT_EQ(::FilterSendMessage(port_.Get(), command.data(), 16, nullptr, 0, &returned),
              kFileNotFound);
    // The count is set even on failure; 99 would mean it was left alone.
    EXPECT_EQ(returned, 0u);
    // A handle the shim never gave out.
    UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The event is a valid handle, so E_HANDLE has to come from the shim not knowing it as a port.
    EXPECT_EQ(::FilterSendMessage(event.Get(), command.data(), 16, nullptr, 0, nullptr), E_HANDLE);
}

TEST_F(ConnectedPort, SendMessageFailsOnAPortTheDriverClosed) {
    ::DisconnectNamedPipe(server_.Get());
    Bytes command = Pattern(16, 1);
    // No command pipe is served here either. An error about the port, not kFileNotFound, shows
    // that the port's own state is looked at before its command pipe.
    const HRESULT hr = ::FilterSendMessage(port_.Get(), command.data(), 16, nullptr, 0, nullptr);
    EXPECT_TRUE(hr == HRESULT_FROM_WIN32(ERROR_PIPE_NOT_CONNECTED) ||
                hr == HRESULT_FROM_WIN32(ERROR_BROKEN_PIPE) ||
                hr == HRESULT_FROM_WIN32(ERROR_NO_DATA))
        << std::hex << hr;
}

TEST(ShimSend, ConcurrentCallersOnTwoPortsGetTheirOwnAnswers) {
    constexpr int kThreadsPerPort = 3;
    constexpr int kCallsPerThread = 25;
    struct Port {
        std::wstring name;
        HRESULT hr;
        UniqueHandle server;
        UniqueHandle handle;
    };
    // Results 1 and 2 are both success codes. They tell which port's server gave an answer, even
    // if the echoed bytes were right.
    Port ports[2] = {{UniqueName(L"cmdA"), static_cast<HRESULT>(1), {}, {}},
                     {UniqueName(L"cmdB"), static_cast<HRESULT>(2), {}, {}}};
    std::vector<std::unique_ptr<CommandServer>> servers;
    for (Port& p : ports) {
        p.server = CreateServerPipe(PipePath(p.name));
        ASSERT_TRUE(p.server);
        ASSERT_EQ(Connect(p.name, p.handle), S_OK);
        // Copied so that the server's lambda holds the value itself and not a reference into this
        // loop.
        HRESULT hr = p.hr;
        // Six instances for six callers; the answer echoes the command.
        servers.push_back(std::make_unique<CommandServer>(
            p.name, 2 * kThreadsPerPort,
            [hr](const Bytes& command) { return AnswerOf(hr, command); }));
    }

    std::atomic<int> good{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 2 * kThreadsPerPort; ++t) {
        callers.emplace_back([&, t] {
            Port& p = ports[t % 2];
            for (int i = 0; i < kCallsPerThread; ++i) {
                // Lengths 64 to 69 differ by thread and the seed differs by call, so another
                // caller's answer cannot pass for this one. Thread 1, call 2 sends 65 bytes from
                // seed 33.
                Bytes command = Pattern(64 + t, static_cast<uint8_t>(t * 31 + i));
                Bytes out(256);
                DWORD returned = 0;
                HRESULT hr = ::FilterSendMessage(p.handle.Get(), command.data(),
                                                 static_cast<DWORD>(command.size()), out.data(),
                                                 static_cast<DWORD>(out.size()), &returned);
                // Cut to the reported count, so the comparison also checks the length.
                out.resize(returned);
                if (hr == p.hr && out == command) {
                    ++good;
                }
            }
        });
    }
    for (std::thread& t : callers) {
        t.join();
    }
    // Six threads with 25 calls each: 150 matching answers.
    EXPECT_EQ(good, 2 * kThreadsPerPort * kCallsPerThread);
}

// The shim never sees a port closed. Once its handle value belongs to something else, a
// command on that value must not reach the old port's driver.
TEST(ShimSend, AClosedPortsHandleValueNoLongerReachesItsPipe) {
    const std::wstring name = UniqueName(L"closed");
    UniqueHandle server = CreateServerPipe(PipePath(name));
    ASSERT_TRUE(server);
    // A live server on the old port's command path. A command that slipped through would succeed
    // and be recorded, so the test cannot pass merely because nobody was listening.
    CommandServer commands(name, 1, [](const Bytes&) { return AnswerOf(S_OK, {}); });
    // Another thread of the process (the runtime's, the command server's) may take the freed
    // value first; a fresh port's value is then tried again.
    HANDLE value = nullptr;
    // Kept open, so that each new event has to take the next free handle value.
    std::vector<UniqueHandle> events;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) {
            // The previous client has used up the old instance, so another connection needs a new
            // one.
            server.Reset();  // a pipe instance for the next port
            server = CreateServerPipe(PipePath(name));
            ASSERT_TRUE(server);
        }
        UniqueHandle port;
        ASSERT_EQ(Connect(name, port), S_OK);
        value = port.Get();
        port.Reset();
        // Gives back the values taken in the last attempt; otherwise the search would start above
        // them.
        events.clear();
        // Free values are handed out lowest first: one above the port's means another took it.
        const auto below = [value](HANDLE h) {
            return reinterpret_cast<std::uintptr_t>(h) < reinterpret_cast<std::uintptr_t>(value);
        };
        // Fills the gaps below the freed value until an event lands on it or beyond. With 0x1A4
        // freed, events may get 0x90, 0xF0 and then 0x1A4, a hit; getting 0x1A8 instead means the
        // value is taken and a new port is needed.
        while (events.size() < 65536 && (events.empty() || below(events.back().Get()))) {
            events.emplace_back(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
            ASSERT_TRUE(events.back());
        }
        if (events.back().Get() == value) {
            break;
        }
    }
    ASSERT_EQ(events.back().Get(), value) << "the handle value never came back";
    Bytes command = Pattern(16, 1);
    // The value is now a valid handle to an event, so a shim that remembered ports by value alone
    // would still send this.
    EXPECT_EQ(::FilterSendMessage(value, command.data(), 16, nullptr, 0, nullptr), E_HANDLE);
    EXPECT_TRUE(commands.Received().empty());
}

TEST(ShimPort, ServerClosingFailsReadsAndReplies) {
    struct Case {
        const wchar_t* how;
        bool disconnectOnly;
    };
    // A driver can end a connection in two ways: closing its handle or disconnecting the client.
    // The client may see a different error for each, so the checks accept both codes.
    for (Case c : {Case{L"close", false}, Case{L"disconnect", true}}) {
        SCOPED_TRACE(c.disconnectOnly ? "disconnect" : "close");
        std::wstring name = UniqueName(c.how);
        UniqueHandle server = CreateServerPipe(PipePath(name));
        ASSERT_TRUE(server);
        UniqueHandle port;
        ASSERT_EQ(Connect(name, port), S_OK);
        ASSERT_EQ(ServerConnect(server.Get()), ERROR_SUCCESS);
        UniqueHandle completion(::CreateIoCompletionPort(port.Get(), nullptr, 0, 0));
        ASSERT_TRUE(completion);

        Bytes buffer(kAreaSize);
        OVERLAPPED ov = {};
        ASSERT_EQ(::FilterGetMessage(port.Get(), AsMessage(buffer), kAreaSize, &ov), kPending);
        if (c.disconnectOnly) {
            ::DisconnectNamedPipe(server.Get());
        } else {
            server.Reset();
        }

        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* done = nullptr;
        // The pending read must come back as a failed packet, with `done` set; otherwise its owner
        // could never release the buffer.
        EXPECT_FALSE(::GetQueuedCompletionStatus(completion.Get(), &bytes, &key, &done, kWaitMs));
        DWORD error = ::GetLastError();
        EXPECT_EQ(done, &ov);
        EXPECT_TRUE(error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) << error;

        // A read started after the port is gone has to fail at once, where a blocking read would
        // otherwise wait forever.
        HRESULT hr = ::FilterGetMessage(port.Get(), AsMessage(buffer), kAreaSize, nullptr);
        EXPECT_TRUE(hr == HRESULT_FROM_WIN32(ERROR_BROKEN_PIPE) ||
                    hr == HRESULT_FROM_WIN32(ERROR_PIPE_NOT_CONNECTED))
            << std::hex << hr;
        Bytes reply(128);
        EXPECT_LT(::FilterReplyMessage(port.Get(),
                                       reinterpret_cast<PFILTER_REPLY_HEADER>(reply.data()), 128),
                  0);
    }
}

}  // namespace
