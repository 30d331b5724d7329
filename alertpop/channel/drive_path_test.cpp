/*
 * Runs the plain conversion against fixed drive lists, covering the limits of the volume length,
 * case-blind matching, volume names that begin one another, equal devices and an empty list. A
 * path that cannot be converted must come back unchanged.
 */
#include "alertpop/channel/drive_path.h"

#include <gtest/gtest.h>

#include "alertpop/channel/fake_drive_list.h"

namespace VX::Channel {
namespace {

using TestUtil::FakeDriveList;

TEST(DrivePath, ConvertsOnlyWhatItCan) {
    // Volume1 is listed before Volume10, so a match by bare prefix would wrongly give D for a path
    // on Volume10.
    FakeDriveList drives({{u'A', u""},  // query fails: skipped
                          {u'C', u"\\Device\\HarddiskVolume2"},
                          {u'D', u"\\Device\\HarddiskVolume1"},
                          {u'E', u"\\Device\\HarddiskVolume10"}});
    // volumeLength is in bytes and decides only where the path is cut; the drive is matched by
    // name. With 12, six characters (\Devic) are dropped, so "C:" is followed by the remaining
    // "e\HarddiskVolume2\x".
    struct Case {
        const char* what;
        std::u16string path;
        uint16_t volumeLength;
        std::u16string expected;
    } cases[] = {
        {"the usual case", u"\\Device\\HarddiskVolume2\\Users\\a.exe", 46, u"C:\\Users\\a.exe"},
        {"prefix in lower case", u"\\device\\harddiskvolume2\\x.txt", 46, u"C:\\x.txt"},
        {"volume length 11", u"\\Device\\HarddiskVolume2\\x", 11, u"\\Device\\HarddiskVolume2\\x"},
        {"volume length 12 is enough", u"\\Device\\HarddiskVolume2\\x", 12,
         u"C:e\\HarddiskVolume2\\x"},
        {"volume length past the path", u"\\Device\\HarddiskVolume2", 48,
         u"\\Device\\HarddiskVolume2"},
        {"volume length equal to the path", u"\\Device\\HarddiskVolume2", 46, u"C:"},
        {"not a device path", u"\\??\\C:\\x", 12, u"\\??\\C:\\x"},
        {"no drive has that device", u"\\Device\\Floppy0\\x", 30, u"\\Device\\Floppy0\\x"},
        {"Volume1 does not claim Volume10", u"\\Device\\HarddiskVolume10\\x", 48, u"E:\\x"},
        {"Volume10 does not claim Volume1", u"\\Device\\HarddiskVolume1\\x", 46, u"D:\\x"},
        {"empty", u"", 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DevicePathToDrivePath(c.path, c.volumeLength, drives), c.expected);
    }
}

TEST(DrivePath, FirstListedDriveWinsAmongEqualDevices) {
    FakeDriveList drives(
        {{u'F', u"\\Device\\HarddiskVolume3"}, {u'G', u"\\Device\\HarddiskVolume3"}});
    EXPECT_EQ(FindDriveLetter(u"\\Device\\HarddiskVolume3\\x", drives), u'F');
    // Volume4 differs in its last character alone, so neither drive may claim it.
    EXPECT_EQ(FindDriveLetter(u"\\Device\\HarddiskVolume4\\x", drives), 0);
}

TEST(DrivePath, NoDriveListLeavesDeviceForm) {
    // The fake then returns a single zero character, which is an empty list, so the walk has no
    // letter to try.
    FakeDriveList none({});
    EXPECT_EQ(DevicePathToDrivePath(u"\\Device\\HarddiskVolume2\\x", 46, none),
              u"\\Device\\HarddiskVolume2\\x");
}

}  // namespace
}  // namespace VX::Channel
