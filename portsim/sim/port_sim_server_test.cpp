// PortSimServer with the fltlib shim as its client, as the alert program uses it.
#include "portsim/sim/port_sim_server.h"

#include <fltuser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "vx/win/scoped_handle.h"

namespace PortSim {
namespace {

using VX::Win::UniqueHandle;
using Bytes = std::vector<uint8_t>;

constexpr DWORD kWaitMs = 10000;
constexpr DWORD kAreaSize = static_cast<DWORD>(kMessageAreaSize);

// The low byte comes first, so bytes 2E 00 read as 46. Both bytes at `at` and `at + 1` must exist,
// since nothing here checks the bounds.
uint16_t U16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t U32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(U16(b, at)) | static_cast<uint32_t>(U16(b, at + 2)) << 16;
}
uint64_t U64(const Bytes& b, size_t at) {
    return static_cast<uint64_t>(U32(b, at)) | static_cast<uint64_t>(U32(b, at + 4)) << 32;
}
// Counts UTF-16 units and does not stop at a zero, so a caller can include the terminator in the
// comparison. Building from bytes avoids any need for alignment.
std::u16string Text(const Bytes& b, size_t at, size_t chars) {
    std::u16string text;
    for (size_t i = 0; i < chars; ++i) {
        text.push_back(static_cast<char16_t>(U16(b, at + 2 * i)));
    }
    return text;
}

// The process id keeps apart test processes running at once, and the counter keeps apart the tests
// within one. A shared name would make the second server's Start fail.
std::wstring UniquePortName() {
    static std::atomic<int> counter{0};
    return L"\\PortSimServerTest_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
           std::to_wstring(++counter);
}

HRESULT Connect(const std::wstring& portName, UniqueHandle& port) {
    return ::FilterConnectCommunicationPort(portName.c_str(), 0, nullptr, 0, nullptr,
                                            port.Receive());
}

// One blocking read of a whole message through the shim.
std::optional<Bytes> Read(HANDLE port) {
    Bytes buffer(kAreaSize);
    DWORD got = 0;
    OVERLAPPED ov = {};
    // Each read gets its own manual-reset event because several threads may read through one port
    // handle. Without it GetOverlappedResult would wait on the handle itself, which another
    // thread's completion could signal.
    UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ov.hEvent = event.Get();
    HRESULT hr = ::FilterGetMessage(port, reinterpret_cast<PFILTER_MESSAGE_HEADER>(buffer.data()),
                                    kAreaSize, &ov);
    // Both codes mean the read was accepted, and its outcome is collected below. With any other
    // code there is no operation to wait for.
    if (hr != S_OK && hr != HRESULT_FROM_WIN32(ERROR_IO_PENDING)) {
        return std::nullopt;
    }
    // Waiting here also keeps `buffer` and `ov` alive until the read has finished with them. A
    // port closed meanwhile makes this fail, and the caller gets nullopt.
    if (!::GetOverlappedResult(port, &ov, &got, TRUE)) {
        return std::nullopt;
    }
    // Cut to the bytes received, so comparing with the sent message checks its length as well.
    buffer.resize(got);
    return buffer;
}

// Taken by value because the call wants a pointer to non-const data, while callers pass
// temporaries or buffers they compare later.
HRESULT Reply(HANDLE port, Bytes reply) {
    return ::FilterReplyMessage(port, reinterpret_cast<PFILTER_REPLY_HEADER>(reply.data()),
                                static_cast<DWORD>(reply.size()));
}

Bytes ReplyFor(uint64_t messageId, uint32_t decision, size_t size = 128) {
    Bytes reply(size, 0);
    // The message id sits at byte 8 of the reply header, after the status and its padding, the
    // same offset as in a message.
    std::memcpy(reply.data() + 8, &messageId, 8);
    std::memcpy(reply.data() + 16, &decision, 4);
    return reply;
}

// Waits until the server has seen `connects` connections and `disconnects` departures.
bool WaitCounts(PortSimServer& server, size_t connects, size_t disconnects) {
    // The counts are cumulative, so a client that came and went between two looks is still
    // noticed. They are read before each wait, and `seen` carries the last point forward so that
    // activity in between ends the next wait at once.
    uint64_t seen = 0;
    for (int i = 0; i < 1000; ++i) {
        ConnectionCounts counts = server.Connections();
        if (counts.connects >= connects && counts.disconnects >= disconnects) {
            return true;
        }
        seen = server.WaitActivity(seen, 50);
    }
    return false;
}

TEST(PortSimMessages, DetectionIsLaidOutAsTheDriverSendsIt) {
    const std::u16string path = u"\\Device\\HarddiskVolume1\\dir\\a.exe";
    // 46 is the byte length of the 23 characters of \Device\HarddiskVolume1. The whole path has 33
    // characters, so PathLength is 66 and the message is 154 + 66 = 220 bytes.
    Bytes m = MakeDetection(0x1122334455667788ull, 1, u"Eicar-Test", path, 46);
    ASSERT_EQ(m.size(), 154 + 2 * path.size());
    EXPECT_EQ(U64(m, 8), 0x1122334455667788ull);
    EXPECT_EQ(U32(m, 28), 4u);
    EXPECT_EQ(U32(m, 44), 1u);
    // The explicit count of 11 keeps the zero after the ten letters in the expected string.
    EXPECT_EQ(Text(m, 48, 11), std::u16string(u"Eicar-Test\0", 11));
    EXPECT_EQ(U16(m, 150), 2 * path.size());
    EXPECT_EQ(U16(m, 152), 46);
    EXPECT_EQ(Text(m, 154, path.size()), path);

    // The name field holds 50 characters and a zero at most.
    Bytes longName = MakeDetection(1, 0, std::u16string(60, u'x'), u"", 0);
    // With an empty path only the fixed part remains. The name field starts at 48 and takes 51
    // units, 102 bytes, so it ends at 150, just where PathLength begins.
    ASSERT_EQ(longName.size(), 154u);
    EXPECT_EQ(Text(longName, 48, 51), std::u16string(50, u'x') + u'\0');
    EXPECT_EQ(U16(longName, 150), 0);
}

TEST(PortSimMessages, OtherMessages) {
    struct Case {
        Bytes message;
        size_t size;
        uint64_t id;
        uint32_t code;
    };
    // The code is read at message offset 28, which is byte 12 of the body after the 16-byte
    // header. Bytes 7, 8, 9, 10 there give 0x0A090807.
    const uint8_t body[] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const Case cases[] = {
        {MakeRestart(7), 154, 7, 17},
        {MakeMessage(~0ull, 99), 154, ~0ull, 99},
        {MakeRaw(9, body), 32, 9, 0x0A090807},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(c.message.size(), c.size);
        EXPECT_EQ(U64(c.message, 8), c.id);
        EXPECT_EQ(U32(c.message, 28), c.code);
    }
    EXPECT_TRUE(std::equal(std::begin(body), std::end(body), cases[2].message.begin() + 16));
}

// Gives each test a started server with one connected client. The order of the members matters:
// `server_` is built from `name_`, and `port_`, declared last, is destroyed first, so the client
// leaves before the server goes.
class ServerWithClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start());
        ASSERT_EQ(Connect(name_, port_), S_OK);
        // Send needs a client the server already knows of, so the tests begin only after the
        // server has seen this one.
        ASSERT_TRUE(server_.WaitConnected(kWaitMs));
    }

    std::wstring name_ = UniquePortName();
    PortSimServer server_{name_};
    UniqueHandle port_;
};

