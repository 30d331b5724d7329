// The drives' device names, listed once and kept until drives change, so that converting a
// detection's path costs a lookup and one confirming query instead of a walk over every
// drive. Gives what FindDriveLetter over the drive list gives at the time of the call.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "alertpop/channel/drive_path.h"

namespace VX::Channel {

class DriveMap {
public:
    // `drives` must outlive the map.
    explicit DriveMap(const DriveList& drives) : drives_(drives) {}
    DriveMap(const DriveMap&) = delete;
    DriveMap& operator=(const DriveMap&) = delete;

    // Safe to call from any number of threads at once.
    //
    // A path that matches no listed drive lists the drives again (a drive may have come
    // since). A match is confirmed by asking its drive for its device name once more: a
    // letter given to another device, or gone, must not name this path, because the display
    // form ends up in the driver's exclusion list when the user trusts the file.
    char16_t FindDriveLetter(std::u16string_view path);
    std::u16string DevicePathToDrivePath(std::u16string_view path, uint16_t volumeLength);

    // Drives came or went (the system's device-change notice): the next lookup lists them
    // again. Catches what a confirmed match cannot: a drive listed before the matching one
    // that now names the same device.
    void Invalidate() { epoch_.fetch_add(1); }

private:
    struct Drive {
        char16_t letter;
        std::u16string device;
    };
    struct Table {
        uint64_t epoch;  // value of epoch_ when its listing began
        std::vector<Drive> drives;
    };

    std::shared_ptr<const Table> Current() const;
    // A table listed after `callStart` and not invalidated since: the one another thread
    // just made, or a new one.
    std::shared_ptr<const Table> Relist(uint64_t callStart);

    const DriveList& drives_;
    // Raised by every invalidation and at the start of every listing; a table is current
    // while it still equals the table's own epoch.
    std::atomic<uint64_t> epoch_{0};
    mutable std::shared_mutex tableLock_;  // guards table_ (the pointer, not the table)
    std::shared_ptr<const Table> table_;
    std::mutex relistLock_;  // one listing at a time; the others take its result
};

}  // namespace VX::Channel
