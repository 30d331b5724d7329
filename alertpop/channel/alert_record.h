// What the program keeps of one detection: built by the dispatcher, owned by the popup.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "alertpop/channel/alert_wire.h"
#include "alertpop/channel/drive_path.h"

namespace VX::Channel {

struct AlertRecord {
    std::u16string rawPath;      // the path as the driver sent it (device form)
    std::u16string displayPath;  // drive-letter form for the user
    uint16_t volumeLength = 0;   // as the driver sent it
    std::u16string virusName;
};

// A record for a detection message; nullptr when the message holds no detection's fixed
// fields or memory runs out.
std::unique_ptr<AlertRecord> BuildAlertRecord(MessageView message, const DriveList& drives);

}  // namespace VX::Channel