TEST(PortSimServer, StartsOncePerName) {
    std::wstring name = UniquePortName();
    PortSimServer server(name);
    EXPECT_FALSE(server.Send(MakeRestart(1)));  // nothing to send to
    ASSERT_TRUE(server.Start());
    EXPECT_FALSE(server.Start());
    // The first server is still alive and holds the name, so this one cannot make its pipes.
    PortSimServer second(name);
    EXPECT_FALSE(second.Start());
    EXPECT_FALSE(server.ClientConnected());
    EXPECT_FALSE(server.Send(MakeRestart(1)));
}

TEST_F(ServerWithClient, MessageAndReplyRoundTrip) {
    Bytes message = MakeDetection(42, 0, u"Eicar-Test", u"\\Device\\HarddiskVolume1\\a.exe", 46);
    ASSERT_TRUE(server_.Send(message));
    EXPECT_EQ(Read(port_.Get()), message);

    // A reply longer than one read of the server arrives whole too.
    for (size_t size : {size_t{128}, size_t{16}, size_t{100000}, size_t{300000}}) {
        SCOPED_TRACE(size);
        Bytes reply = ReplyFor(42, 1, size);
        // A mark in the last byte shows that the tail arrived and was not merely filled with
        // zeros.
        reply.back() = 0x5A;
        ASSERT_EQ(Reply(port_.Get(), reply), S_OK);
        EXPECT_EQ(server_.WaitReply(kWaitMs), reply);
    }
    EXPECT_EQ(server_.RepliesReceived(), 4u);
    // An empty queue here shows that no long reply was split into several.
    EXPECT_FALSE(server_.WaitReply(0).has_value());
}

