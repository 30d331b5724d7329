// The detection popup's real sixty-second time-out, end to end. A binary of its own so
// that it runs beside the other tests.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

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
    ASSERT_TRUE(server.Send(PortSim::MakeDetection(
        9, 0, u"Eicar-Test", u"\\Device\\HarddiskVolume1\\users\\x.exe", 46)));
    const auto sent = std::chrono::steady_clock::now();

    auto reply = server.WaitReply(90000);
    ASSERT_TRUE(reply);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    uint32_t decision = 0;
    std::memcpy(&decision, reply->data() + 16, 4);
    EXPECT_EQ(decision, 1u);
    // The countdown's length, not a speed: the reply follows the 60 s time-out.
    EXPECT_GE(seconds, 59.0);

    bool quarantined = false;
    while (auto c = server.WaitCommand(0)) {
        uint32_t action = 0;
        if (c->code == 6 && c->bytes.size() >= 24) {
            std::memcpy(&action, c->bytes.data() + 20, 4);
            quarantined = action == 2;
        }
    }
    EXPECT_TRUE(quarantined);
    program.Kill();
}

}  // namespace
}  // namespace VX::E2E
