/*
 * Plays scenario steps on the caller's thread while a second thread, the pump, prints what the
 * server receives and records it. Expectations wait on a condition variable until a recorded entry
 * satisfies them or their time is up, so entries that arrived before the wait count too. One mutex
 * orders the printed lines, another guards the recorded entries; where both are held, the printing
 * one is taken first. The first failing step ends the run, and the result line follows once the
 * pump is joined and the queues are drained.
 */
#include "portsim/driversim/runner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "portsim/driversim/events.h"

namespace PortSim {
namespace {

using Scenario::Kind;
using Scenario::Step;

// `consumed` marks an entry that an expectation has claimed, so that two equal expectations need
// two separate arrivals.
template <typename Info>
struct Seen {
    Info info;
    bool consumed = false;
};

// Names just the conditions the step sets, for the failure text, for instance "code 6 action 3".
std::string Describe(const Step& step) {
    std::string text = "code " + std::to_string(step.code);
    if (step.action) {
        text += " action " + std::to_string(*step.action);
    }
    if (step.path) {
        text += " path " + Events::JsonString(*step.path);
    }
    if (step.volume) {
        text += " volume " + std::to_string(*step.volume);
    }
    if (step.exclusions) {
        text += " exclusions " + std::to_string(*step.exclusions);
    }
    return text;
}

// A little-endian number of `size` bytes at `at`; bytes past the end read 0.
uint64_t LittleEndian(const std::vector<uint8_t>& bytes, size_t at, size_t size) {
    // For example, bytes 08 07 at the offset with size 4 and nothing after them give 0x0708.
    uint64_t value = 0;
    for (size_t i = 0; i < size && at + i < bytes.size(); ++i) {
        value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

// A condition the step leaves unset matches everything. The path is compared unit by unit, so case
// matters.
bool Matches(const Step& step, const Events::CommandInfo& c) {
    return c.code == step.code && (!step.action || c.action == *step.action) &&
           (!step.path || c.path == *step.path) &&
           (!step.volume || c.volumeLength == *step.volume) &&
           (!step.exclusions || c.exclusionCount == *step.exclusions);
}

}  // namespace

struct ScenarioRunner::Impl {
    PortSimServer& server;
    std::FILE* out;

    // Guards `out` and `printed`. Take it before `mutex`, never after: Drain locks `mutex` while
    // holding this one, and the reverse order elsewhere could deadlock.
    std::mutex printMutex;
    // The connects and disconnects that already have their line; Drain prints the difference to
    // the server's counts.
    ConnectionCounts printed;

    std::mutex mutex;  // what the pump has seen, for the expectations
    std::condition_variable changed;
    // push_back can move the elements, so a pointer into either vector is good only while `mutex`
    // is held.
    std::vector<Seen<Events::ReplyInfo>> replies;
    std::vector<Seen<Events::CommandInfo>> commands;

    std::atomic<bool> stop{false};
    std::thread pump;

    Impl(PortSimServer& s, std::FILE* o) : server(s), out(o) {}

    // The caller holds printMutex, except in Run after the pump has ended. Flushing after every
    // line lets a reader on a pipe see an event at once instead of when the buffer fills.
    void Print(const std::string& line) {
        std::fputs(line.c_str(), out);
        std::fputc('\n', out);
        std::fflush(out);
    }

    // Prints and records everything the server has received since the last call.
    void Drain() {
        std::lock_guard<std::mutex> printing(printMutex);
        // One snapshot serves both loops. Connects are printed before the queued replies and
        // commands and disconnects after them; a disconnect that happens during the drain is left
        // for the next call.
        ConnectionCounts counts = server.Connections();
        for (; printed.connects < counts.connects; ++printed.connects) {
            Print(Events::PlainJson("connected"));
        }
        while (std::optional<std::vector<uint8_t>> reply = server.WaitReply(0)) {
            Events::ReplyInfo info = Events::DecodeReply(*reply);
            Print(Events::ReplyJson(info));
            // Taken after printing and for one entry at a time. An expectation can therefore see a
            // reply only once its line is out, and a failure line about it comes later.
            std::lock_guard<std::mutex> lock(mutex);
            replies.push_back({info});
            changed.notify_all();
        }
        while (std::optional<Command> command = server.WaitCommand(0)) {
            Events::CommandInfo info = Events::DecodeCommand(command->bytes);
            Print(Events::CommandJson(info, command->bytes));
            std::lock_guard<std::mutex> lock(mutex);
            commands.push_back({info});
            changed.notify_all();
        }
        for (; printed.disconnects < counts.disconnects; ++printed.disconnects) {
            Print(Events::PlainJson("disconnected"));
        }
    }

    void Pump() {
        uint64_t seen = 0;
        while (!stop) {
            // `stop` is looked at between waits, so the 100 ms limit keeps a join from hanging on
            // a quiet server.
            seen = server.WaitActivity(seen, 100);
            Drain();
        }
    }

    // Returns false so that callers can return it directly. Call it with neither mutex held: it
    // locks printMutex itself, and holding `mutex` would break the lock order.
    bool Fail(const Step& step, const std::string& reason) {
        std::lock_guard<std::mutex> printing(printMutex);
        Print(Events::FailJson(step.line, reason));
        return false;
    }

    // The predicate runs under `mutex` and is tried before any waiting, so a time of 0 still
    // checks what has been recorded. The lock is gone on return, which allows a call to Fail but
    // no use of a pointer the predicate found.
    template <typename Predicate>
    bool WaitFor(uint32_t ms, Predicate found) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(ms), found);
    }

