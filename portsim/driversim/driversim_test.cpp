// driversim.exe as a child process with a scenario; this test is its client through the shim.
#include <windows.h>
#include <fltuser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/rig/test_rig.h"
#include "vx/win/scoped_handle.h"

namespace {

using VX::Win::UniqueHandle;
using Bytes = std::vector<uint8_t>;

// Serves both as the buffer size in Read and as the length told to FilterGetMessage; the two must
// agree.
constexpr DWORD kAreaSize = 65694;
constexpr DWORD kExitWaitMs = 60000;
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);

// The process id keeps test processes running side by side apart, the counter keeps names within
// one process apart: the first two calls in process 1200 give 1200_1 and 1200_2.
std::wstring UniqueSuffix() {
    static std::atomic<int> counter{0};
    return std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++counter);
}

// Copied with memcpy because the offset need not be aligned. There is no bounds check: the caller
// must keep at + 4 within the buffer.
uint32_t U32(const Bytes& b, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, b.data() + at, 4);
    return value;
}

uint64_t U64(const Bytes& b, size_t at) {
    uint64_t value = 0;
    std::memcpy(&value, b.data() + at, 8);
    return value;
}

// A scenario file in the temp folder, removed again.
class ScriptFile {
public:
    explicit ScriptFile(const std::string& text) {
        wchar_t dir[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, dir);
        path_ = std::wstring(dir) + L"driversim_" + UniqueSuffix() + L".txt";
        // Opened with no sharing, so the handle must be closed before driversim can read the file;
        // that happens when the constructor ends. The text goes out byte for byte, without a
        // terminator.
        UniqueHandle file(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        EXPECT_TRUE(file && ::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()),
                                        &written, nullptr));
    }
    ~ScriptFile() { ::DeleteFileW(path_.c_str()); }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

// driversim.exe with its stdout and stderr read into one text.
class Driversim {
public:
    bool Start(const std::wstring& port, const std::wstring& script) {
        // Makes both pipe ends inheritable. The read end is then taken out again, so that the
        // child receives only the write end it needs as stdout and stderr.
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        UniqueHandle writeEnd;
        if (!::CreatePipe(readEnd_.Receive(), writeEnd.Receive(), &inherit, 0) ||
            !::SetHandleInformation(readEnd_.Get(), HANDLE_FLAG_INHERIT, 0)) {
            return false;
        }
        std::wstring exe = VX::TestRig::BinaryDirectory() + L"driversim.exe";
        // The script path is quoted because the temp folder may contain spaces; the port name is
        // not, so it must have none. CreateProcessW may write into this text, hence the non-const
        // string.
        std::wstring commandLine = L"\"" + exe + L"\" --port " + port + L" \"" + script + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = nullptr;
        si.hStdOutput = writeEnd.Get();
        si.hStdError = writeEnd.Get();
        PROCESS_INFORMATION pi = {};
        if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              nullptr, &si, &pi)) {
            return false;
        }
        process_.Reset(pi.hProcess);
        UniqueHandle thread(pi.hThread);
        // If this copy stayed open, ReadFile would not fail once the child has ended, and the join
        // in Finish would wait forever.
        writeEnd.Reset();  // the child holds the only write end now
        // Reads while the child runs, because a full pipe would block the child's writes. The
        // thread owns output_ until it is joined, so Output and Events may be called only after
        // Finish.
        reader_ = std::thread([this] {
            char chunk[4096];
            DWORD got = 0;
            while (::ReadFile(readEnd_.Get(), chunk, sizeof chunk, &got, nullptr) && got != 0) {
                output_.append(chunk, got);
            }
        });
        return true;
    }

    // Exit code, or -1 when it had to be ended.
    int Finish() {
        // Stays -1 when Start made no process or the wait ran out. A second call, as from the
        // destructor, finds the process ended and the thread joined, and gives the same exit code
        // again.
        int code = -1;
        if (process_) {
            DWORD exitCode = 0;
            if (::WaitForSingleObject(process_.Get(), kExitWaitMs) == WAIT_OBJECT_0 &&
                ::GetExitCodeProcess(process_.Get(), &exitCode)) {
                code = static_cast<int>(exitCode);
            } else {
                ::TerminateProcess(process_.Get(), 99);
                ::WaitForSingleObject(process_.Get(), INFINITE);
            }
        }
        // Joined after the process has ended: that closes the write end, so the reader takes what
        // is left in the pipe and then stops.
        if (reader_.joinable()) {
            reader_.join();
        }
        return code;
    }

    ~Driversim() { Finish(); }

    // The JSON event lines, in order.
    std::vector<std::string> Events() const {
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < output_.size()) {
            size_t end = output_.find('\n', start);
            // A last line without a newline, as from a process that was ended, still counts.
            if (end == std::string::npos) {
                end = output_.size();
            }
            std::string line = output_.substr(start, end - start);
            // A search from position 0 backwards can match only there, so this is a prefix test.
            // Other text on stdout or stderr is left out here but remains in Output.
            if (line.rfind("{\"event\"", 0) == 0) {
                lines.push_back(line);
            }
            start = end + 1;
        }
        return lines;
    }

    const std::string& Output() const { return output_; }

