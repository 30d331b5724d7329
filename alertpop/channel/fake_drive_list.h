// A drive list for tests: drives in a given order with given device names.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "alertpop/channel/drive_path.h"

namespace VX::Channel::TestUtil {

class FakeDriveList : public DriveList {
public:
    // Device name empty = the query for that drive fails.
    explicit FakeDriveList(std::vector<std::pair<char16_t, std::u16string>> drives)
        : drives_(std::move(drives)) {}

    std::u16string LogicalDriveStrings() const override {
        std::u16string s;
        for (const auto& d : drives_) {
            s += d.first;
            s += u":\\";
            s += u'\0';
        }
        s += u'\0';
        return s;
    }
    bool DeviceNameOf(std::u16string_view drive, std::u16string* device) const override {
        for (const auto& d : drives_) {
            if (drive.size() == 2 && drive[0] == d.first && drive[1] == u':' && !d.second.empty()) {
                *device = d.second;
                return true;
            }
        }
        return false;
    }

private:
    std::vector<std::pair<char16_t, std::u16string>> drives_;
};

}  // namespace VX::Channel::TestUtil