    bool SendMessage(const Step& step, const std::vector<uint8_t>& message, uint64_t id,
                     uint32_t code) {
        if (!server.Send(message)) {
            return Fail(step, "no client to send message " + std::to_string(id) + " to");
        }
        std::lock_guard<std::mutex> printing(printMutex);
        Print(Events::SentJson(id, code, message.size()));
        return true;
    }

    // Claims the oldest unclaimed reply with this id and then checks its decision and status. A
    // wrong value fails at once; a later reply with the same id is not considered.
    bool ExpectReply(const Step& step) {
        Seen<Events::ReplyInfo>* match = nullptr;
        auto find = [&] {
            for (auto& r : replies) {
                if (!r.consumed && r.info.id == step.id) {
                    match = &r;
                    return true;
                }
            }
            return false;
        };
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_for(lock, std::chrono::milliseconds(step.ms), find)) {
            return FailUnlocked(lock, step,
                                "no reply to message " + std::to_string(step.id) + " within " +
                                    std::to_string(step.ms) + " ms");
        }
        match->consumed = true;
        // Copied before unlocking, since the pump may then grow the vector and leave `match`
        // dangling.
        Events::ReplyInfo info = match->info;
        lock.unlock();
        if (step.decision && info.decision != *step.decision) {
            return Fail(step, "reply " + std::to_string(step.id) + " has decision " +
                                  std::to_string(info.decision) + ", expected " +
                                  std::to_string(*step.decision));
        }
        if (step.status && info.status != *step.status) {
            return Fail(step, "reply " + std::to_string(step.id) + " has status " +
                                  std::to_string(info.status) + ", expected " +
                                  std::to_string(*step.status));
        }
        return true;
    }

    // Looks at claimed replies too: after an expect-reply for id 7 has passed, expect-no-reply for
    // id 7 fails immediately. Success takes the full time.
    bool ExpectNoReply(const Step& step) {
        bool arrived = WaitFor(step.ms, [&] {
            for (const auto& r : replies) {
                if (r.info.id == step.id) {
                    return true;
                }
            }
            return false;
        });
        return arrived ? Fail(step, "message " + std::to_string(step.id) + " was answered") : true;
    }

    // Unlike a reply with wrong values, a command that doesn't match is passed over and stays
    // available to later steps. Commands may thus arrive in another order than the scenario lists
    // them.
    bool ExpectCommand(const Step& step) {
        Seen<Events::CommandInfo>* match = nullptr;
        std::unique_lock<std::mutex> lock(mutex);
        bool found = changed.wait_for(lock, std::chrono::milliseconds(step.ms), [&] {
            for (auto& c : commands) {
                if (!c.consumed && Matches(step, c.info)) {
                    match = &c;
                    return true;
                }
            }
            return false;
        });
        if (!found) {
            return FailUnlocked(
                lock, step,
                "no command " + Describe(step) + " within " + std::to_string(step.ms) + " ms");
        }
        match->consumed = true;
        return true;
    }

    // Compares the code alone and skips claimed commands. An unclaimed one recorded before this
    // step counts as arrived.
    bool ExpectNoCommand(const Step& step) {
        bool arrived = WaitFor(step.ms, [&] {
            for (const auto& c : commands) {
                if (!c.consumed && c.info.code == step.code) {
                    return true;
                }
            }
            return false;
        });
        return arrived ? Fail(step, "command " + std::to_string(step.code) + " arrived") : true;
    }

