#include "alertpop/ui/liveness.h"

#include <cstdlib>

#include "alertpop/channel/port_commands.h"

namespace VX::AlertUi {

DWORD WINAPI LivenessThread(void* port) {
    auto& channel = *static_cast<Channel::CAlertPort*>(port);
    for (;;) {
        if (!channel.IsConnected() || !Channel::QueryRunning(channel)) {
            // The run-time's normal exit: open popups go with the process, unanswered.
            std::exit(0);
        }
        ::Sleep(1000);
    }
}

}  // namespace VX::AlertUi
