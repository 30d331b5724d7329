/*
 * Sends the commands through a real CAlertPort to a simulated server, then compares the bytes the
 * server received and the results the senders returned. The fixture gives each test its own server
 * and connected port, and the tests set the server's answers to play a driver that refuses, says
 * stop or reports odd counts. The exit test goes further and starts a child process, because what
 * it checks happens while a process is ending.
 */
#include "alertpop/channel/port_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "alertpop/channel/wire_test_util.h"
#include "portsim/sim/port_sim_server.h"
#include "tests/rig/test_rig.h"

namespace VX::Channel {
namespace {

class PortCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter separates the tests of one process and the process id separates runs going
        // on at the same time, so no two fixtures share a port name.
        static int n = 0;
        name_ = L"\\VxCmdTest_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                std::to_wstring(n++);
        server_ = std::make_unique<PortSim::PortSimServer>(name_);
        // The server must be up before Connect, and the wait makes sure it has seen the connection
        // before a test sends anything.
        ASSERT_TRUE(server_->Start());
        ASSERT_EQ(port_.Connect(name_.c_str(), [](const MessageView&, AlertReply&) {}), S_OK);
        ASSERT_TRUE(server_->WaitConnected(5000));
    }
    // The port's destructor waits for its workers' threads; it runs before the server goes.
    void TearDown() override { port_.Close(); }
    std::vector<uint8_t> NextCommand() {
        auto c = server_->WaitCommand(5000);
        EXPECT_TRUE(c.has_value());
        // A time-out gives an empty block, so the caller's comparison fails instead of reading a
        // missing value.
        return c ? c->bytes : std::vector<uint8_t>{};
    }

    std::wstring name_;
    std::unique_ptr<PortSim::PortSimServer> server_;
    // Declared after server_, so it is destroyed before it.
    CAlertPort port_;
};

TEST_F(PortCommandsTest, FileActionCarriesTheRawPath) {
    AlertRecord record;
    // The two paths differ, so a command built from the display form would not match the expected
    // bytes.
    record.rawPath = u"\\Device\\HarddiskVolume1\\x.exe";
    record.displayPath = u"C:\\x.exe";
    record.volumeLength = 46;
    EXPECT_TRUE(SendFileAction(port_, ActionQuarantine, record));
    // The raw path has 29 characters, giving 58 bytes at offset 24; its volume part has 23, giving
    // 46 at offset 26. The text itself starts at 28.
    EXPECT_EQ(NextCommand(), TestUtil::Bytes(146 + 58)
                                 .U32(4, 3)
                                 .U32(8, 2)
                                 .U32(12, 6)
                                 .U32(16, 1)
                                 .U32(20, 2)
                                 .U16(24, 58)
                                 .U16(26, 46)
                                 .Text(28, record.rawPath)
                                 .Get());

    // The port is still connected here, so the false result comes from the server's failing
    // answer.
    server_->SetCommandResult(CodeFileAction, E_FAIL);
    EXPECT_FALSE(SendFileAction(port_, ActionClean, record));
}

TEST_F(PortCommandsTest, OptionsCarryWordsAndExclusions) {
    // The thirteenth word is the only one that is not 1, so words written one place off would be
    // noticed.
    uint32_t options[kOptionWordCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 1};
    // Four characters, the written zero and the literal's own zero make 6 units, the 12 bytes
    // passed below.
    const char16_t data[] = u"C:\\a\0";
    EXPECT_TRUE(SendOptions(port_, options, 1, 12, data));
    std::vector<uint8_t> cmd = NextCommand();
    ASSERT_EQ(cmd.size(), 156u);
    uint32_t word13 = 0, count = 0, bytes = 0;
    // The words start at offset 16, so the thirteenth lies at 16 + 12 * 4 = 64. Fourteen words end
    // at 72, where the exclusion count follows, then the byte count at 76 and the data at 80.
    std::memcpy(&word13, cmd.data() + 16 + 12 * 4, 4);
    std::memcpy(&count, cmd.data() + 72, 4);
    std::memcpy(&bytes, cmd.data() + 76, 4);
    EXPECT_EQ(word13, 3u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(bytes, 12u);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(cmd.data() + 80), 4), u"C:\\a");
}

TEST_F(PortCommandsTest, QueryRunningFollowsTheDriversAnswer) {
    EXPECT_TRUE(QueryRunning(port_));  // the stand-in says "keep running" by default
    EXPECT_EQ(NextCommand().size(), 144u);
    server_->SetKeepRunning(0);
    EXPECT_FALSE(QueryRunning(port_));
    // Put back to 1 so that the next false can come only from the failed command and not from the
    // answer.
    server_->SetKeepRunning(1);
    server_->SetCommandResult(CodeQueryRunning, E_FAIL);
    EXPECT_FALSE(QueryRunning(port_));
}