    // Releases `mutex` before Fail locks printMutex. Without that, this thread could hold `mutex`
    // and wait for printMutex while Drain does the opposite.
    bool FailUnlocked(std::unique_lock<std::mutex>& lock, const Step& step,
                      const std::string& reason) {
        lock.unlock();
        return Fail(step, reason);
    }

    bool WaitConnect(const Step& step) {
        // With a total of 0 a connected client is enough; otherwise the running count of connects
        // has to reach the total.
        if (step.total == 0) {
            return server.WaitConnected(step.ms) ||
                   Fail(step, "no client connected within " + std::to_string(step.ms) + " ms");
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.ms);
        uint64_t seen = 0;
        while (server.Connections().connects < step.total) {
            // The cast rounds down, so less than a millisecond left counts as timed out. The count
            // is read before the deadline is checked, so it is tested once even with a time of 0.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return Fail(step, "fewer than " + std::to_string(step.total) +
                                      " connections within " + std::to_string(step.ms) + " ms");
            }
            // Activity may be something other than a connect, hence the loop reads the count again
            // and waits just for the time that remains.
            seen = server.WaitActivity(seen, static_cast<DWORD>(left.count()));
        }
        return true;
    }

    // False means a fail line has already been printed, so Run adds none of its own.
    bool Do(const Step& step) {
        switch (step.kind) {
            case Kind::KeepRunning:
                server.SetKeepRunning(step.value);
                return true;
            case Kind::CommandResult:
                // The unsigned script value keeps its bits: 0x80070005 becomes the negative
                // HRESULT of that pattern.
                server.SetCommandResult(step.code, static_cast<HRESULT>(step.value));
                return true;
            case Kind::WaitConnect:
                return WaitConnect(step);
            case Kind::WaitDisconnect:
                return server.WaitDisconnected(step.ms) ||
                       Fail(step,
                            "a client is still connected after " + std::to_string(step.ms) + " ms");
            case Kind::Detect:
                // The parser sets path and volume for each detect step; the fallbacks matter for a
                // Step built by other means.
                return SendMessage(step,
                                   MakeDetection(step.id, step.notify, step.virus,
                                                 step.path.value_or(u""), step.volume.value_or(0)),
                                   step.id, kCodeDetection);
            case Kind::Restart:
                return SendMessage(step, MakeRestart(step.id), step.id, kCodeRestart);
            case Kind::Message:
                return SendMessage(step, MakeMessage(step.id, step.code), step.id, step.code);
            case Kind::Raw: {
                std::vector<uint8_t> message =
                    step.full ? step.bytes : MakeRaw(step.id, step.bytes);
                // A full message carries its own header, so id and code for the sent line are read
                // back from offsets 8 and 28. A message too short for them reports 0.
                return SendMessage(step, message, LittleEndian(message, 8, 8),
                                   static_cast<uint32_t>(LittleEndian(message, 28, 4)));
            }
            case Kind::ExpectReply:
                return ExpectReply(step);
            case Kind::ExpectNoReply:
                return ExpectNoReply(step);
            case Kind::ExpectCommand:
                return ExpectCommand(step);
            case Kind::ExpectNoCommand:
                return ExpectNoCommand(step);
            case Kind::Sleep:
                std::this_thread::sleep_for(std::chrono::milliseconds(step.ms));
                return true;
            case Kind::ClosePort:
                server.ClosePort();
                return true;
        }
        return Fail(step, "unknown step");
    }
};

ScenarioRunner::ScenarioRunner(PortSimServer& server, std::FILE* out)
    : impl_(std::make_unique<Impl>(server, out)) {
    // Started after impl_ is set, because the thread reaches its state through it.
    impl_->pump = std::thread([this] { impl_->Pump(); });
}

// Run has normally joined the pump already. If it was not called, the join here is required:
// destroying a joinable std::thread terminates the process.
ScenarioRunner::~ScenarioRunner() {
    impl_->stop = true;
    if (impl_->pump.joinable()) {
        impl_->pump.join();
    }
}

// Ends the pump and does not start it again, so one runner plays one scenario.
bool ScenarioRunner::Run(const std::vector<Scenario::Step>& steps) {
    bool ok = true;
    for (const Step& step : steps) {
        // What the last step waited for is printed before what this one does.
        impl_->Drain();
        if (!impl_->Do(step)) {
            ok = false;
            break;
        }
    }
    // Last events first, then the verdict.
    impl_->stop = true;
    // Joining before the final drain leaves one thread printing, so the result is the last line
    // and needs no lock.
    if (impl_->pump.joinable()) {
        impl_->pump.join();
    }
    impl_->Drain();
    impl_->Print(Events::ResultJson(ok));
    return ok;
}

}  // namespace PortSim
