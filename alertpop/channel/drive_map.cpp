/*
 * Translates device paths by matching them against a cached table of drives and their device
 * names. Lookups share an immutable table through a shared pointer, and a new listing replaces the
 * pointer, so a reader keeps the table it took. An epoch counter tells whether the cached table is
 * still current.
 */
#include "alertpop/channel/drive_map.h"

namespace VX::Channel {

namespace {

// The two characters have no terminator, so the length is given explicitly.
std::u16string_view DriveName(const char16_t (&name)[2]) {
    return std::u16string_view(name, 2);
}

}  // namespace

std::shared_ptr<const DriveMap::Table> DriveMap::Current() const {
    std::shared_lock<std::shared_mutex> hold(tableLock_);
    return table_;
}

std::shared_ptr<const DriveMap::Table> DriveMap::Relist(uint64_t callStart) {
    std::lock_guard<std::mutex> one(relistLock_);
    std::shared_ptr<const Table> current = Current();
    // With callStart 4, a thread that waited here while another listed finds table and counter
    // both at 5 and takes that table instead of listing again.
    if (current && current->epoch > callStart && current->epoch == epoch_.load()) {
        return current;  // listed while this call waited for the lock
    }
    auto table = std::make_shared<Table>();
    // The epoch is taken before the drives are queried, so if the counter moves during the
    // listing, the table no longer counts as current.
    table->epoch = epoch_.fetch_add(1) + 1;
    std::u16string device;
    for (char16_t letter : DriveLettersOf(drives_)) {
        const char16_t name[2] = {letter, u':'};
        if (drives_.DeviceNameOf(DriveName(name), &device) && !device.empty()) {
            table->drives.push_back(Drive{letter, device});
        }
    }
    // The exclusive lock covers just the pointer swap; the slow drive queries above run without
    // blocking readers.
    std::unique_lock<std::shared_mutex> hold(tableLock_);
    table_ = table;
    return table;
}

char16_t DriveMap::FindDriveLetter(std::u16string_view path) {
    auto match = [&path](const Table& table) -> const Drive* {
        for (const Drive& drive : table.drives) {
            if (DeviceBeginsPath(path, drive.device)) {
                return &drive;
            }
        }
        return nullptr;
    };
    const uint64_t callStart = epoch_.load();
    std::shared_ptr<const Table> table = Current();
    if (table && table->epoch == callStart) {
        if (const Drive* hit = match(*table)) {
            const char16_t name[2] = {hit->letter, u':'};
            std::u16string device;
            // A letter can be given to another device after the listing, so a cached hit is
            // confirmed with the system. A miss or a mismatch falls through to a new listing.
            if (drives_.DeviceNameOf(DriveName(name), &device) && device == hit->device) {
                return hit->letter;
            }
        }
    }
    table = Relist(callStart);
    const Drive* hit = match(*table);
    return hit != nullptr ? hit->letter : 0;
}

std::u16string DriveMap::DevicePathToDrivePath(std::u16string_view path, uint16_t volumeLength) {
    // Letter 0 stands for no match or a path that can't be converted; the path is then returned
    // unchanged.
    const char16_t letter = IsConvertibleDevicePath(path, volumeLength) ? FindDriveLetter(path) : 0;
    return letter != 0 ? WithDriveLetter(path, volumeLength, letter) : std::u16string(path);
}

}  // namespace VX::Channel
