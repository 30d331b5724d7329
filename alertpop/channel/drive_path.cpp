/*
 * Turns a device-form path into a drive-letter path in three steps: check that the volume length
 * fits, walk the drive list for the first drive whose device name begins the path, then swap the
 * volume part for the letter. Nothing is kept between calls, so each walk asks the list anew.
 * Volume lengths are in bytes while the strings count two-byte characters, hence the doubling and
 * halving.
 */
#include "alertpop/channel/drive_path.h"

namespace VX::Channel {

namespace {

char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiLower(text[i]) != AsciiLower(prefix[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool DeviceBeginsPath(std::u16string_view path, std::u16string_view device) {
    // The size comparison comes before the index, so the character after the device name is read
    // only when there is one. An empty name is refused because it would otherwise match any path
    // that starts with a backslash.
    return !device.empty() && StartsWithNoCase(path, device) &&
           (path.size() == device.size() || path[device.size()] == u'\\');
}

std::u16string DriveLettersOf(const DriveList& drives) {
    const std::u16string roots = drives.LogicalDriveStrings();
    std::u16string letters;
    // For "C:\", zero, "D:\", zero, zero, pos goes 0, 4, 8 and stops at the empty string. A list
    // without its final zero ends at the string's size.
    for (size_t pos = 0; pos < roots.size() && roots[pos] != u'\0';) {
        letters += roots[pos];
        const size_t end = roots.find(u'\0', pos);
        pos = end == std::u16string::npos ? roots.size() : end + 1;
    }
    return letters;
}

char16_t FindDriveLetter(std::u16string_view path, const DriveList& drives) {
    std::u16string device;
    for (char16_t letter : DriveLettersOf(drives)) {
        const char16_t drive[2] = {letter, u':'};
        // A drive whose query fails is passed over and the walk goes on, so one bad drive does not
        // hide those after it.
        if (drives.DeviceNameOf(std::u16string_view(drive, 2), &device) &&
            DeviceBeginsPath(path, device)) {
            return letter;
        }
    }
    return 0;
}

bool IsConvertibleDevicePath(std::u16string_view path, uint16_t volumeLength) {
    // The upper bound keeps the later cut inside the path: with 23 characters, 46 passes and 48
    // does not.
    return volumeLength >= 12 && volumeLength <= path.size() * 2 &&
           StartsWithNoCase(path, u"\\Device\\");
}

std::u16string WithDriveLetter(std::u16string_view path, uint16_t volumeLength, char16_t letter) {
    // Braces make a string of these two characters; parentheses would select the constructor that
    // repeats a colon.
    std::u16string result{letter, u':'};
    // substr throws when the start lies past the end, so callers check IsConvertibleDevicePath
    // first.
    result.append(path.substr(volumeLength / 2));
    return result;
}

std::u16string DevicePathToDrivePath(std::u16string_view path, uint16_t volumeLength,
                                     const DriveList& drives) {
    const char16_t letter =
        IsConvertibleDevicePath(path, volumeLength) ? FindDriveLetter(path, drives) : 0;
    return letter != 0 ? WithDriveLetter(path, volumeLength, letter) : std::u16string(path);
}

}  // namespace VX::Channel