private:
    UniqueHandle process_;
    UniqueHandle readEnd_;
    std::thread reader_;
    std::string output_;
};

// Connects once driversim serves the port.
HRESULT ConnectWhenServed(const std::wstring& port, UniqueHandle& handle) {
    HRESULT hr = kFileNotFound;
    // Only a port that does not exist yet is tried again, up to 400 times with 50 ms between,
    // about 20 s in all. Success or another error ends the loop at once.
    for (int i = 0; i < 400 && hr == kFileNotFound; ++i) {
        hr = ::FilterConnectCommunicationPort(port.c_str(), 0, nullptr, 0, nullptr,
                                              handle.Receive());
        if (hr == kFileNotFound) {
            ::Sleep(50);
        }
    }
    return hr;
}

HRESULT Read(HANDLE port, Bytes& message) {
    // Zeroed each time, so that a short message does not leave bytes of the one before it for the
    // checks to find.
    message.assign(kAreaSize, 0);
    HRESULT hr = ::FilterGetMessage(port, reinterpret_cast<PFILTER_MESSAGE_HEADER>(message.data()),
                                    kAreaSize, nullptr);
    return hr;
}

HRESULT Reply(HANDLE port, uint64_t id, uint32_t decision) {
    // The reply header takes 16 bytes: the status at 0, left zero, and the message id at 8, which
    // pairs the reply with its message. The decision is the first word after it.
    Bytes reply(128, 0);
    std::memcpy(reply.data() + 8, &id, 8);
    std::memcpy(reply.data() + 16, &decision, 4);
    return ::FilterReplyMessage(port, reinterpret_cast<PFILTER_REPLY_HEADER>(reply.data()), 128);
}

HRESULT SendFileAction(HANDLE port, uint32_t action, std::u16string_view path, uint16_t volume) {
    // The fixed part is 146 bytes and the path comes on top: 29 UTF-16 units make 146 + 58 = 204
    // bytes. The path is copied to offset 28 and the rest stays zero.
    Bytes block(146 + 2 * path.size(), 0);
    // The words at offsets 4, 8, 12 and 20 are what driversim reports as channel, mode, code and
    // action.
    const uint32_t header[] = {0, 3, 2, 6, 1, action};
    std::memcpy(block.data(), header, sizeof header);
    // Both lengths are in bytes. The volume part of the test's path, \Device\HarddiskVolume1, has
    // 23 units, hence the 46 passed by the test.
    uint16_t lengths[] = {static_cast<uint16_t>(2 * path.size()), volume};
    std::memcpy(block.data() + 24, lengths, sizeof lengths);
    std::memcpy(block.data() + 28, path.data(), 2 * path.size());
    return ::FilterSendMessage(port, block.data(), static_cast<DWORD>(block.size()), nullptr, 0,
                               nullptr);
}

// The liveness query's answer word, or nothing when the query failed.
std::optional<uint32_t> QueryRunning(HANDLE port) {
    Bytes block(144, 0);
    const uint32_t header[] = {0, 4, 1, 15, 3};
    std::memcpy(block.data(), header, sizeof header);
    // Filled with 0xEE so that an answer that was never written cannot pass for 0. A failed or
    // short answer gives nothing, which compares unequal to 0 as well.
    Bytes answer(112, 0xEE);
    DWORD returned = 0;
    if (::FilterSendMessage(port, block.data(), 144, answer.data(), 112, &returned) != S_OK ||
        returned != 112) {
        return std::nullopt;
    }
    return U32(answer, 0);
}

