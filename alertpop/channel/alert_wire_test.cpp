/*
 * Pins the wire format from both sides. Decoder tests feed messages that are short, clipped or
 * inconsistent and check which fields survive; builder tests compare whole blocks with expected
 * bytes written at literal offsets, so a shifted field or a stray non-zero byte fails. Expected
 * blocks start from a byte count and set just the non-zero fields.
 */
#include "alertpop/channel/alert_wire.h"

#include <gtest/gtest.h>

#include "alertpop/channel/wire_test_util.h"

namespace VX::Channel {
namespace {

using TestUtil::Bytes;

MessageView View(const std::vector<uint8_t>& b, size_t size) {
    return MessageView{b.data(), static_cast<uint32_t>(size)};
}
MessageView View(const std::vector<uint8_t>& b) {
    return View(b, b.size());
}

TEST(AlertWire, ReplyCarriesIdAndNotImplementedStatus) {
    auto msg = TestUtil::DetectionMessage(0x1122334455667788ull, 0, u"x", u"p", 0);
    AlertReply reply;
    // Filling the reply with a non-zero pattern shows that PrepareReply clears the bytes it does
    // not set itself.
    std::memset(&reply, 0xAB, sizeof(reply));
    PrepareReply(View(msg), &reply);

    std::vector<uint8_t> expected =
        Bytes(128).U32(0, 0xC0000002).U64(8, 0x1122334455667788ull).Get();
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&reply),
                                   reinterpret_cast<uint8_t*>(&reply) + 128),
              expected);
}

TEST(AlertWire, HeaderFieldsReadOnlyFromDeliveredBytes) {
    auto msg = Bytes(64).U64(8, 42).U32(28, 17).Get();
    struct Case {
        size_t size;
        uint64_t id;
        // The sizes sit on the field edges. The code ends at byte 32, so 31 bytes lose it; the id
        // ends at byte 16, so 15 bytes lose that too.
        uint32_t code;
    } cases[] = {{64, 42, 17}, {32, 42, 17}, {31, 42, 0}, {16, 42, 0}, {15, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Copy into an exactly-sized block so the sanitizer sees any read past it.
        std::vector<uint8_t> exact(msg.begin(), msg.begin() + c.size);
        EXPECT_EQ(MessageIdOf(View(exact)), c.id);
        EXPECT_EQ(MessageCodeOf(View(exact)), c.code);
    }
}

// Each case changes one property of a detection and states what decoding should still yield. A
// case that must not decode is checked for the result alone.
TEST(AlertWire, DetectionFieldsAreClippedToTheMessage) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool decodes;
        uint32_t notifyOnly;
        std::u16string virus;
        uint32_t pathChars;
    };
    // The path has 11 characters, so 22 bytes follow the fixed part; its volume part is the first
    // 9 characters, 18 bytes.
    auto overlong = TestUtil::DetectionMessage(1, 0, u"V", u"\\Device\\A\\b", 18);
    std::vector<uint8_t> overlongLen = overlong;
    // 255 claimed bytes are cut to the 22 delivered, so the count stays at 11 characters.
    overlongLen[150] = 0xFF;  // PathLength 0x00FF runs far past the message
    overlongLen[151] = 0x00;
    std::vector<uint8_t> oddLen = overlong;
    oddLen[150] = 5;  // odd byte count: two whole characters
    oddLen[151] = 0;
    // The fill covers the 51 name characters exactly and leaves the path length at 0. Decoding
    // overwrites the last character with the terminator, hence the 50 expected below.
    std::vector<uint8_t> noZero = Bytes(154).U32(28, 4).Fill(48, 102, 0x41).Get();  // 'AA'...
    std::u16string fifty(50, u'\x4141');

    Case cases[] = {
        {"plain", TestUtil::DetectionMessage(1, 1, u"Eicar", u"\\Device\\A\\b", 18), true, 1,
         u"Eicar", 11},
        {"path length past the delivered bytes", overlongLen, true, 0, u"V", 11},
        {"odd path length", oddLen, true, 0, u"V", 2},
        {"virus name without a zero", noZero, true, 0, fifty, 0},
        {"fixed part one byte short", std::vector<uint8_t>(153, 0), false, 0, u"", 0},
        {"empty", {}, false, 0, u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DetectionFields f;
        ASSERT_EQ(DecodeDetection(View(c.bytes), &f), c.decodes);
        if (!c.decodes) {
            continue;
        }
        EXPECT_EQ(f.notifyOnly, c.notifyOnly);
        EXPECT_EQ(std::u16string(f.virusName), c.virus);
        EXPECT_EQ(f.pathChars, c.pathChars);
        // The path must end inside the message, whatever length it claimed.
        EXPECT_LE(f.pathBytes + f.pathChars * 2, c.bytes.data() + c.bytes.size());
    }
}

