// The machine's drives, for converting device paths into drive-letter paths.
#pragma once

#include "alertpop/channel/drive_path.h"

namespace VX::Channel {

class SystemDriveList : public DriveList {
public:
    std::u16string LogicalDriveStrings() const override;
    bool DeviceNameOf(std::u16string_view drive, std::u16string* device) const override;
};

// The one system drive list of the process; never destroyed, so workers still running while
// the process ends find it.
const DriveList& SystemDrives();

}  // namespace VX::Channel
