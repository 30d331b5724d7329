// Ends the alert program when the driver no longer wants it.
#pragma once

#include <windows.h>

#include "alertpop/channel/alert_port.h"

namespace VX::AlertUi {

// Thread function; `port` is a CAlertPort*. Once a second asks the driver whether to keep
// running; ends the process with exit code 0 when the port is gone, the query fails or the
// answer says stop. Never returns.
DWORD WINAPI LivenessThread(void* port);

}  // namespace VX::AlertUi
