// What the program keeps of one detection: built by the dispatcher, owned by the popup.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "alertpop/channel/alert_wire.h"
#include "alertpop/channel/drive_map.h"

namespace VX::Channel {

struct AlertRecord {
    std::u16string rawPath;      // the path as the driver sent it (device form)
    std::u16string displayPath;  // drive-letter form for the user
    uint16_t volumeLength = 0;   // as the driver sent it
    std::u16string virusName;
};

// A record for a decoded detection (DecodeDetection); nullptr when memory runs out.
std::unique_ptr<AlertRecord> BuildAlertRecord(const DetectionFields& detection, DriveMap& drives);

}  // namespace VX::Channel
