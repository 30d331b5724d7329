// The three commands this program sends to the driver on its own.
#pragma once

#include <cstdint>

#include "alertpop/channel/alert_port.h"
#include "alertpop/channel/alert_record.h"
#include "alertpop/channel/alert_wire.h"

namespace VX::Channel {

// The user's (or the time-out's) action on the detected file. False when the port is not
// connected, memory runs out or the driver does not answer S_OK.
bool SendFileAction(CAlertPort& port, uint32_t action, const AlertRecord& record);

// The complete protection options with a new exclusion list (registry multi-string data).
bool SendOptions(CAlertPort& port, const uint32_t (&options)[kOptionWordCount],
                 uint32_t exclusionCount, uint32_t exclusionBytes, const void* exclusionData);

// Whether the driver still wants this program running: true when the send succeeds and the
// answer's first word is not 0, however many answer bytes the driver reports.
bool QueryRunning(CAlertPort& port);

}  // namespace VX::Channel
