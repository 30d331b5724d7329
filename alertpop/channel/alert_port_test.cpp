#include "alertpop/channel/alert_port.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "alertpop/channel/allocation_counter.h"
#include "alertpop/channel/debug_trace.h"
#include "portsim/sim/port_sim_server.h"
#include "tests/rig/wait.h"

namespace VX::Channel {
namespace {

std::wstring UniquePortName() {
    static std::atomic<int> n{0};
    return L"\\VxPortTest_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
           std::to_wstring(n.fetch_add(1));
}

int ThreadsOfThisProcess() {
    VX::Win::UniqueHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 e{};
    e.dwSize = sizeof(e);
    int n = 0;
    for (BOOL ok = ::Thread32First(snap.Get(), &e); ok; ok = ::Thread32Next(snap.Get(), &e)) {
        n += e.th32OwnerProcessID == ::GetCurrentProcessId() ? 1 : 0;
    }
    return n;
}

using VX::TestRig::Eventually;

struct ReplyFields {
    uint32_t status;
    uint64_t id;
    uint32_t decision;
    size_t size;
};
ReplyFields Fields(const std::vector<uint8_t>& r) {
    ReplyFields f{};
    f.size = r.size();
    if (r.size() >= 20) {
        std::memcpy(&f.status, r.data(), 4);
        std::memcpy(&f.id, r.data() + 8, 8);
        std::memcpy(&f.decision, r.data() + 16, 4);
    }
    return f;
}

// A driver stand-in and a port connected to it.
class AlertPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = UniquePortName();
        server_ = std::make_unique<PortSim::PortSimServer>(name_);
        ASSERT_TRUE(server_->Start());
    }
    void TearDown() override {
        port_.reset();
        server_.reset();
        SetTraceSinkForTest(nullptr);
    }
    void Connect(PortHandler handler) {
        port_ = std::make_unique<CAlertPort>();
        ASSERT_EQ(port_->Connect(name_.c_str(), std::move(handler)), S_OK);
        ASSERT_TRUE(server_->WaitConnected(5000));
        ASSERT_EQ(port_->LiveWorkers(), 6);
    }
    ReplyFields NextReply(DWORD ms = 5000) {
        auto r = server_->WaitReply(ms);
        EXPECT_TRUE(r.has_value());
        return r ? Fields(*r) : ReplyFields{};
    }

    std::wstring name_;
    std::unique_ptr<PortSim::PortSimServer> server_;
    std::unique_ptr<CAlertPort> port_;
};

TEST_F(AlertPortTest, FailedConnectStartsNothing) {
    const int threadsBefore = ThreadsOfThisProcess();
    CAlertPort port;
    EXPECT_EQ(port.Connect(L"\\VxNoSuchPort", [](const MessageView&, AlertReply&) {}),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(port.IsConnected());
    EXPECT_EQ(port.LiveWorkers(), 0);
    EXPECT_EQ(port.ReadBufferCount(), 0);
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
    EXPECT_FALSE(port.SendCommand("x", 1));
}

TEST_F(AlertPortTest, ReplyFollowsTheHandlersStatus) {
    Connect([](const MessageView& m, AlertReply& reply) {
        switch (MessageCodeOf(m)) {
            case 1:  // handled
                reply.Status = 0;
                reply.Decision = DecisionNotTrusted;
                break;
            case 2:  // no reply wanted
                reply.Status = static_cast<int32_t>(kStatusReplyMessageMismatch);
                break;
            default:  // left as prepared
                break;
        }
    });
    EXPECT_EQ(port_->ReadBufferCount(), 6);

    ASSERT_TRUE(server_->Send(PortSim::MakeMessage(11, 1)));
    ReplyFields r = NextReply();
    EXPECT_EQ(r.size, 128u);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.id, 11u);
    EXPECT_EQ(r.decision, 1u);

    ASSERT_TRUE(server_->Send(PortSim::MakeMessage(12, 2)));
    ASSERT_TRUE(server_->Send(PortSim::MakeMessage(13, 3)));
    r = NextReply();
    EXPECT_EQ(r.id, 13u);  // nothing was sent for message 12
    EXPECT_EQ(r.status, kStatusNotImplemented);
    EXPECT_EQ(r.decision, 0u);
    EXPECT_FALSE(server_->WaitReply(300).has_value());  // exactly one reply each
    EXPECT_EQ(server_->RepliesReceived(), 2u);
}