// Either of the two pipe errors counts as closed; success or another failure does not.
bool IsClosedPort(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_BROKEN_PIPE) ||
           hr == HRESULT_FROM_WIN32(ERROR_PIPE_NOT_CONNECTED);
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(Driversim, PlaysAScenarioAgainstTheProgramsEnd) {
    const std::u16string path = u"\\Device\\HarddiskVolume1\\a.exe";
    // The steps run in this order, so the client calls below must follow it: a reply or command
    // left out makes the matching expect step time out. No message 99 is ever sent; that step
    // shows that waiting for silence passes.
    ScriptFile script(
        "# the whole round: detection, action, restart, second client, liveness, close\n"
        "keep-running 1\n"
        "wait-connect 20000\n"
        "detect id=1 notify=0 virus=\"Eicar-Test\" path=\"\\Device\\HarddiskVolume1\\a.exe\" "
        "volume=auto\n"
        "expect-reply id=1 decision=1 status=0 timeout=20000\n"
        "expect-command code=6 action=3 path=\"\\Device\\HarddiskVolume1\\a.exe\" volume=46 "
        "timeout=20000\n"
        "expect-no-reply id=99 within=200\n"
        "restart id=2\n"
        "expect-reply id=2 timeout=20000\n"
        "wait-connect 20000 total=2\n"
        "keep-running 0\n"
        "raw id=3 hex=00000000000000000000000063000000   # code 99\n"
        "expect-reply id=3 timeout=20000\n"
        "expect-command code=15 timeout=20000\n"
        "close-port\n"
        "wait-disconnect 20000\n");
    std::wstring port = L"\\DriversimTest_" + UniqueSuffix();
    Driversim sim;
    ASSERT_TRUE(sim.Start(port, script.Path()));

    UniqueHandle first;
    ASSERT_EQ(ConnectWhenServed(port, first), S_OK);
    Bytes message;
    ASSERT_EQ(Read(first.Get(), message), S_OK);
    // Offsets count from the 16-byte message header, which holds the id at 8. The code is 12 bytes
    // into the body, so at 28, and the detection's path starts at 154.
    EXPECT_EQ(U64(message, 8), 1u);
    EXPECT_EQ(U32(message, 28), 4u);
    EXPECT_EQ(std::memcmp(message.data() + 154, path.data(), 2 * path.size()), 0);
    ASSERT_EQ(Reply(first.Get(), 1, 1), S_OK);
    ASSERT_EQ(SendFileAction(first.Get(), 3, path, 46), S_OK);

    ASSERT_EQ(Read(first.Get(), message), S_OK);
    EXPECT_EQ(U32(message, 28), 17u);
    // Answers with the id taken from the message, which the script set to 2.
    ASSERT_EQ(Reply(first.Get(), U64(message, 8), 0), S_OK);

    // The restarted program connects while the first is still there; it gets the next one.
    UniqueHandle second;
    ASSERT_EQ(ConnectWhenServed(port, second), S_OK);
    ASSERT_EQ(Read(second.Get(), message), S_OK);
    // Id 3 shows that the raw message went to the newer client and not to the first, which is
    // still connected.
    EXPECT_EQ(U64(message, 8), 3u);
    EXPECT_EQ(U32(message, 28), 99u);
    ASSERT_EQ(Reply(second.Get(), 3, 0), S_OK);

    // The liveness query: the script said to stop before it sent message 3.
    EXPECT_EQ(QueryRunning(second.Get()), 0u);

    // close-port: both programs' reads fail as with a closed driver port.
    EXPECT_TRUE(IsClosedPort(Read(second.Get(), message)));
    // Both handles are still open here, so the two disconnected events counted below come from the
    // port being closed, not from the clients leaving.
    EXPECT_TRUE(IsClosedPort(Read(first.Get(), message)));

    // Must come before Events, as it joins the thread that fills the output.
    EXPECT_EQ(sim.Finish(), 0) << sim.Output();
    std::vector<std::string> events = sim.Events();
    ASSERT_FALSE(events.empty()) << sim.Output();
    EXPECT_EQ(events.front(), "{\"event\":\"connected\"}");
    EXPECT_EQ(events.back(), "{\"event\":\"result\",\"ok\":true}");
    // The sizes follow from the layouts: the detection is 154 + 58 bytes of path = 212, the
    // restart has no path and stays at 154, and the raw message is the 16-byte header plus the 16
    // bytes given in hex.
    for (const char* expected : {
             "{\"event\":\"sent\",\"id\":1,\"code\":4,\"bytes\":212}",
             "{\"event\":\"reply\",\"id\":1,\"status\":0,\"decision\":1,\"bytes\":128}",
             "{\"event\":\"command\",\"code\":6,\"channel\":3,\"mode\":2,\"action\":3,"
             "\"path\":\"\\\\Device\\\\HarddiskVolume1\\\\a.exe\",\"pathLength\":58,"
             "\"volumeLength\":46,\"bytes\":204}",
             "{\"event\":\"sent\",\"id\":2,\"code\":17,\"bytes\":154}",
             "{\"event\":\"reply\",\"id\":2,\"status\":0,\"decision\":0,\"bytes\":128}",
             "{\"event\":\"sent\",\"id\":3,\"code\":99,\"bytes\":32}",
             "{\"event\":\"reply\",\"id\":3,\"status\":0,\"decision\":0,\"bytes\":128}",
             "{\"event\":\"command\",\"code\":15,\"channel\":4,\"mode\":1,\"bytes\":144}",
         }) {
        EXPECT_TRUE(Contains(events, expected)) << expected << "\n" << sim.Output();
    }
    EXPECT_EQ(std::count(events.begin(), events.end(), "{\"event\":\"connected\"}"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "{\"event\":\"disconnected\"}"), 2);
}

