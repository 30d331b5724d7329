/*
 * Runs hand-built messages through decoding and record building against a fake list with one
 * drive, C:. The tests compare the stored path with the display path, for a normal detection and
 * for lengths that disagree with the delivered bytes.
 */
#include "alertpop/channel/alert_record.h"

#include <gtest/gtest.h>

#include "alertpop/channel/fake_drive_list.h"
#include "alertpop/channel/wire_test_util.h"

namespace VX::Channel {
namespace {

std::unique_ptr<AlertRecord> Build(const std::vector<uint8_t>& m) {
    static const TestUtil::FakeDriveList drives({{u'C', u"\\Device\\HarddiskVolume2"}});
    // Both statics live across calls, so later cases may be answered from the table an earlier
    // case listed. The list is declared first because the map is built on it.
    static DriveMap map(drives);
    DetectionFields fields;
    if (!DecodeDetection(MessageView{m.data(), static_cast<uint32_t>(m.size())}, &fields)) {
        return nullptr;
    }
    return BuildAlertRecord(fields, map);
}

TEST(AlertRecord, HoldsRawAndDisplayFormsOfThePath) {
    auto r = Build(TestUtil::DetectionMessage(7, 0, u"Trojan.Test",
                                              u"\\Device\\HarddiskVolume2\\Users\\a.exe", 46));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->virusName, u"Trojan.Test");
    EXPECT_EQ(r->rawPath, u"\\Device\\HarddiskVolume2\\Users\\a.exe");
    EXPECT_EQ(r->displayPath, u"C:\\Users\\a.exe");
    EXPECT_EQ(r->volumeLength, 46);
}

TEST(AlertRecord, MalformedDetections) {
    // The explicit count of 14 keeps the zero and the four characters after it; without it the
    // string would end at the zero.
    auto zeroInPath =
        TestUtil::DetectionMessage(1, 0, u"V", std::u16string(u"\\Device\\X\0junk", 14), 0);
    auto overlong = TestUtil::DetectionMessage(1, 0, u"V", u"\\Device\\HarddiskVolume2\\a", 46);
    overlong[150] = 0xFE;
    overlong[151] = 0xFF;  // 65534 bytes claimed, 50 delivered
    auto volumeBeyondClip = overlong;
    // The path has 25 characters, 50 bytes, so a volume part of 60 bytes can't be replaced and the
    // device form is kept.
    volumeBeyondClip[152] = 60;  // volume part longer than the delivered path

    struct Case {
        const char* what;
        std::vector<uint8_t> message;
        std::u16string raw;
        std::u16string display;
    } cases[] = {
        {"empty path", TestUtil::DetectionMessage(1, 0, u"V", u"", 0), u"", u""},
        {"path cut at its first zero", zeroInPath, u"\\Device\\X", u"\\Device\\X"},
        {"path length clipped to the message", overlong, u"\\Device\\HarddiskVolume2\\a", u"C:\\a"},
        {"volume length beyond the clipped path", volumeBeyondClip, u"\\Device\\HarddiskVolume2\\a",
         u"\\Device\\HarddiskVolume2\\a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = Build(c.message);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->rawPath, c.raw);
        EXPECT_EQ(r->displayPath, c.display);
    }
    // 100 bytes are fewer than the 154 of the fixed part, so decoding fails and no record is
    // built.
    EXPECT_FALSE(Build(std::vector<uint8_t>(100, 0)));
}

}  // namespace
}  // namespace VX::Channel
