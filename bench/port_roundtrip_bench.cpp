// Round trips per second through CAlertPort (shim, completion port, six workers, a handler
// that replies at once) against a bare named-pipe ping-pong of the same message size,
// measured in the same run with the same driver-side loop. Runs under Wine.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "alertpop/channel/alert_port.h"
#include "bench/driver_side.h"
#include "vx/win/scoped_handle.h"

using VX::Win::UniqueHandle;

namespace {

// Comes to 274 bytes. Both measurements send this size, all zeros except the id that
// DriveRoundTrips writes at offset 8 of every message.
constexpr DWORD kMessageBytes = 154 + 2 * 60;  // a detection with a 60-character path

// The client thread answers with plain blocking reads and writes, and the driver keeps one message
// in flight, so the rate is that of the pipe and two thread switches.
double BarePingPong(int count) {
    const std::wstring name = L"\\\\.\\pipe\\VxBenchBare";
    UniqueHandle server = VX::Bench::MakeServerPipe(name);
    std::thread client([&] {
        UniqueHandle c(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
        // A client handle starts in byte-read mode even on a message-type pipe; this makes each
        // ReadFile return one whole message.
        DWORD mode = PIPE_READMODE_MESSAGE;
        ::SetNamedPipeHandleState(c.Get(), &mode, nullptr, nullptr);
        std::vector<uint8_t> buffer(65694);
        uint8_t reply[128] = {};
        DWORD n = 0;
        while (::ReadFile(c.Get(), buffer.data(), 65694, &n, nullptr)) {
            std::memcpy(reply + 8, buffer.data() + 8, 8);
            ::WriteFile(c.Get(), reply, 128, &n, nullptr);
        }
    });
    ::ConnectNamedPipe(server.Get(), nullptr);
    double rate =
        VX::Bench::DriveRoundTrips(server.Get(), std::vector<uint8_t>(kMessageBytes, 0), count, 1);
    // Closing the server end makes the client's pending ReadFile fail, which ends its loop;
    // joining first would wait forever.
    server.Reset();
    client.join();
    return rate;
}

double ChannelRoundTrips(int count, int window) {
    // Numbers the ports across calls: the warm-up gets \VxBenchPort0 and the two measured runs get
    // 1 and 2.
    static int run = 0;
    const std::wstring port = L"\\VxBenchPort" + std::to_wstring(run++);
    UniqueHandle server = VX::Bench::MakeServerPipe(L"\\\\.\\pipe" + port);
    VX::Channel::CAlertPort channel;
    // Connect runs on its own thread while this one waits in ConnectNamedPipe; the join below
    // ensures it has returned before the first message is timed.
    std::thread connect([&] {
        channel.Connect(port.c_str(), [](const VX::Channel::MessageView&,
                                         VX::Channel::AlertReply& reply) { reply.Status = 0; });
    });
    ::ConnectNamedPipe(server.Get(), nullptr);
    connect.join();
    double rate = VX::Bench::DriveRoundTrips(server.Get(), std::vector<uint8_t>(kMessageBytes, 0),
                                             count, window);
    channel.Close();
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    BarePingPong(500);  // warm up
    // Warm-up rates are discarded, so first-use costs stay out of the measured runs.
    ChannelRoundTrips(500, 1);
    const double bare = BarePingPong(count);
    const double channel = ChannelRoundTrips(count, 1);
    const double windowed = ChannelRoundTrips(count, 6);
    std::printf("message size %lu bytes, %d round trips each\n", kMessageBytes, count);
    std::printf("bare named-pipe ping-pong   %10.0f round trips/s (baseline)\n", bare);
    std::printf("CAlertPort, one in flight   %10.0f round trips/s  ratio %.2f\n", channel,
                channel / bare);
    std::printf("CAlertPort, six in flight   %10.0f round trips/s  ratio %.2f (goal >= 0.80)\n",
                windowed, windowed / bare);
    return 0;
}
