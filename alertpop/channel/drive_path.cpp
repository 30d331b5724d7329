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

char16_t FindDriveLetter(std::u16string_view path, const DriveList& drives) {
    const std::u16string roots = drives.LogicalDriveStrings();
    std::u16string device;
    for (size_t pos = 0; pos < roots.size() && roots[pos] != u'\0';) {
        size_t end = roots.find(u'\0', pos);
        if (end == std::u16string::npos) {
            end = roots.size();
        }
        const char16_t letter = roots[pos];
        const char16_t drive[2] = {letter, u':'};
        // The device name must be the whole volume part: HarddiskVolume1 must not claim a
        // path on HarddiskVolume10.
        if (drives.DeviceNameOf(std::u16string_view(drive, 2), &device) && !device.empty() &&
            StartsWithNoCase(path, device) &&
            (path.size() == device.size() || path[device.size()] == u'\\')) {
            return letter;
        }
        pos = end + 1;
    }
    return 0;
}

std::u16string DevicePathToDrivePath(std::u16string_view path, uint16_t volumeLength,
                                     const DriveList& drives) {
    if (volumeLength < 12 || volumeLength > path.size() * 2 ||
        !StartsWithNoCase(path, u"\\Device\\")) {
        return std::u16string(path);
    }
    const char16_t letter = FindDriveLetter(path, drives);
    if (letter == 0) {
        return std::u16string(path);
    }
    std::u16string result{letter, u':'};
    result.append(path.substr(volumeLength / 2));
    return result;
}

}  // namespace VX::Channel