TEST_F(AlertPortTest, HandlerSeesOnlyTheBytesItsReadDelivered) {
    std::mutex m;
    std::vector<uint32_t> sizes;
    Connect([&](const MessageView& v, AlertReply& reply) {
        std::lock_guard<std::mutex> lock(m);
        sizes.push_back(v.size);
        reply.Status = 0;
    });
    std::vector<uint8_t> big = PortSim::MakeMessage(1, 3);
    big.resize(kMessageAreaBytes, 0x5A);
    ASSERT_TRUE(server_->Send(big));
    NextReply();
    // Sent one by one so that buffers get reused by shorter messages.
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(server_->Send(PortSim::MakeMessage(2 + i, 3)));
        NextReply();
    }
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(sizes.size(), 13u);
    EXPECT_EQ(sizes[0], kMessageAreaBytes);
    for (size_t i = 1; i < sizes.size(); ++i) {
        EXPECT_EQ(sizes[i], PortSim::MakeMessage(0, 3).size());
    }
}

TEST_F(AlertPortTest, SixHandlersBlockAtOnceAndTheSeventhMessageWaits) {
    // Shared with the handlers, so it outlives them whatever way this test ends.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        int inside = 0;
        int released = 0;
        bool open = false;  // every handler passes
    };
    auto gate = std::make_shared<Gate>();
    Connect([gate](const MessageView&, AlertReply& reply) {
        std::unique_lock<std::mutex> lock(gate->m);
        ++gate->inside;
        gate->cv.notify_all();
        gate->cv.wait(lock, [&] { return gate->open || gate->released > 0; });
        if (!gate->open) {
            --gate->released;
        }
        reply.Status = 0;
    });
    // A failed assertion below must not leave the workers held: the port could not end.
    struct OpenOnExit {
        Gate& gate;
        ~OpenOnExit() {
            std::lock_guard<std::mutex> lock(gate.m);
            gate.open = true;
            gate.cv.notify_all();
        }
    } openOnExit{*gate};

    for (uint64_t id = 1; id <= 7; ++id) {
        ASSERT_TRUE(server_->Send(PortSim::MakeMessage(id, 3)));
    }
    {
        std::unique_lock<std::mutex> lock(gate->m);
        ASSERT_TRUE(
            gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->inside == 6; }));
        // All six workers are held; the seventh message has no one to take it.
        EXPECT_FALSE(gate->cv.wait_for(lock, std::chrono::milliseconds(500),
                                       [&] { return gate->inside > 6; }));
        gate->released = 1;
        gate->cv.notify_all();
        ASSERT_TRUE(
            gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->inside == 7; }));
        gate->released += 6;
        gate->cv.notify_all();
    }
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(NextReply().status, 0u);
    }
}

TEST_F(AlertPortTest, DriverClosingItsPortEndsEveryWorker) {
    Connect([](const MessageView&, AlertReply& reply) { reply.Status = 0; });
    server_->ClosePort();
    EXPECT_TRUE(Eventually([&] { return port_->LiveWorkers() == 0; }));
    // The last worker closed both handles.
    EXPECT_FALSE(port_->IsConnected());
    EXPECT_FALSE(port_->SendCommand("x", 1));
}

TEST_F(AlertPortTest, CloseWhileOtherThreadsSendEndsCleanly) {
    Connect([](const MessageView&, AlertReply& reply) { reply.Status = 0; });
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::vector<std::thread> senders;
    const std::vector<uint8_t> query(144, 0);
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([&] {
            while (!stop.load()) {
                sent += port_->SendCommand(query.data(), 144) ? 1 : 0;
            }
        });
    }
    ASSERT_TRUE(Eventually([&] { return sent.load() > 20; }));
    port_->Close();
    EXPECT_FALSE(port_->IsConnected());
    EXPECT_FALSE(port_->SendCommand(query.data(), 144));
    stop = true;
    for (auto& t : senders) {
        t.join();
    }
    EXPECT_TRUE(Eventually([&] { return port_->LiveWorkers() == 0; }));
    port_->Close();  // a second close finds nothing to close
}

