/*
 * Builds reply and command blocks byte by byte at fixed offsets, runs them through the decoders
 * and compares the decoded fields and the exact JSON text. The helpers write little-endian values
 * into zero-filled buffers, so a field a test leaves alone reads 0. Besides well-formed blocks,
 * the cases cover buffers cut short, lengths that reach past the block and a code the decoder does
 * not know. A changed key order or number format in the events shows up here as a failed string
 * comparison.
 */
#include "portsim/driversim/events.h"

#include <gtest/gtest.h>

namespace PortSim::Events {
namespace {

using Bytes = std::vector<uint8_t>;

// Lowest byte first: value 0x1234 with size 2 is stored as 34 12. The buffer must already reach at
// + size, as nothing here grows it.
void Put(Bytes& b, size_t at, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void PutText(Bytes& b, size_t at, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        Put(b, at + 2 * i, text[i], 2);
    }
}

// `size` must be at least 16, since the code word fills bytes 12 to 15.
Bytes Header(uint32_t channel, uint32_t mode, uint32_t code, size_t size) {
    Bytes b(size, 0);
    Put(b, 4, channel, 4);
    Put(b, 8, mode, 4);
    Put(b, 12, code, 4);
    return b;
}

// Cutting the reply to 12 bytes leaves four bytes of the id, 08 07 06 05, so it reads 0x05060708 =
// 84281096, while the decision lies wholly past the end.
TEST(Reply, DecodesAndPrints) {
    Bytes reply(128, 0);
    Put(reply, 0, 0xC000021F, 4);
    Put(reply, 8, 0x0102030405060708ull, 8);
    Put(reply, 16, 1, 4);
    ReplyInfo r = DecodeReply(reply);
    EXPECT_EQ(r.id, 0x0102030405060708ull);
    EXPECT_EQ(ReplyJson(r),
              "{\"event\":\"reply\",\"id\":72623859790382856,\"status\":3221226015,"
              "\"decision\":1,\"bytes\":128}");
    // A short reply reads 0 beyond its end.
    EXPECT_EQ(ReplyJson(DecodeReply(Bytes(reply.begin(), reply.begin() + 12))),
              "{\"event\":\"reply\",\"id\":84281096,\"status\":3221226015,\"decision\":0,"
              "\"bytes\":12}");
}

TEST(Command, FileAction) {
    std::u16string path = u"\\Device\\HarddiskVolume1\\\"q\"\u00e9.exe";
    // The path has 32 units, so it takes 64 bytes and the block 146 + 64 = 210. The volume length
    // 46 covers the 23 units of \Device\HarddiskVolume1.
    Bytes b = Header(3, 2, 6, 146 + 2 * path.size());
    Put(b, 16, 1, 4);
    Put(b, 20, 3, 4);
    Put(b, 24, 2 * path.size(), 2);
    Put(b, 26, 46, 2);
    PutText(b, 28, path);
    CommandInfo c = DecodeCommand(b);
    EXPECT_TRUE(c.decoded);
    EXPECT_EQ(c.path, path);
    EXPECT_EQ(CommandJson(c, b),
              "{\"event\":\"command\",\"code\":6,\"channel\":3,\"mode\":2,\"action\":3,"
              "\"path\":\"\\\\Device\\\\HarddiskVolume1\\\\\\\"q\\\"\\u00e9.exe\","
              "\"pathLength\":64,\"volumeLength\":46,\"bytes\":210}");

    // PathLength beyond the block: the path stops at the block's end.
    Bytes cut(b.begin(), b.begin() + 28 + 10);
    // Only 10 bytes follow offset 28, which is five units; pathLength still reports the 64 that
    // the block claims.
    CommandInfo shortened = DecodeCommand(cut);
    EXPECT_EQ(shortened.pathLength, 2 * path.size());
    EXPECT_EQ(shortened.path, path.substr(0, 5));
}

TEST(Command, Options) {
    Bytes b = Header(3, 2, 10, 144 + 22);
    for (uint32_t i = 0; i < 14; ++i) {
        Put(b, 16 + 4 * i, i + 1, 4);
    }
    Put(b, 72, 2, 4);
    Put(b, 76, 22, 4);
    // The explicit length 13 keeps the embedded zeros, which would otherwise end the literal. The
    // declared 22 bytes are 11 units, 4 + 1 + 6, so the second exclusion ends with the area and
    // not at a zero.
    PutText(b, 80, std::u16string(u"C:\\a\0D:\\bcd\0\0", 13));
    CommandInfo c = DecodeCommand(b);
    ASSERT_TRUE(c.decoded);
    EXPECT_EQ(c.exclusions, (std::vector<std::u16string>{u"C:\\a", u"D:\\bcd"}));
    EXPECT_EQ(CommandJson(c, b),
              "{\"event\":\"command\",\"code\":10,\"channel\":3,\"mode\":2,"
              "\"options\":[1,2,3,4,5,6,7,8,9,10,11,12,13,14],\"exclusionCount\":2,"
              "\"exclusionBytes\":22,\"exclusions\":[\"C:\\\\a\",\"D:\\\\bcd\"],\"bytes\":166}");

    // No exclusions: the area holds zero characters only.
    Bytes none = Header(3, 2, 10, 146);
    Put(none, 76, 2, 4);
    EXPECT_TRUE(DecodeCommand(none).exclusions.empty());
    // A count far past the block reads what is there.
    Put(b, 76, 0xFFFFFFFF, 4);
    // The zeros that fill the rest of the block must not turn into empty entries.
    EXPECT_EQ(DecodeCommand(b).exclusions.size(), 2u);
}

TEST(Command, QueryAndUndecodedBlocks) {
    Bytes query = Header(4, 1, 15, 144);
    EXPECT_EQ(CommandJson(DecodeCommand(query), query),
              "{\"event\":\"command\",\"code\":15,\"channel\":4,\"mode\":1,\"bytes\":144}");

    struct Case {
        Bytes bytes;
        const char* json;
    };
    Bytes unknown = Header(1, 2, 77, 17);
    unknown[16] = 0xAB;
    const Case cases[] = {
        {unknown,
         "{\"event\":\"command\",\"code\":77,\"channel\":1,\"mode\":2,"
         "\"hex\":\"0000000001000000020000004d000000ab\",\"bytes\":17}"},
        {Header(3, 2, 6, 27),  // too short for a file action
         "{\"event\":\"command\",\"code\":6,\"channel\":3,\"mode\":2,"
         "\"hex\":\"000000000300000002000000060000000000000000000000000000\",\"bytes\":27}"},
        {Header(3, 2, 10, 79),  // too short for options
         nullptr},
        {Bytes{1, 2, 3},
         "{\"event\":\"command\",\"code\":0,\"channel\":0,\"mode\":0,\"hex\":\"010203\","
         "\"bytes\":3}"},
        {Bytes{},
         "{\"event\":\"command\",\"code\":0,\"channel\":0,\"mode\":0,\"hex\":\"\","
         "\"bytes\":0}"},
    };
    for (const Case& c : cases) {
        CommandInfo info = DecodeCommand(c.bytes);
        EXPECT_FALSE(info.decoded);
        // A null json checks the decoded flag alone.
        if (c.json != nullptr) {
            EXPECT_EQ(CommandJson(info, c.bytes), c.json);
        }
    }
}

TEST(Json, StringsAndPlainEvents) {
    EXPECT_EQ(JsonString(u"a\"b\\c\n\u0001\u00ff\U0001F600"),
              "\"a\\\"b\\\\c\\u000a\\u0001\\u00ff\\ud83d\\ude00\"");
    EXPECT_EQ(JsonString("bad \"x\""), "\"bad \\\"x\\\"\"");
    EXPECT_EQ(PlainJson("connected"), "{\"event\":\"connected\"}");
    EXPECT_EQ(FailJson(12, "no reply"), "{\"event\":\"fail\",\"line\":12,\"reason\":\"no reply\"}");
    EXPECT_EQ(ResultJson(true), "{\"event\":\"result\",\"ok\":true}");
    EXPECT_EQ(ResultJson(false), "{\"event\":\"result\",\"ok\":false}");
    EXPECT_EQ(SentJson(1, 4, 212), "{\"event\":\"sent\",\"id\":1,\"code\":4,\"bytes\":212}");
}

}  // namespace
}  // namespace PortSim::Events