TEST_F(PortCommandsTest, QueryRunningReadsTheWordWhateverCountTheDriverReports) {
    // QueryRunning starts from a zeroed buffer and ignores the reported count. A single byte of 1
    // therefore still reads as the word 1 on a little-endian machine, while an answer of no bytes
    // leaves 0 and means stop.
    struct Case {
        size_t answerBytes;
        uint32_t keepRunning;
        bool expect;
    } cases[] = {{112, 1, true}, {3, 1, true}, {1, 1, true}, {0, 1, false}, {112, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answerBytes);
        server_->SetQueryAnswerBytes(c.answerBytes);
        server_->SetKeepRunning(c.keepRunning);
        EXPECT_EQ(QueryRunning(port_), c.expect);
    }
}

TEST_F(PortCommandsTest, NothingIsSentWithoutAPort) {
    // TearDown closes the port again after this, so Close has to allow a second call.
    port_.Close();
    AlertRecord record;
    uint32_t options[kOptionWordCount] = {};
    EXPECT_FALSE(SendFileAction(port_, ActionClean, record));
    EXPECT_FALSE(SendOptions(port_, options, 0, 0, nullptr));
    EXPECT_FALSE(QueryRunning(port_));
    // The server is asked as well, since a false result alone would not show that nothing went
    // out.
    EXPECT_FALSE(server_->WaitCommand(200).has_value());
}

// The liveness thread may still ask while the process exits on another thread, after the
// static objects have begun to go: the query it sends must still be the whole block.
TEST_F(PortCommandsTest, AQueryWhileTheProcessExitsSendsTheWholeBlock) {
    // A name apart from the fixture's, so the commands read below come from the child and not from
    // port_.
    const std::wstring name = name_ + L"_exit";
    PortSim::PortSimServer server(name);
    ASSERT_TRUE(server.Start());
    // The child is started with a null environment block and so inherits this variable, which
    // tells it the port to connect to.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"VX_EXIT_QUERY_PORT", name.c_str()));
    // Kept in a writable string because CreateProcessW may change the command line it is given.
    // The disabled-tests switch is needed since the filter alone would not run a test with the
    // DISABLED_ prefix.
    std::wstring commandLine = L"\"" + VX::TestRig::BinaryDirectory() +
                               L"alert_port_test.exe\" --gtest_also_run_disabled_tests "
                               L"--gtest_filter=*DISABLED_QueryWhileExiting";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &child));
    VX::Win::UniqueHandle process(child.hProcess);
    VX::Win::UniqueHandle thread(child.hThread);
    ASSERT_EQ(::WaitForSingleObject(process.Get(), 60000), WAIT_OBJECT_0);
    // Starts as a failure, so a call that does not fill it in cannot look like a clean exit.
    DWORD code = 1;
    ::GetExitCodeProcess(process.Get(), &code);
    EXPECT_EQ(code, 0u);
    const std::vector<uint8_t> query = BuildQueryRunningBlock();
    // The server hands out commands in the order they came: the query made in the test body, then
    // the one from the exit handler.
    for (const char* when : {"while running", "while exiting"}) {
        SCOPED_TRACE(when);
        auto command = server.WaitCommand(5000);
        ASSERT_TRUE(command.has_value());
        EXPECT_EQ(command->bytes, query);
    }
}

// Run by the test above only, in a child process: one query made while running, and one from
// an exit handler registered before the query was first made, so that it runs after every
// static object made later has been destroyed.
TEST(PortCommandsAtExit, DISABLED_QueryWhileExiting) {
    wchar_t name[128] = {};
    ASSERT_NE(::GetEnvironmentVariableW(L"VX_EXIT_QUERY_PORT", name, 128), 0u);
    // A static pointer can be used in the lambda below without a capture, which atexit needs
    // because it takes a plain function pointer.
    static CAlertPort* port = new CAlertPort();  // the process's port is never destroyed either
    ASSERT_EQ(port->Connect(name, [](const MessageView&, AlertReply&) {}), S_OK);
    ASSERT_EQ(std::atexit([] { QueryRunning(*port); }), 0);
    // The first call builds the kept query block, so it has to come after the handler is
    // registered.
    ASSERT_TRUE(QueryRunning(*port));
    // Runs the exit handler and reports 0 to the waiting parent. A failed assertion above returns
    // before reaching this.
    std::exit(0);
}

}  // namespace
}  // namespace VX::Channel