TEST_F(AlertPortTest, CloseEndsIdleWorkersEveryTime) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        server_ = std::make_unique<PortSim::PortSimServer>(name_ + L"_" + std::to_wstring(round));
        ASSERT_TRUE(server_->Start());
        port_ = std::make_unique<CAlertPort>();
        const std::wstring name = name_ + L"_" + std::to_wstring(round);
        ASSERT_EQ(port_->Connect(name.c_str(), [](const MessageView&, AlertReply&) {}), S_OK);
        port_->Close();
        ASSERT_TRUE(Eventually([&] { return port_->LiveWorkers() == 0; }, 5000));
        EXPECT_FALSE(port_->IsConnected());
    }
}

// Holds the worker that brings the live-worker count to 0 in the port's seam until
// released; at the latest when this goes, so that a failed assertion leaves nothing held.
class LastWorkerHold {
public:
    LastWorkerHold() {
        ::ResetEvent(Held());
        ::ResetEvent(Released());
        heldThread_.Reset();
        CAlertPort::SetLastWorkerHookForTest(&Hook);
    }
    ~LastWorkerHold() {
        Release();
        CAlertPort::SetLastWorkerHookForTest(nullptr);
    }
    LastWorkerHold(const LastWorkerHold&) = delete;
    LastWorkerHold& operator=(const LastWorkerHold&) = delete;

    bool WaitHeld(DWORD ms) { return ::WaitForSingleObject(Held(), ms) == WAIT_OBJECT_0; }
    void Release() { ::SetEvent(Released()); }
    // Whether the held worker's thread has ended within `ms`.
    bool WaitThreadEnded(DWORD ms) {
        return heldThread_ && ::WaitForSingleObject(heldThread_.Get(), ms) == WAIT_OBJECT_0;
    }

private:
    // Made once and never closed: a worker may still be on its way out of the hook.
    static HANDLE Held() {
        static HANDLE e = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return e;
    }
    static HANDLE Released() {
        static HANDLE e = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return e;
    }
    static void Hook() {
        if (::WaitForSingleObject(Held(), 0) != WAIT_OBJECT_0) {
            HANDLE self = nullptr;
            ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                              &self, SYNCHRONIZE, FALSE, 0);
            heldThread_.Reset(self);
            ::SetEvent(Held());
        }
        ::WaitForSingleObject(Released(), INFINITE);
    }
    static inline VX::Win::UniqueHandle heldThread_;
};

// A thread that runs `work` once and tells when it has returned.
class Runner {
public:
    template <typename F>
    explicit Runner(F work) : done_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread([this, work] {
            work();
            ::SetEvent(done_.Get());
        });
    }
    ~Runner() { thread_.join(); }
    bool Returned(DWORD ms) { return ::WaitForSingleObject(done_.Get(), ms) == WAIT_OBJECT_0; }

private:
    VX::Win::UniqueHandle done_;
    std::thread thread_;
};

// The last worker still uses the port after lowering the count: whoever destroys the port
// must wait for the thread itself, or the worker writes into freed memory.
TEST_F(AlertPortTest, DestroyingThePortWaitsForTheLastWorkerToLeave) {
    LastWorkerHold hold;
    Connect([](const MessageView&, AlertReply& reply) { reply.Status = 0; });
    server_->ClosePort();
    ASSERT_TRUE(hold.WaitHeld(10000));
    Runner destroy([&] { port_.reset(); });
    EXPECT_FALSE(destroy.Returned(500)) << "the port went while its last worker was held";
    hold.Release();
    EXPECT_TRUE(destroy.Returned(10000));
}