TEST_F(ServerWithClient, CommandsAreRecordedAndAnsweredAsSet) {
    struct Case {
        uint32_t code;
        uint32_t keepRunning;  // set before the call
        HRESULT result;        // set for the code before the call
        DWORD outSize;
        DWORD expectReturned;
    };
    // The third case offers room for 4 bytes and gets just the first word. The last one shows that
    // a failing result does not hold back the 112 answer bytes.
    const Case cases[] = {
        {15, 1, S_OK, 112, 112}, {15, 0, S_OK, 112, 112},       {15, 7, S_OK, 4, 4},
        {6, 1, S_OK, 0, 0},      {10, 1, E_ACCESSDENIED, 0, 0}, {15, 1, E_FAIL, 112, 112},
    };
    size_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << c.code << " keep " << c.keepRunning);
        // Both settings stay in force on the server, so each case sets its own before calling.
        server_.SetKeepRunning(c.keepRunning);
        server_.SetCommandResult(c.code, c.result);
        Bytes command(c.code == 6 ? 146 : 144, 0);
        command[4] = c.code == 15 ? 4 : 3;
        command[8] = c.code == 15 ? 1 : 2;
        command[12] = static_cast<uint8_t>(c.code);
        command.back() = 0x77;
        // Filled with 0xEE so that the zeros checked below must have come from the answer.
        Bytes answer(128, 0xEE);
        DWORD returned = 0;
        EXPECT_EQ(
            ::FilterSendMessage(port_.Get(), command.data(), static_cast<DWORD>(command.size()),
                                c.outSize != 0 ? answer.data() : nullptr, c.outSize, &returned),
            c.result);
        EXPECT_EQ(returned, c.expectReturned);
        if (c.code == 15) {
            EXPECT_EQ(U32(answer, 0), c.keepRunning);
            EXPECT_TRUE(std::all_of(answer.begin() + 4, answer.begin() + c.outSize,
                                    [](uint8_t b) { return b == 0; }));
        }
        // Taking the command out each time leaves the queue empty, so the next case meets its own.
        std::optional<Command> got = server_.WaitCommand(kWaitMs);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->code, c.code);
        EXPECT_EQ(got->bytes, command);
        EXPECT_EQ(server_.CommandsReceived(), ++count);
    }
}

TEST_F(ServerWithClient, AnswersCanBeCutShortOrHeldBack) {
    Bytes query(144, 0);
    query[12] = 15;
    for (size_t bytes : {size_t{3}, size_t{0}}) {
        server_.SetQueryAnswerBytes(bytes);
        Bytes answer(112, 0);
        // Starts at 99 so that a returned count of 0 must have been written by the call.
        DWORD returned = 99;
        EXPECT_EQ(
            ::FilterSendMessage(port_.Get(), query.data(), 144, answer.data(), 112, &returned),
            S_OK);
        EXPECT_EQ(returned, bytes);
        // The default first word 1 has its set byte first, so three bytes are enough to carry it.
        // With none sent, the buffer keeps its 0.
        EXPECT_EQ(answer[0], bytes != 0 ? 1 : 0);
        // No waiting is allowed here: a command has to be recorded by the time its caller has the
        // answer.
        EXPECT_TRUE(server_.WaitCommand(0).has_value());
    }
    server_.SetQueryAnswerBytes(112);

    server_.HoldAnswers(true);
    std::atomic<bool> answered{false};
    std::thread caller([&] {
        Bytes answer(112, 0);
        DWORD returned = 0;
        EXPECT_EQ(
            ::FilterSendMessage(port_.Get(), query.data(), 144, answer.data(), 112, &returned),
            S_OK);
        EXPECT_EQ(returned, 112u);
        answered = true;
    });
    // Once the command is recorded, the caller is known to be inside the call, so the check of
    // `answered` below means something. The 300 ms that follow also give a premature answer time
    // to show.
    EXPECT_TRUE(server_.WaitCommand(kWaitMs).has_value());
    EXPECT_FALSE(server_.WaitCommand(300).has_value());  // recorded once
    EXPECT_FALSE(answered.load());
    // Must come before the join, which would otherwise wait for a caller that is itself waiting
    // for the answer.
    server_.HoldAnswers(false);
    caller.join();
    EXPECT_TRUE(answered.load());
}

