// The driver's side of the port benchmarks: a message pipe server and the loop that sends
// messages and reads their replies, shared so that every client is measured alike.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vx/win/scoped_handle.h"

namespace VX::Bench {

inline VX::Win::UniqueHandle MakeServerPipe(const std::wstring& name) {
    return VX::Win::UniqueHandle(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
        1 << 17, 1 << 17, 0, nullptr));
}

// Sends `count` copies of `message`, each with its own id at offset 8, with at most
// `inFlight` unanswered; round trips per second (0 when a reply cannot be read).
inline double DriveRoundTrips(HANDLE pipe, std::vector<uint8_t> message, int count, int inFlight) {
    uint8_t reply[256];
    DWORD n = 0;
    int sent = 0;
    int answered = 0;
    auto start = std::chrono::steady_clock::now();
    while (answered < count) {
        while (sent < count && sent - answered < inFlight) {
            uint64_t id = static_cast<uint64_t>(sent) + 1;
            std::memcpy(message.data() + 8, &id, 8);
            ::WriteFile(pipe, message.data(), static_cast<DWORD>(message.size()), &n, nullptr);
            ++sent;
        }
        if (!::ReadFile(pipe, reply, sizeof(reply), &n, nullptr)) {
            std::fprintf(stderr, "reply read failed: %lu\n", ::GetLastError());
            return 0;
        }
        ++answered;
    }
    std::chrono::duration<double> s = std::chrono::steady_clock::now() - start;
    return count / s.count();
}

}  // namespace VX::Bench
