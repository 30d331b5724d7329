// Conversion of the driver's device-form paths (\Device\HarddiskVolume2\...) into
// drive-letter paths for display, against a small interface to the system's drive list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace VX::Channel {

class DriveList {
public:
    virtual ~DriveList() = default;
    // The logical drive roots in the system's order, each ending in a zero character and the
    // list in an empty string ("C:\\\0D:\\\0\0"); empty when the list cannot be had.
    virtual std::u16string LogicalDriveStrings() const = 0;
    // The device name of a drive such as "C:"; false when the query fails.
    virtual bool DeviceNameOf(std::u16string_view drive, std::u16string* device) const = 0;
};

// The letter of the drive whose device name is the volume at the start of `path`, or 0.
char16_t FindDriveLetter(std::u16string_view path, const DriveList& drives);

// `path` with its first volumeLength/2 characters replaced by "X:"; unchanged when the
// volume length does not fit, the path is not a \Device\ path or no drive matches.
std::u16string DevicePathToDrivePath(std::u16string_view path, uint16_t volumeLength,
                                     const DriveList& drives);

}  // namespace VX::Channel
