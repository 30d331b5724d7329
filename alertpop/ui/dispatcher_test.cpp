/*
 * Checks Dispatch without windows or a driver: a message built byte by byte goes through
 * DispatchOne, which prepares a reply, dispatches with recording actions and returns both. The
 * tests then compare which action ran with what the reply says.
 */
#include "alertpop/ui/dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alertpop/channel/fake_drive_list.h"
#include "alertpop/channel/wire_test_util.h"

namespace VX::AlertUi {
namespace {

using namespace VX::Channel;

struct Recorder {
    std::vector<std::u16string> popups;
    std::vector<std::u16string> listed;
    // The recording restart returns, which tells Dispatch that no successor started, so the reply
    // is still filled in.
    int restarts = 0;
    uint32_t popupDecision = DecisionNotTrusted;

    // The lambdas capture this, so the Recorder must stay in place until Dispatch has returned.
    DispatchActions Actions() {
        return DispatchActions{
            [this](std::unique_ptr<AlertRecord> r) {
                popups.push_back(r->displayPath);
                return popupDecision;
            },
            [this](std::unique_ptr<AlertRecord> r) { listed.push_back(r->displayPath); },
            [this] { ++restarts; }};
    }
};

struct Outcome {
    AlertReply reply;
    Recorder rec;
};

Outcome DispatchOne(const std::vector<uint8_t>& m, uint32_t popupDecision = DecisionNotTrusted) {
    // One map serves all calls; it turns kPath into C:\x.exe.
    static const TestUtil::FakeDriveList drives({{u'C', u"\\Device\\HarddiskVolume2"}});
    static DriveMap map(drives);
    Outcome o;
    o.rec.popupDecision = popupDecision;
    const MessageView view{m.data(), static_cast<uint32_t>(m.size())};
    // Must come before Dispatch, which leaves Decision alone for listed detections, restarts and
    // unknown codes.
    PrepareReply(view, &o.reply);
    Dispatch(view, o.reply, map, o.rec.Actions());
    return o;
}

const std::u16string kPath = u"\\Device\\HarddiskVolume2\\x.exe";

TEST(Dispatch, DecidedDetectionRepliesWithThePopupsDecision) {
    // Trusted alone would prove little, as replies no popup decided carry it too.
    for (uint32_t decision : {DecisionTrusted, DecisionNotTrusted}) {
        Outcome o = DispatchOne(TestUtil::DetectionMessage(5, 0, u"V", kPath, 46), decision);
        EXPECT_EQ(o.rec.popups, std::vector<std::u16string>{u"C:\\x.exe"});
        EXPECT_TRUE(o.rec.listed.empty());
        EXPECT_EQ(o.reply.Status, 0);
        EXPECT_EQ(o.reply.MessageId, 5u);
        EXPECT_EQ(o.reply.Decision, decision);
    }
}

TEST(Dispatch, ReportedDetectionIsListedAndAnsweredTrusted) {
    // The popup's decision stays at its default, not trusted, so a trusted answer cannot have come
    // from it.
    Outcome o = DispatchOne(TestUtil::DetectionMessage(6, 1, u"V", kPath, 46));
    EXPECT_TRUE(o.rec.popups.empty());
    EXPECT_EQ(o.rec.listed, std::vector<std::u16string>{u"C:\\x.exe"});
    EXPECT_EQ(o.reply.Status, 0);
    EXPECT_EQ(o.reply.Decision, DecisionTrusted);
}

TEST(Dispatch, EveryOtherMessageIsAnsweredWithNoEffect) {
    // U64 writes the message id at offset 8, U32 the code at offset 28: 17 is a restart, 4 a
    // detection.
    TestUtil::Bytes restart(154);
    restart.U64(8, 8).U32(28, 17);
    TestUtil::Bytes unknown(154);
    unknown.U64(8, 9).U32(28, 5);
    TestUtil::Bytes shortDetection(100);
    shortDetection.U64(8, 10).U32(28, 4);
    struct Case {
        const char* what;
        std::vector<uint8_t> message;
        int restarts;
    } cases[] = {{"restart that could not start a successor", restart.Get(), 1},
                 {"unknown code", unknown.Get(), 0},
                 {"detection too short to hold its fields", shortDetection.Get(), 0},
                 {"a bare header", std::vector<uint8_t>(16, 0), 0}};
    // The 16-byte header ends before offset 28, so it carries no code and must set nothing in
    // motion.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = DispatchOne(c.message);
        EXPECT_EQ(o.rec.restarts, c.restarts);
        EXPECT_TRUE(o.rec.popups.empty());
        EXPECT_TRUE(o.rec.listed.empty());
        EXPECT_EQ(o.reply.Status, 0);
        EXPECT_EQ(o.reply.Decision, DecisionTrusted);
        // The expected id comes from MessageIdOf as well, so this checks only that it reaches the
        // reply; the first test compares with a literal 5.
        EXPECT_EQ(o.reply.MessageId,
                  MessageIdOf({c.message.data(), static_cast<uint32_t>(c.message.size())}));
    }
}

}  // namespace
}  // namespace VX::AlertUi