TEST(Driversim, ReportsFailedExpectationsAndBadScripts) {
    struct Case {
        const char* name;
        const char* script;  // nullptr: no such file
        std::function<void(HANDLE port)> client;
        int exitCode;
        const char* expectedLine;  // a line the output must hold
    };
    const Case cases[] = {
        {"wrong decision",
         "wait-connect 20000\n"
         "detect id=7 notify=0 virus=V path=\"\\Device\\HarddiskVolume1\\b\" volume=auto\n"
         "expect-reply id=7 decision=0 timeout=20000\n"
         "sleep 1\n",
         [](HANDLE port) {
             // ASSERT macros need a function returning void, and a failure leaves only this
             // lambda; the checks after it in the loop still run.
             Bytes message;
             ASSERT_EQ(Read(port, message), S_OK);
             ASSERT_EQ(Reply(port, 7, 1), S_OK);
         },
         1, "{\"event\":\"fail\",\"line\":3,\"reason\":\"reply 7 has decision 1, expected 0\"}"},
        {"unanswered message", "wait-connect 20000\nrestart id=8\nexpect-reply id=8 timeout=300\n",
         [](HANDLE port) {
             // Takes the message but never replies, so the 300 ms of the script run out.
             Bytes message;
             ASSERT_EQ(Read(port, message), S_OK);
         },
         1, "{\"event\":\"fail\",\"line\":3,\"reason\":\"no reply to message 8 within 300 ms\"}"},
        {"nobody connects", "# nobody\nwait-connect 300\n", nullptr, 1,
         "{\"event\":\"result\",\"ok\":false}"},
        {"bad line", "sleep 1\nsleep soon\n", nullptr, 2, nullptr},
        {"missing file", nullptr, nullptr, 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptFile script(c.script != nullptr ? c.script : "");
        // The missing file is a name next to the real one that nothing has created. The script
        // file itself is made in each case, empty here.
        std::wstring scriptPath = c.script != nullptr ? script.Path() : script.Path() + L".none";
        std::wstring port = L"\\DriversimTest_" + UniqueSuffix();
        Driversim sim;
        ASSERT_TRUE(sim.Start(port, scriptPath));
        // Lives to the end of the loop body, so the client stays connected until driversim has
        // finished.
        UniqueHandle handle;
        if (c.client) {
            ASSERT_EQ(ConnectWhenServed(port, handle), S_OK);
            c.client(handle.Get());
        }
        EXPECT_EQ(sim.Finish(), c.exitCode) << sim.Output();
        std::vector<std::string> events = sim.Events();
        // The bad line is the second one, yet the valid first line must leave no event either: the
        // script is checked whole before it runs. These cases have a null expectedLine, which must
        // not reach Contains, since it would be made into a std::string.
        if (c.exitCode == 2) {
            EXPECT_TRUE(events.empty()) << sim.Output();  // nothing was run
        } else {
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back(), "{\"event\":\"result\",\"ok\":false}");
            EXPECT_TRUE(Contains(events, c.expectedLine)) << sim.Output();
        }
    }
}

}  // namespace
