// A drive list for tests: drives in a given order with given device names, changeable while
// other threads read it, counting the calls a real list would make of the system.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "alertpop/channel/drive_path.h"

namespace VX::Channel::TestUtil {

class FakeDriveList : public DriveList {
public:
    using Drives = std::vector<std::pair<char16_t, std::u16string>>;

    // Device name empty = the query for that drive fails.
    explicit FakeDriveList(Drives drives) : drives_(std::move(drives)) {}

    void Set(Drives drives) {
        std::lock_guard<std::mutex> hold(lock_);
        drives_ = std::move(drives);
    }

    std::u16string LogicalDriveStrings() const override {
        ++listings;
        std::lock_guard<std::mutex> hold(lock_);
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
        ++deviceQueries;
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& d : drives_) {
            if (drive.size() == 2 && drive[0] == d.first && drive[1] == u':' && !d.second.empty()) {
                *device = d.second;
                return true;
            }
        }
        return false;
    }

    mutable std::atomic<int> listings{0};       // GetLogicalDriveStringsW
    mutable std::atomic<int> deviceQueries{0};  // QueryDosDeviceW

private:
    mutable std::mutex lock_;
    Drives drives_;
};

}  // namespace VX::Channel::TestUtil
