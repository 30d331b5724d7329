// What each driver message sets in motion: a detection popup (the reply waits for the
// user's decision), a row of the list popup (the reply goes at once) or a restart.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "alertpop/channel/alert_record.h"
#include "alertpop/channel/alert_wire.h"
#include "alertpop/channel/drive_map.h"

namespace VX::AlertUi {

struct DispatchActions {
    // Shows the detection popup modally on the calling worker; returns its Decision.
    std::function<uint32_t(std::unique_ptr<Channel::AlertRecord>)> runDetectionPopup;
    // Hands the record to the list popup on a thread of its own and returns at once.
    std::function<void(std::unique_ptr<Channel::AlertRecord>)> startListPopup;
    // Starts a successor and ends this process; returns only when no successor started.
    std::function<void()> restart;
};

// The handler of the driver port. Sets Status 0, the message id and, for a detection the
// user decided, its Decision.
void Dispatch(const Channel::MessageView& message, Channel::AlertReply& reply,
              Channel::DriveMap& drives, const DispatchActions& actions);

}  // namespace VX::AlertUi
