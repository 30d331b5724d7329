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

// The letters of the listed drive roots, in the list's order.
std::u16string DriveLettersOf(const DriveList& drives);

// True when `device` (not empty) is the whole volume part at the start of `path`, compared
// without regard to ASCII case: HarddiskVolume1 does not begin a path on HarddiskVolume10.
bool DeviceBeginsPath(std::u16string_view path, std::u16string_view device);

// The letter of the first listed drive whose device name is the volume at the start of
// `path`, or 0. Walks the whole list; DriveMap gives the same answer from a kept table.
char16_t FindDriveLetter(std::u16string_view path, const DriveList& drives);

// Whether a path with this volume length is a \Device\ path that a drive letter can replace.
bool IsConvertibleDevicePath(std::u16string_view path, uint16_t volumeLength);
// The letter, a colon and what follows the path's first volumeLength/2 characters.
std::u16string WithDriveLetter(std::u16string_view path, uint16_t volumeLength, char16_t letter);

// `path` with its first volumeLength/2 characters replaced by "X:"; unchanged when the
// volume length does not fit, the path is not a \Device\ path or no drive matches.
std::u16string DevicePathToDrivePath(std::u16string_view path, uint16_t volumeLength,
                                     const DriveList& drives);

}  // namespace VX::Channel