TEST_F(ServerWithClient, ConcurrentCommandsAreAllServed) {
    constexpr int kThreads = 6;
    constexpr int kCalls = 20;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                Bytes command(144, 0);
                command[12] = 15;
                // Thread and call number together make each of the 120 commands distinct.
                command[16] = static_cast<uint8_t>(t);
                command[17] = static_cast<uint8_t>(i);
                Bytes answer(112);
                DWORD returned = 0;
                if (::FilterSendMessage(port_.Get(), command.data(), 144, answer.data(), 112,
                                        &returned) == S_OK &&
                    returned == 112 && U32(answer, 0) == 1) {
                    ++good;
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(good, kThreads * kCalls);
    std::set<std::pair<uint8_t, uint8_t>> seen;
    while (std::optional<Command> c = server_.WaitCommand(0)) {
        seen.insert({c->bytes[16], c->bytes[17]});
    }
    // The set drops duplicates, so a size of 120 means that each command was recorded, not just
    // that enough were.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kCalls));
}

TEST_F(ServerWithClient, SendsQueueWhileTheClientIsNotReading) {
    std::vector<Bytes> sent;
    for (uint64_t i = 0; i < 40; ++i) {
        // Up to the largest message, many times the pipe's buffer in all.
        std::u16string path(static_cast<size_t>(i * 800), u'p');
        sent.push_back(MakeDetection(i, 1, u"Name", path, 0));
        ASSERT_TRUE(server_.Send(sent.back()));
    }
    // A body of 65694 - 16 = 65678 bytes makes the message exactly as large as the area a reader
    // offers.
    sent.push_back(MakeRaw(99, Bytes(kMessageAreaSize - kMessageHeaderSize, 0x33)));
    ASSERT_TRUE(server_.Send(sent.back()));
    // Reading starts only now, on the thread that did the sending, so a Send that waited for the
    // reader would hang the test. The loop also checks that the order is kept.
    for (const Bytes& message : sent) {
        EXPECT_EQ(Read(port_.Get()), message);
    }
}

TEST_F(ServerWithClient, MessagesGoToTheNewestClientAndRepliesComeFromAll) {
    // Attaches the client's handle to a new completion port, so the pending read can be collected
    // later without an event.
    UniqueHandle completion(::CreateIoCompletionPort(port_.Get(), nullptr, 0, 0));
    ASSERT_TRUE(completion);
    Bytes firstBuffer(kAreaSize);
    OVERLAPPED firstRead = {};
    // Nothing has been sent yet, so the read must stay pending. Its buffer and OVERLAPPED have to
    // remain in place until it completes near the end of the test.
    ASSERT_EQ(::FilterGetMessage(port_.Get(),
                                 reinterpret_cast<PFILTER_MESSAGE_HEADER>(firstBuffer.data()),
                                 kAreaSize, &firstRead),
              HRESULT_FROM_WIN32(ERROR_IO_PENDING));

    UniqueHandle second;
    ASSERT_EQ(Connect(name_, second), S_OK);
    // WaitConnected would already be true because of the first client, so the test waits for the
    // count to reach two.
    ASSERT_TRUE(WaitCounts(server_, 2, 0));

    Bytes toSecond = MakeMessage(2, 99);
    ASSERT_TRUE(server_.Send(toSecond));
    EXPECT_EQ(Read(second.Get()), toSecond);

    ASSERT_EQ(Reply(port_.Get(), ReplyFor(100, 0)), S_OK);
    ASSERT_EQ(Reply(second.Get(), ReplyFor(200, 0)), S_OK);
    // Replies from two connections may arrive in either order, hence a set.
    std::set<uint64_t> ids;
    for (int i = 0; i < 2; ++i) {
        std::optional<Bytes> reply = server_.WaitReply(kWaitMs);
        ASSERT_TRUE(reply.has_value());
        ids.insert(U64(*reply, 8));
    }
    EXPECT_EQ(ids, (std::set<uint64_t>{100, 200}));

    // The newest leaves: the first client gets the next message.
    second.Reset();
    // Until the departure is counted, the server could still pick the leaving client for the next
    // Send.
    ASSERT_TRUE(WaitCounts(server_, 2, 1));
    EXPECT_TRUE(server_.ClientConnected());
    Bytes toFirst = MakeMessage(1, 99);
    ASSERT_TRUE(server_.Send(toFirst));
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* done = nullptr;
    ASSERT_TRUE(::GetQueuedCompletionStatus(completion.Get(), &bytes, &key, &done, kWaitMs));
    // The read begun before the second client connected is the one that completes, so the message
    // for the second client did not end up in it.
    EXPECT_EQ(done, &firstRead);
    firstBuffer.resize(bytes);
    EXPECT_EQ(firstBuffer, toFirst);

    port_.Reset();
    EXPECT_TRUE(server_.WaitDisconnected(kWaitMs));
}

TEST_F(ServerWithClient, ClosePortFailsPendingReadsAndAcceptsANewClient) {
    UniqueHandle completion(::CreateIoCompletionPort(port_.Get(), nullptr, 0, 0));
    ASSERT_TRUE(completion);
    Bytes buffer(kAreaSize);
    OVERLAPPED ov = {};
    ASSERT_EQ(
        ::FilterGetMessage(port_.Get(), reinterpret_cast<PFILTER_MESSAGE_HEADER>(buffer.data()),
                           kAreaSize, &ov),
        HRESULT_FROM_WIN32(ERROR_IO_PENDING));

    server_.ClosePort();
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* done = nullptr;
    // FALSE has two meanings here: a time-out leaves `done` null, while a failed read still hands
    // back its OVERLAPPED. The check of `done` below tells them apart.
    EXPECT_FALSE(::GetQueuedCompletionStatus(completion.Get(), &bytes, &key, &done, kWaitMs));
    // Saved at once, before another call can overwrite it.
    DWORD error = ::GetLastError();
    EXPECT_EQ(done, &ov);
    EXPECT_TRUE(error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) << error;
    // Checked without waiting, as are the count and the refused Send.
    EXPECT_FALSE(server_.ClientConnected());
    EXPECT_EQ(server_.Connections().disconnects, 1u);
    EXPECT_FALSE(server_.Send(MakeRestart(1)));

    // The old client still holds its handle, which must not keep a new one from connecting.
    UniqueHandle next;
    ASSERT_EQ(Connect(name_, next), S_OK);
    ASSERT_TRUE(server_.WaitConnected(kWaitMs));
    ASSERT_TRUE(server_.Send(MakeRestart(5)));
    EXPECT_EQ(Read(next.Get()), MakeRestart(5));
}

TEST_F(ServerWithClient, FloodOfTenThousandMessagesIsDeliveredAndAnswered) {
    constexpr uint64_t kMessages = 10000;
    constexpr int kReaders = 6;
    std::atomic<uint64_t> read{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            // Until ClosePort ends the reads.
            while (std::optional<Bytes> message = Read(port_.Get())) {
                ++read;
                // The result is not checked here, because a lost reply shows up in the tally
                // below.
                Reply(port_.Get(), ReplyFor(U64(*message, 8), 1));
            }
        });
    }
    bool sent = true;
    for (uint64_t i = 0; i < kMessages && sent; ++i) {
        sent = server_.Send(MakeMessage(i, 99));
    }
    EXPECT_TRUE(sent);
    // Six readers answer in no fixed order, so replies are tallied by message id rather than
    // compared in sequence.
    std::vector<int> replies(kMessages, 0);
    for (uint64_t i = 0; sent && i < kMessages; ++i) {
        std::optional<Bytes> reply = server_.WaitReply(30000);
        if (!reply.has_value()) {
            // Records the failure without leaving the test, since returning with unjoined threads
            // would end the process. Stopping at the first gap avoids a 30-second wait for each
            // further reply.
            ADD_FAILURE() << "no reply after " << i << " replies";
            break;
        }
        uint64_t id = U64(*reply, 8);
        if (id < kMessages) {
            ++replies[id];
        }
    }
    // The readers end only when their reads fail, so the port is closed before the join, and after
    // the replies have been collected.
    server_.ClosePort();
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(read, kMessages);
    // Exactly one reply for each id rules out both losses and duplicates, which the total alone
    // could hide.
    EXPECT_TRUE(std::all_of(replies.begin(), replies.end(), [](int n) { return n == 1; }));
}

}  // namespace
}  // namespace PortSim
