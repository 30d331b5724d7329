/*
 * Checks the map's answers and its cost against a fake drive list that the tests swap without
 * telling the map. Query counts show when the kept table was used, and the plain walk over the
 * same fake list gives the reference letters. A change reaches the map in one of two ways: a
 * lookup finds its kept answer missing or no longer confirmed, or the test calls Invalidate. The
 * last test does both while six threads look up paths.
 */
#include "alertpop/channel/drive_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "alertpop/channel/fake_drive_list.h"

namespace VX::Channel {
namespace {

using TestUtil::FakeDriveList;

// The paths differ only in their volume number. Volume1 is also the beginning of Volume10, so a
// match that ignored the character after the device name would mix up those two.
const std::u16string kV1 = u"\\Device\\HarddiskVolume1\\a.exe";
const std::u16string kV2 = u"\\Device\\HarddiskVolume2\\a.exe";
const std::u16string kV5 = u"\\Device\\HarddiskVolume5\\a.exe";
const std::u16string kV7 = u"\\Device\\HarddiskVolume7\\a.exe";
const std::u16string kV10 = u"\\Device\\HarddiskVolume10\\a.exe";

TEST(DriveMap, ListsTheDrivesOnceForManyLookups) {
    FakeDriveList drives({{u'C', u"\\Device\\HarddiskVolume2"},
                          {u'D', u"\\Device\\HarddiskVolume1"},
                          {u'E', u"\\Device\\HarddiskVolume10"}});
    DriveMap map(drives);
    for (int i = 0; i < 1000; ++i) {
        // 48 is the volume part in bytes: \Device\HarddiskVolume10 has 24 characters of two bytes
        // each.
        ASSERT_EQ(map.DevicePathToDrivePath(kV10, 48), u"E:\\a.exe");
    }
    EXPECT_EQ(drives.listings, 1);
    // Three while the first lookup lists, then one per later lookup to confirm its match.
    EXPECT_EQ(drives.deviceQueries, 3 + 999);

    // Paths that are no device path ask nothing.
    EXPECT_EQ(map.DevicePathToDrivePath(u"C:\\x", 46), u"C:\\x");
    EXPECT_EQ(drives.deviceQueries, 3 + 999);
}

// The steps share one map, so each begins with the table the step before left behind, and their
// order is part of the test. Invalidate is not called: the map has to notice each change through a
// miss or a failed confirmation.
TEST(DriveMap, AnswersAsAWalkOverTheDriveListAfterEveryUnannouncedChange) {
    using Drives = FakeDriveList::Drives;
    FakeDriveList drives({});
    DriveMap map(drives);
    struct Step {
        const char* what;
        Drives now;
        // The first lookup of a step meets the stale table. In the swap step the old table gives C
        // for Volume2, but C now names Volume7, so the match is not confirmed and a new listing
        // yields E.
        std::vector<std::pair<std::u16string, char16_t>> lookups;  // path, letter
    } steps[] = {
        {"first list",
         {{u'C', u"\\Device\\HarddiskVolume2"},
          {u'D', u"\\Device\\HarddiskVolume1"},
          {u'E', u"\\Device\\HarddiskVolume10"}},
         {{kV2, u'C'}, {kV1, u'D'}, {kV10, u'E'}, {kV5, 0}}},
        {"a drive came",
         {{u'C', u"\\Device\\HarddiskVolume2"},
          {u'D', u"\\Device\\HarddiskVolume1"},
          {u'E', u"\\Device\\HarddiskVolume10"},
          {u'F', u"\\Device\\HarddiskVolume5"}},
         {{kV5, u'F'}, {kV2, u'C'}}},
        {"a drive went",
         {{u'C', u"\\Device\\HarddiskVolume2"},
          {u'E', u"\\Device\\HarddiskVolume10"},
          {u'F', u"\\Device\\HarddiskVolume5"}},
         {{kV1, 0}, {kV10, u'E'}}},
        {"a letter now names another device",
         {{u'C', u"\\Device\\HarddiskVolume2"},
          {u'E', u"\\Device\\HarddiskVolume7"},
          {u'F', u"\\Device\\HarddiskVolume5"}},
         {{kV10, 0}, {kV7, u'E'}}},
        {"two letters swapped their devices",
         {{u'C', u"\\Device\\HarddiskVolume7"},
          {u'E', u"\\Device\\HarddiskVolume2"},
          {u'F', u"\\Device\\HarddiskVolume5"}},
         {{kV2, u'E'}, {kV7, u'C'}}},
        {"the matching drive's query fails",
         {{u'C', u""}, {u'E', u"\\Device\\HarddiskVolume2"}, {u'F', u"\\Device\\HarddiskVolume7"}},
         {{kV7, u'F'}, {kV2, u'E'}}},
        {"the drive list cannot be had", {}, {{kV2, 0}, {kV7, 0}}},
        {"drives again",
         {{u'C', u"\\Device\\HarddiskVolume2"}},
         {{kV2, u'C'}, {u"\\DEVICE\\HARDDISKVOLUME2\\x", u'C'}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Changes what the fake answers from here on, while the map still holds its earlier table.
        drives.Set(step.now);
        for (const auto& [path, letter] : step.lookups) {
            SCOPED_TRACE(std::string(path.begin(), path.end()));
            // Checking the walk against the expected letter as well tells a wrong table of cases
            // from a wrong map.
            EXPECT_EQ(FindDriveLetter(path, drives), letter);  // the walk, for reference
            EXPECT_EQ(map.FindDriveLetter(path), letter);
        }
    }
}

// Pins the limit of confirming a match. B is now listed before C for the same device, so a walk
// would give B, yet asking C for its device still confirms the old answer.
TEST(DriveMap, ADriveListedEarlierForTheSameDeviceNeedsTheNotice) {
    FakeDriveList drives({{u'C', u"\\Device\\HarddiskVolume2"}});
    DriveMap map(drives);
    ASSERT_EQ(map.FindDriveLetter(kV2), u'C');
    drives.Set({{u'B', u"\\Device\\HarddiskVolume2"}, {u'C', u"\\Device\\HarddiskVolume2"}});
    // C: still names the device, so the kept table stands until the system says drives came.
    EXPECT_EQ(map.FindDriveLetter(kV2), u'C');
    // Taken after the stale lookup, so that the difference below counts just the listings that
    // follow the notice.
    const int listings = drives.listings;
    map.Invalidate();
    EXPECT_EQ(map.FindDriveLetter(kV2), u'B');
    EXPECT_EQ(map.FindDriveLetter(kV2), u'B');
    // Two lookups followed the notice but one listing is expected: the first makes the new table
    // and the second is answered from it.
    EXPECT_EQ(drives.listings, listings + 1);
}

// D keeps Volume7 in both lists, so its path has one right answer throughout. C comes and goes, so
// Volume2 may give C or 0 depending on the moment, and anything else is an error.
TEST(DriveMap, LookupsFromManyThreadsWhileDrivesComeAndGo) {
    const FakeDriveList::Drives with = {{u'C', u"\\Device\\HarddiskVolume2"},
                                        {u'D', u"\\Device\\HarddiskVolume7"}};
    const FakeDriveList::Drives without = {{u'D', u"\\Device\\HarddiskVolume7"}};
    FakeDriveList drives(with);
    DriveMap map(drives);
    std::atomic<bool> stop{false};
    // Workers add up wrong answers here instead of asserting themselves; the sum is checked after
    // they have ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 6; ++i) {
        workers.emplace_back([&] {
            while (!stop) {
                const char16_t v2 = map.FindDriveLetter(kV2);
                wrong += (v2 != u'C' && v2 != 0) ? 1 : 0;
                wrong += map.FindDriveLetter(kV7) != u'D' ? 1 : 0;
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        drives.Set(i % 2 ? with : without);
        // Drives change on each pass but the notice comes on every third, and 3 is odd, so notices
        // fall on both lists. The other changes must be noticed by the lookups themselves.
        if (i % 3 == 0) {
            map.Invalidate();
        }
    }
    // The workers use map, drives and the counters by reference, so they must have ended before
    // these go out of scope and before the count is final.
    stop = true;
    for (std::thread& t : workers) {
        t.join();
    }
    EXPECT_EQ(wrong, 0);
    // With the threads gone the answers are exact again. Whatever table the race left behind, a
    // removed C must give 0 and a returned C must be found.
    drives.Set(without);
    EXPECT_EQ(map.FindDriveLetter(kV2), 0);
    drives.Set(with);
    EXPECT_EQ(map.FindDriveLetter(kV2), u'C');
}

}  // namespace
}  // namespace VX::Channel