// Connecting again while the old last worker is on its way out must not let that worker
// close the new connection's handles.
TEST_F(AlertPortTest, ReconnectWaitsForTheOldLastWorker) {
    Connect([](const MessageView&, AlertReply& reply) { reply.Status = 0; });
    LastWorkerHold hold;
    port_->Close();
    ASSERT_TRUE(hold.WaitHeld(10000));

    const std::wstring name = name_ + L"_again";
    PortSim::PortSimServer server(name);
    ASSERT_TRUE(server.Start());
    std::atomic<HRESULT> hr{E_PENDING};
    {
        Runner reconnect([&] {
            hr = port_->Connect(name.c_str(),
                                [](const MessageView&, AlertReply& reply) { reply.Status = 0; });
        });
        EXPECT_FALSE(reconnect.Returned(500)) << "connected while the old last worker was held";
        hold.Release();
        ASSERT_TRUE(reconnect.Returned(10000));
    }
    ASSERT_EQ(hr.load(), S_OK);
    ASSERT_TRUE(hold.WaitThreadEnded(10000));
    EXPECT_TRUE(port_->IsConnected());
    EXPECT_EQ(port_->LiveWorkers(), 6);
    ASSERT_TRUE(server.WaitConnected(5000));
    ASSERT_TRUE(server.Send(PortSim::MakeMessage(5, 3)));
    auto reply = server.WaitReply(5000);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(Fields(*reply).id, 5u);
    port_.reset();  // before `server`
}

// Close() at any moment of a Connect on another thread: the port ends up closed with no
// worker left, and it connects again afterwards.
TEST_F(AlertPortTest, CloseRacingConnectLeavesNothingBehind) {
    auto handler = [](const MessageView&, AlertReply& reply) { reply.Status = 0; };
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        port_ = std::make_unique<CAlertPort>();
        std::atomic<bool> connected{false};
        std::thread closer([&] {
            do {
                port_->Close();
                ::SwitchToThread();
            } while (!connected.load());
        });
        EXPECT_EQ(port_->Connect(name_.c_str(), handler), S_OK);
        connected = true;
        closer.join();
        port_->Close();
        ASSERT_TRUE(Eventually([&] { return port_->LiveWorkers() == 0; }));
        EXPECT_FALSE(port_->IsConnected());

        ASSERT_EQ(port_->Connect(name_.c_str(), handler), S_OK);
        EXPECT_EQ(port_->LiveWorkers(), 6);
        // Two connections a round; all but the newest are closed. Messages go to the newest
        // client the driver has seen.
        const size_t made = 2 * static_cast<size_t>(round + 1);
        ASSERT_TRUE(Eventually([&] {
            const PortSim::ConnectionCounts c = server_->Connections();
            return c.connects == made && c.disconnects == made - 1;
        }));
        ASSERT_TRUE(server_->Send(PortSim::MakeMessage(100 + round, 3)));
        EXPECT_EQ(NextReply().id, static_cast<uint64_t>(100 + round));
    }
}

// A driver slow to answer a command must hold up neither Close() nor the workers: the
// send keeps the port handle open for itself, and the handle closes when it returns.
TEST_F(AlertPortTest, ASlowCommandHoldsUpNeitherCloseNorTheWorkers) {
    Connect([](const MessageView&, AlertReply& reply) { reply.Status = 0; });
    std::atomic<bool> sent{false};
    const std::vector<uint8_t> query = PortSim::MakeMessage(0, 0);  // any block will do
    server_->HoldAnswers(true);
    Runner send([&] { sent = port_->SendCommand(query.data(), 144); });
    // Goes before `send` is joined, so a failed assertion cannot leave the send waiting.
    struct ReleaseOnExit {
        PortSim::PortSimServer& server;
        ~ReleaseOnExit() { server.HoldAnswers(false); }
    } releaseOnExit{*server_};
    ASSERT_TRUE(server_->WaitCommand(5000).has_value());  // the send waits in the driver now

    ASSERT_TRUE(server_->Send(PortSim::MakeMessage(21, 3)));
    EXPECT_EQ(NextReply().id, 21u);
    {
        Runner close([&] { port_->Close(); });
        const bool closedAtOnce = close.Returned(5000);
        if (!closedAtOnce) {
            server_->HoldAnswers(false);  // let the close end, and this test with it
        }
        ASSERT_TRUE(closedAtOnce) << "Close waited for the driver's answer";
    }
    EXPECT_FALSE(port_->IsConnected());
    EXPECT_FALSE(send.Returned(0));
    EXPECT_EQ(port_->LiveWorkers(), 6);  // the handle is still open for the send

    server_->HoldAnswers(false);
    EXPECT_TRUE(send.Returned(10000));
    EXPECT_TRUE(sent.load());
    EXPECT_TRUE(Eventually([&] { return port_->LiveWorkers() == 0; }));
    EXPECT_TRUE(server_->WaitDisconnected(5000));
}

