// The detection popup's real sixty-second time-out, end to end. A binary of its own so
// that it runs beside the other tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>

#include "portsim/sim/port_sim_server.h"
#include "tests/e2e/program_under_test.h"

namespace VX::E2E {
namespace {

TEST(AlertpopTimeout, NoChoiceQuarantinesAfterSixtySeconds) {
    PortSim::PortSimServer server(L"\\VexilAntiVirus_ALERT");
    ASSERT_TRUE(server.Start());
    ProgramUnderTest program;
    ASSERT_TRUE(program.Start(L"alertpop.exe"));
    ASSERT_TRUE(server.WaitConnected(15000));
    // Taken before sending: the program may start the popup before Send returns.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.Send(PortSim::MakeDetection(
        9, 0, u"Eicar-Test", u"\\Device\\HarddiskVolume1\\users\\x.exe", 46)));

    // The quarantine goes out after the time-out and the half-second hide delay, before the
    // slide-out; the reply after it. Liveness queries come and go meanwhile.
    std::optional<PortSim::Command> action;
    while ((action = server.WaitCommand(90000)) && action->code == 15) {
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    ASSERT_TRUE(action);
    EXPECT_EQ(action->code, 6u);
    uint32_t what = 0;
    if (action->bytes.size() >= 24) {
        std::memcpy(&what, action->bytes.data() + 20, 4);
    }
    EXPECT_EQ(what, 2u) << "quarantine";
    // Timers never fire early; the upper bound leaves a loaded machine seconds of delay, not
    // a wrong time-out or hide delay.
    EXPECT_GE(seconds, 60.5);
    EXPECT_LE(seconds, 63.5);

    auto reply = server.WaitReply(30000);
    ASSERT_TRUE(reply);
    uint32_t decision = 0;
    std::memcpy(&decision, reply->data() + 16, 4);
    EXPECT_EQ(decision, 1u);
    program.Kill();
}

}  // namespace
}  // namespace VX::E2E