TEST(AlertWire, StaleBytesOfALongerEarlierMessageAreNotRead) {
    // The read buffer is reused: a long message, then a short one over it.
    auto area = TestUtil::DetectionMessage(1, 0, u"Old", u"\\Device\\HarddiskVolume1\\old", 46);
    // The path has 9 characters, so this message is 172 bytes long and covers just the front of
    // the older one.
    auto shortMsg = TestUtil::DetectionMessage(2, 0, u"New", u"\\Device\\X", 0);
    std::copy(shortMsg.begin(), shortMsg.end(), area.begin());
    // The short message claims more path than it delivered.
    area[150] = 40;
    DetectionFields f;
    // The view is limited to the short message although the buffer is longer. The claim of 40
    // bytes is cut to the 18 delivered, giving 9 characters; reading on would pick up the end of
    // the old path.
    ASSERT_TRUE(DecodeDetection(View(area, shortMsg.size()), &f));
    EXPECT_EQ(f.pathChars, 9u);
    EXPECT_EQ(std::u16string(f.virusName), u"New");
}

TEST(AlertWire, FileActionBlockByteForByte) {
    struct Case {
        const char* what;
        uint32_t action;
        std::u16string path;
        uint16_t volume;
        std::vector<uint8_t> expected;
    };
    // This path has 29 characters, so its length field is 58 and the block takes 146 + 58 = 204
    // bytes. The volume part is 23 characters, 46 bytes.
    const std::u16string p = u"\\Device\\HarddiskVolume2\\a.exe";
    Case cases[] = {
        {"empty path", 3, u"", 0,
         Bytes(146).U32(4, 3).U32(8, 2).U32(12, 6).U32(16, 1).U32(20, 3).Get()},
        {"quarantine", 2, p, 46,
         Bytes(146 + 58)
             .U32(4, 3)
             .U32(8, 2)
             .U32(12, 6)
             .U32(16, 1)
             .U32(20, 2)
             .U16(24, 58)
             .U16(26, 46)
             .Text(28, p)
             .Get()},
        {"path cut at its first zero", 3, std::u16string(u"ab\0cd", 5), 0,
         Bytes(150)
             .U32(4, 3)
             .U32(8, 2)
             .U32(12, 6)
             .U32(16, 1)
             .U32(20, 3)
             .U16(24, 4)
             .Text(28, u"ab")
             .Get()},
    };
    // Comparing whole vectors checks the block's size together with its contents, including the
    // zero terminator and tail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BuildFileActionBlock(c.action, c.path, c.volume), c.expected);
    }
}

TEST(AlertWire, SetOptionsBlockByteForByte) {
    uint32_t options[kOptionWordCount];
    for (uint32_t i = 0; i < kOptionWordCount; ++i) {
        // Distinct values, 100 to 113, make a swapped or shifted option word visible.
        options[i] = 100 + i;
    }
    // Gives the part the expected blocks share, header and option words, at the requested size;
    // each check adds its own exclusion fields.
    auto withOptions = [&](size_t size) {
        Bytes b(size);
        b.U32(4, 3).U32(8, 2).U32(12, 10);
        for (uint32_t i = 0; i < kOptionWordCount; ++i) {
            b.U32(16 + 4 * i, 100 + i);
        }
        return b;
    };
    // The literal's own terminator supplies the second zero, so the array holds 6 characters, 12
    // bytes.
    const char16_t oneExclusion[] = u"C:\\a\0";  // 4 characters, zero, one more zero
    const char16_t junk[] = u"zzzzzzzzzz";

    // One 4-character path: 12 bytes of data, 156 in all.
    EXPECT_EQ(BuildSetOptionsBlock(options, 1, 12, oneExclusion),
              withOptions(156).U32(72, 1).U32(76, 12).Text(80, u"C:\\a").Get());
    // No exclusions: the data area holds zero characters whatever the pointer holds.
    EXPECT_EQ(BuildSetOptionsBlock(options, 0, 0, nullptr), withOptions(144).Get());
    // With a count of 0 the junk must not be copied, yet the byte count is still written and still
    // enlarges the block: 144 + 2 = 146.
    EXPECT_EQ(BuildSetOptionsBlock(options, 0, 2, junk), withOptions(146).U32(76, 2).Get());
    EXPECT_EQ(BuildSetOptionsBlock(options, 0, 22, junk), withOptions(166).U32(76, 22).Get());
}

TEST(AlertWire, QueryRunningBlockAndAnswer) {
    EXPECT_EQ(BuildQueryRunningBlock(),
              Bytes(144).U32(4, 4).U32(8, 1).U32(12, 15).U32(16, 3).Get());

    // The answer starts with every byte set, so clearing the first four isolates the word that
    // decides.
    std::vector<uint8_t> answer(112, 0xFF);
    EXPECT_TRUE(KeepRunningFromAnswer(answer.data(), 112));
    std::memset(answer.data(), 0, 4);
    EXPECT_FALSE(KeepRunningFromAnswer(answer.data(), 112));  // the rest does not matter
    // The word would now read as 1, so a false result for size 3 comes from the length check
    // alone.
    answer[0] = 1;
    EXPECT_FALSE(KeepRunningFromAnswer(answer.data(), 3));  // too short to hold the word
    EXPECT_FALSE(KeepRunningFromAnswer(nullptr, 0));
}

}  // namespace
}  // namespace VX::Channel