// Fails the first `g_failures` waits with `g_failCode`, then waits for real.
std::atomic<int> g_failures{0};
DWORD g_failCode = 0;
BOOL WINAPI FailingWait(HANDLE port, LPDWORD bytes, PULONG_PTR key, LPOVERLAPPED* ov, DWORD ms) {
    if (g_failures.fetch_sub(1) > 0) {
        ::SetLastError(g_failCode);
        return FALSE;
    }
    return ::GetQueuedCompletionStatus(port, bytes, key, ov, ms);
}

std::mutex g_traceLock;
std::vector<std::string> g_traces;
void CollectTrace(const char* line) {
    std::lock_guard<std::mutex> lock(g_traceLock);
    g_traces.emplace_back(line);
}
std::vector<std::string> Traces() {
    std::lock_guard<std::mutex> lock(g_traceLock);
    return g_traces;
}

TEST_F(AlertPortTest, CompletionErrorsEndAWorkerUnlessTheCodeIs998) {
    struct Case {
        DWORD code;
        LONG workersLeft;
        const char* trace;
    } cases[] = {{ERROR_NOACCESS, 6, "portThread( ) GetQueuedCompletionStatus = 0x3e6\n"},
                 {ERROR_INVALID_PARAMETER, 5, "portThread( ) GetQueuedCompletionStatus = 0x57\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        {
            std::lock_guard<std::mutex> lock(g_traceLock);
            g_traces.clear();
        }
        SetTraceSinkForTest(&CollectTrace);
        g_failCode = c.code;
        g_failures = 1;
        port_ = std::make_unique<CAlertPort>();
        port_->SetCompletionWaitForTest(&FailingWait);
        std::wstring name = UniquePortName();
        PortSim::PortSimServer server(name);
        ASSERT_TRUE(server.Start());
        ASSERT_EQ(
            port_->Connect(name.c_str(), [](const MessageView&, AlertReply& r) { r.Status = 0; }),
            S_OK);
        ASSERT_TRUE(server.WaitConnected(5000));
        ASSERT_TRUE(Eventually([&] { return g_failures.load() < 0; }));
        ASSERT_TRUE(Eventually([&] { return port_->LiveWorkers() == c.workersLeft; }));
        // The port still serves messages either way.
        for (uint64_t id = 1; id <= 8; ++id) {
            ASSERT_TRUE(server.Send(PortSim::MakeMessage(id, 3)));
        }
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(server.WaitReply(5000).has_value());
        }
        EXPECT_EQ(port_->LiveWorkers(), c.workersLeft);
        EXPECT_EQ(Traces(), std::vector<std::string>{c.trace});
        port_.reset();
    }
}

// The last worker gives up draining when the completion port itself fails; its reads'
// buffers are lost, but the next connection must count only its own reads, or its last
// worker waits for completions that never come and Close, a reconnect and the destructor
// wait with it.
TEST_F(AlertPortTest, AConnectionAfterAnAbandonedDrainEndsCleanly) {
    g_failCode = ERROR_INVALID_HANDLE;
    g_failures = CAlertPort::kWorkerCount + 1;  // every worker, then the last one's drain
    port_ = std::make_unique<CAlertPort>();
    port_->SetCompletionWaitForTest(&FailingWait);
    auto handler = [](const MessageView&, AlertReply& reply) { reply.Status = 0; };
    ASSERT_EQ(port_->Connect(name_.c_str(), handler), S_OK);
    ASSERT_TRUE(Eventually([&] { return port_->LiveWorkers() == 0; }));
    ASSERT_EQ(g_failures.load(), 0);  // the drain waited, and its wait failed too

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const size_t connects = server_->Connections().connects;
        ASSERT_EQ(port_->Connect(name_.c_str(), handler), S_OK);
        // The driver side has taken the new connection and seen every earlier one go, so the
        // message goes to this one.
        ASSERT_TRUE(Eventually([&] {
            const PortSim::ConnectionCounts now = server_->Connections();
            return now.connects > connects && now.disconnects + 1 == now.connects;
        }));
        ASSERT_TRUE(server_->Send(PortSim::MakeMessage(40 + round, 3)));
        EXPECT_EQ(NextReply().id, static_cast<uint64_t>(40 + round));
        port_->Close();
        if (!Eventually([&] { return port_->LiveWorkers() == 0; }, 5000)) {
            static_cast<void>(port_.release());  // destroying it would wait for ever
            FAIL() << "the last worker still waits for reads of the abandoned connection";
        }
    }
    // The destructor waits for the workers' threads: watched, so a hang fails the test.
    auto done =
        std::make_shared<VX::Win::UniqueHandle>(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread destroy([port = port_.release(), done] {
        delete port;
        ::SetEvent(done->Get());
    });
    if (::WaitForSingleObject(done->Get(), 10000) == WAIT_OBJECT_0) {
        destroy.join();
    } else {
        destroy.detach();  // left hanging with the port it destroys
        ADD_FAILURE() << "destroying the port hangs";
    }
}

