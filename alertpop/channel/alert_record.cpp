/*
 * Turns the decoded fields of a detection into a record that owns its strings. The path is copied
 * out of the message, cut at its first zero and then translated by the drive map, so both path
 * forms describe the same text.
 */
#include "alertpop/channel/alert_record.h"

#include <cstring>
#include <new>

namespace VX::Channel {

std::unique_ptr<AlertRecord> BuildAlertRecord(const DetectionFields& detection, DriveMap& drives) {
    try {
        auto record = std::make_unique<AlertRecord>();
        record->virusName = detection.virusName;
        record->rawPath.resize(detection.pathChars);
        if (detection.pathChars != 0) {
            // The source is a plain byte pointer into the message, so the characters are copied as
            // bytes, two for each.
            std::memcpy(record->rawPath.data(), detection.pathBytes, detection.pathChars * 2);
        }
        // Everything downstream takes the path up to its first zero character.
        record->rawPath.resize(std::u16string_view(record->rawPath.c_str()).size());
        record->volumeLength = detection.volumeLength;
        record->displayPath = drives.DevicePathToDrivePath(record->rawPath, record->volumeLength);
        return record;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace VX::Channel
