// Owner of a Winsock socket, for the programs and tests that open their own.
#pragma once

#include <winsock2.h>

#include "vx/win/scoped_handle.h"

namespace VX::Win {

struct SocketTraits {
    using Handle = SOCKET;
    static Handle Null() noexcept { return INVALID_SOCKET; }
    static bool IsValid(Handle s) noexcept { return s != INVALID_SOCKET; }
    static void Close(Handle s) noexcept { ::closesocket(s); }
};
using UniqueSocket = ScopedHandle<SocketTraits>;

}  // namespace VX::Win