TEST_F(AlertPortTest, AnExceptionFromTheHandlerEndsOnlyItsWorker) {
    SetTraceSinkForTest(&CollectTrace);
    {
        std::lock_guard<std::mutex> lock(g_traceLock);
        g_traces.clear();
    }
    Connect([](const MessageView& m, AlertReply& reply) {
        if (MessageCodeOf(m) == 99) {
            throw std::runtime_error("handler failed");
        }
        reply.Status = 0;
    });
    ASSERT_TRUE(server_->Send(PortSim::MakeMessage(1, 99)));
    ASSERT_TRUE(Eventually([&] { return port_->LiveWorkers() == 5; }));
    EXPECT_EQ(Traces(), std::vector<std::string>{"portThread( ) exception!\n"});
    ASSERT_TRUE(server_->Send(PortSim::MakeMessage(2, 3)));
    EXPECT_EQ(NextReply().id, 2u);
}

TEST_F(AlertPortTest, WorkerLoopAllocatesNothingPerMessage) {
    Connect([](const MessageView&, AlertReply& reply) {
        VX::TestSupport::CountAllocationsOnThisThread();
        reply.Status = 0;
    });
    auto roundTrips = [&](int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(server_->Send(PortSim::MakeMessage(i, 3)));
        }
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(server_->WaitReply(5000).has_value());
        }
    };
    roundTrips(60);  // every worker has taken a message and counts from now on
    VX::TestSupport::ResetCountedAllocations();
    roundTrips(600);
    EXPECT_EQ(VX::TestSupport::CountedAllocations(), 0);
}

TEST_F(AlertPortTest, SendCommandPassesBlockAndAnswer) {
    Connect([](const MessageView&, AlertReply& reply) { reply.Status = 0; });
    std::vector<uint8_t> block = {0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 15, 0, 0, 0};
    block.resize(144, 0);
    server_->SetKeepRunning(0x01020304);
    uint8_t answer[112] = {};
    DWORD returned = 0;
    ASSERT_TRUE(port_->SendCommand(block.data(), 144, answer, 112, &returned));
    EXPECT_EQ(returned, 112u);
    uint32_t keep = 0;
    std::memcpy(&keep, answer, 4);
    EXPECT_EQ(keep, 0x01020304u);
    auto cmd = server_->WaitCommand(5000);
    ASSERT_TRUE(cmd.has_value());
    EXPECT_EQ(cmd->bytes, block);

    server_->SetCommandResult(15, E_ACCESSDENIED);
    EXPECT_FALSE(port_->SendCommand(block.data(), 144, answer, 112, &returned));
}

TEST(DebugTrace, CutsLinesAt2048Characters) {
    SetTraceSinkForTest(&CollectTrace);
    {
        std::lock_guard<std::mutex> lock(g_traceLock);
        g_traces.clear();
    }
    std::string longText(3000, 'x');
    DebugTrace("portThread( ) %s\n", longText.c_str());
    DebugTrace("short %d\n", 5);
    SetTraceSinkForTest(nullptr);
    auto lines = Traces();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), 2048u);
    EXPECT_EQ(lines[0].substr(0, 14), "portThread( ) ");
    EXPECT_EQ(lines[1], "short 5\n");
}

}  // namespace
}  // namespace VX::Channel
