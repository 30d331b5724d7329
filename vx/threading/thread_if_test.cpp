#include "vx/threading/thread_if.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "tests/rig/wait.h"

namespace {

using VX::Threading::ThreadIf;

// A worker whose run() waits for the test to let it go (or returns at once).
class GatedThread : public ThreadIf {
public:
    explicit GatedThread(bool gated) : release_(::CreateEventW(nullptr, TRUE, !gated, nullptr)) {}
    ~GatedThread() override {
        Release();
        join();
    }
    void run() override {
        runs.fetch_add(1);
        sawStop.store(stopRequested());
        ::WaitForSingleObject(release_.Get(), INFINITE);
        runEnded.store(true);
    }
    void Release() { ::SetEvent(release_.Get()); }

    std::atomic<int> runs{0};
    std::atomic<bool> sawStop{false};
    std::atomic<bool> runEnded{false};

private:
    VX::Win::UniqueHandle release_;
};

struct ExitLog {
    std::atomic<int> calls{0};
    std::atomic<bool> afterRun{true};
    std::atomic<DWORD> threadId{0};
};
ExitLog g_exit;
GatedThread* g_current = nullptr;

void OnExit(ThreadIf* thread) {
    g_exit.calls.fetch_add(1);
    g_exit.threadId.store(::GetCurrentThreadId());
    if (thread != g_current || !g_current->runEnded.load()) {
        g_exit.afterRun.store(false);
    }
}

class ThreadIfTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_exit.calls = 0;
        g_exit.afterRun = true;
        g_exit.threadId = 0;
    }
};

TEST_F(ThreadIfTest, StartWhileRunningIsIgnoredAndJoinWaitsForTheExitCallback) {
    GatedThread thread(true);
    g_current = &thread;
    thread.setExitCallback(&OnExit);
    thread.setNotifyOnExit(true);
    EXPECT_EQ(thread.handle(), nullptr);

    ASSERT_TRUE(thread.start());
    EXPECT_TRUE(thread.running());
    EXPECT_NE(thread.handle(), nullptr);
    EXPECT_FALSE(thread.start()) << "a second worker while the first runs";
    ASSERT_TRUE(VX::TestRig::Eventually([&] { return thread.runs.load() == 1; }));

    thread.requestStop();
    EXPECT_TRUE(thread.stopRequested());
    thread.Release();
    thread.join();
    EXPECT_FALSE(thread.running());
    EXPECT_EQ(thread.handle(), nullptr);
    EXPECT_EQ(thread.runs.load(), 1);
    EXPECT_EQ(g_exit.calls.load(), 1);
    EXPECT_TRUE(g_exit.afterRun.load());
    EXPECT_NE(g_exit.threadId.load(), ::GetCurrentThreadId());

    thread.join();  // nothing running: returns at once
    g_current = nullptr;
}

// A worker that ends at once is still seen as running by the start that made it, and a
// start after its end (joined or not) begins a new one with the stop request cleared.
TEST_F(ThreadIfTest, BackToBackStartsOfAnInstantWorker) {
    GatedThread thread(false);
    g_current = &thread;
    thread.setExitCallback(&OnExit);
    thread.setNotifyOnExit(true);
    constexpr int kRounds = 50;
    for (int i = 0; i < kRounds; ++i) {
        thread.requestStop();
        ASSERT_TRUE(thread.start()) << "round " << i;
        thread.join();
        EXPECT_FALSE(thread.sawStop.load()) << "round " << i;
    }
    EXPECT_EQ(thread.runs.load(), kRounds);
    EXPECT_EQ(g_exit.calls.load(), kRounds);

    // Without join: the next start succeeds once the worker has ended by itself.
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(VX::TestRig::Eventually([&] { return !thread.running(); }));
    EXPECT_TRUE(thread.start());
    thread.join();
    EXPECT_EQ(thread.runs.load(), kRounds + 2);
    g_current = nullptr;
}

TEST_F(ThreadIfTest, NoCallbackUnlessAskedFor) {
    GatedThread thread(false);
    g_current = &thread;
    thread.setExitCallback(&OnExit);  // notifyOnExit stays false
    ASSERT_TRUE(thread.start());
    thread.join();
    EXPECT_EQ(thread.runs.load(), 1);
    EXPECT_EQ(g_exit.calls.load(), 0);
    g_current = nullptr;
}

}  // namespace
