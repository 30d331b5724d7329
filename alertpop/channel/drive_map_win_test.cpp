// The drive map against the system's drives under Wine, with drive letters defined and
// removed in the test's prefix while the map is in use.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "alertpop/channel/drive_list_win.h"
#include "alertpop/channel/drive_map.h"
#include "alertpop/channel/test_dos_drive.h"
#include "vx/win/u16.h"

namespace VX::Channel {
namespace {

using TestUtil::TestDosDrive;

// The system's list, counting the calls that reach the system.
class CountingDriveList : public DriveList {
public:
    std::u16string LogicalDriveStrings() const override {
        ++listings;
        return SystemDrives().LogicalDriveStrings();
    }
    bool DeviceNameOf(std::u16string_view drive, std::u16string* device) const override {
        ++deviceQueries;
        return SystemDrives().DeviceNameOf(drive, device);
    }
    mutable std::atomic<int> listings{0};
    mutable std::atomic<int> deviceQueries{0};
};

TEST(DriveMapWin, AgreesWithTheSystemsDrivesAndListsThemOnce) {
    CountingDriveList drives;
    DriveMap map(drives);
    const std::u16string letters = DriveLettersOf(SystemDrives());
    ASSERT_NE(letters.find(u'C'), std::u16string::npos);
    constexpr int kRounds = 50;
    int lookups = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (char16_t letter : letters) {
            const char16_t name[2] = {letter, u':'};
            std::u16string device;
            if (!SystemDrives().DeviceNameOf(std::u16string_view(name, 2), &device)) {
                continue;
            }
            const std::u16string path = device + u"\\users\\x.exe";
            // Wine gives each drive a device of its own, so the first holder is this one.
            EXPECT_EQ(map.FindDriveLetter(path), FindDriveLetter(path, SystemDrives()));
            EXPECT_EQ(map.FindDriveLetter(path), letter);
            lookups += 2;
        }
    }
    EXPECT_GT(lookups, 0);
    EXPECT_EQ(drives.listings, 1);
    EXPECT_LE(drives.deviceQueries, static_cast<int>(letters.size()) + lookups);
}

TEST(DriveMapWin, FollowsDriveLettersDefinedAndRemovedWithoutNotice) {
    const wchar_t letter = TestDosDrive::FreeLetter();
    ASSERT_NE(letter, 0);
    const std::u16string v7 = u"\\Device\\VxTestVolume7\\dir\\a.exe";
    const std::u16string v8 = u"\\Device\\VxTestVolume8\\dir\\a.exe";
    const uint16_t volumeBytes = 2 * 21;  // \Device\VxTestVolume7
    const std::u16string onLetter =
        std::u16string{static_cast<char16_t>(letter)} + u":\\dir\\a.exe";
    DriveMap map(SystemDrives());
    auto expect = [&](const std::u16string& path, const std::u16string& shown) {
        EXPECT_EQ(map.DevicePathToDrivePath(path, volumeBytes), shown);
        EXPECT_EQ(DevicePathToDrivePath(path, volumeBytes, SystemDrives()), shown);
    };

    expect(v7, v7);  // no drive yet: the map is made now
    {
        TestDosDrive drive(letter, L"\\Device\\VxTestVolume7");
        ASSERT_TRUE(drive.Defined());
        expect(v7, onLetter);  // matched no drive: listed again
    }
    expect(v7, v7);  // the kept letter no longer names that device
    {
        TestDosDrive drive(letter, L"\\Device\\VxTestVolume8");
        ASSERT_TRUE(drive.Defined());
        expect(v8, onLetter);
        expect(v7, v7);
    }
    expect(v8, v8);
}

}  // namespace
}  // namespace VX::Channel
