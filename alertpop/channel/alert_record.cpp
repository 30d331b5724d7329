#include "alertpop/channel/alert_record.h"

#include <cstring>
#include <new>

namespace VX::Channel {

std::unique_ptr<AlertRecord> BuildAlertRecord(MessageView message, const DriveList& drives) {
    DetectionFields fields;
    if (!DecodeDetection(message, &fields)) {
        return nullptr;
    }
    try {
        auto record = std::make_unique<AlertRecord>();
        record->virusName = fields.virusName;
        record->rawPath.resize(fields.pathChars);
        if (fields.pathChars != 0) {
            std::memcpy(record->rawPath.data(), fields.pathBytes, fields.pathChars * 2);
        }
        // Everything downstream takes the path up to its first zero character.
        record->rawPath.resize(std::u16string_view(record->rawPath.c_str()).size());
        record->volumeLength = fields.volumeLength;
        record->displayPath = DevicePathToDrivePath(record->rawPath, record->volumeLength, drives);
        return record;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace VX::Channel
