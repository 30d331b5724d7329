/*
 * Checks scenario script parsing at three levels: single lines, whole scripts and the volume
 * length taken from a device path. The line tests are table driven: accepted lines go through one
 * helper that demands a step and then run their own field checks, while rejected lines must leave
 * an error text and no step. The script tests add what a single line can't show, namely line
 * counting, the byte-order mark, mixed line ends and stopping at a bad line. No state is shared
 * between tests, so they can run in any order.
 */
#include "portsim/driversim/scenario.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace PortSim::Scenario {
namespace {

// Parses a line that must yield a step. The checks are EXPECT rather than ASSERT because the fatal
// form needs a function returning void. The line number 7 is arbitrary but fixed: GoodLines
// compares it with the step's own, so the two must change together.
Step Parsed(std::string_view line) {
    std::optional<Step> step;
    std::string error;
    EXPECT_TRUE(ParseLine(line, 7, step, error)) << line << ": " << error;
    EXPECT_TRUE(step.has_value()) << line;
    // After a failed parse this returns a default step instead of reading an empty optional. Its
    // line is 0, so the caller's comparison with 7 fails too.
    return step.value_or(Step{});
}

TEST(ScenarioLine, GoodLines) {
    struct Case {
        const char* line;
        // A plain function pointer is enough as long as the lambdas capture nothing.
        void (*check)(const Step&);
    };
    const Case cases[] = {
        {"keep-running 1",
         [](const Step& s) {
             EXPECT_EQ(s.kind, Kind::KeepRunning);
             EXPECT_EQ(s.value, 1u);
         }},
        {"keep-running 0   # the liveness answer",
         [](const Step& s) {
             EXPECT_EQ(s.kind, Kind::KeepRunning);
             EXPECT_EQ(s.value, 0u);
         }},
        {"command-result code=6 hr=0x80070005",
         [](const Step& s) {
             EXPECT_EQ(s.kind, Kind::CommandResult);
             EXPECT_EQ(s.code, 6u);
             EXPECT_EQ(s.value, 0x80070005u);
         }},
        {"wait-connect 10000",
         [](const Step& s) {
             EXPECT_EQ(s.kind, Kind::WaitConnect);
             EXPECT_EQ(s.ms, 10000u);
             EXPECT_EQ(s.total, 0u);
         }},
        {"\twait-connect 0x10 total=2\r",
         [](const Step& s) {
             // The leading tab and the trailing carriage return are ignored, and numbers may be
             // hexadecimal: 0x10 is 16.
             EXPECT_EQ(s.ms, 16u);
             EXPECT_EQ(s.total, 2u);
         }},
        {"wait-disconnect 5000",
         [](const Step& s) {
             EXPECT_EQ(s.kind, Kind::WaitDisconnect);
             EXPECT_EQ(s.ms, 5000u);
         }},
        {"detect id=1 notify=1 virus=\"Eicar-Test\" "
         "path=\"\\Device\\HarddiskVolume1\\a b#c.exe\" volume=auto",
         [](const Step& s) {
             EXPECT_EQ(s.kind, Kind::Detect);
             EXPECT_EQ(s.id, 1u);
             EXPECT_EQ(s.notify, 1u);
             EXPECT_EQ(s.virus, u"Eicar-Test");
             // Inside quotes, a blank doesn't end the value and '#' doesn't start a comment.
             // Backslashes are kept as they are, with no escapes in the script language; the
             // doubling is C++ only.
             EXPECT_EQ(s.path, u"\\Device\\HarddiskVolume1\\a b#c.exe");
             EXPECT_EQ(s.volume, 46);
         }},
        {"detect id=18446744073709551615 notify=0 virus=W32 path=C:\\x volume=3",
         [](const Step& s) {
             // The largest 64-bit id must survive exactly; BadLines holds the next number up,
             // which is refused.
             EXPECT_EQ(s.id, 18446744073709551615ull);
             EXPECT_EQ(s.virus, u"W32");
             EXPECT_EQ(s.path, u"C:\\x");
             // An explicit volume is taken as written and not checked against the path, which here
             // has no device form.
             EXPECT_EQ(s.volume, 3);
         }},
        {"detect id=2 notify=0 virus=\"\xc3\xa9\xf0\x9f\x98\x80\" path=\"\" volume=auto",
         [](const Step& s) {
             // UTF-8 becomes UTF-16: the two-byte sequence gives one unit, the four-byte one a
             // surrogate pair, three units in all.
             EXPECT_EQ(s.virus, u"\u00e9\U0001F600");
             EXPECT_EQ(s.path, u"");
             // An empty path is accepted because its key is present; leaving the key out is an
             // error. With no device part, auto resolves to 0.
             EXPECT_EQ(s.volume, 0);
         }},
        {"restart id=2",
         [](const Step& s) {
             EXPECT_EQ(s.kind, Kind::Restart);
             EXPECT_EQ(s.id, 2u);
         }},
        {"message id=5 code=99",
         [](const Step& s) {
             EXPECT_EQ(s.kind, Kind::Message);
             EXPECT_EQ(s.code, 99u);
         }},
        {"raw id=3 hex=04000000aBcD",
         [](const Step& s) {
             EXPECT_EQ(s.kind, Kind::Raw);
             EXPECT_FALSE(s.full);
             EXPECT_EQ(s.id, 3u);
             // Hex digits pair up high digit first and may mix cases, so aBcD gives 0xAB, 0xCD.
             EXPECT_EQ(s.bytes, (std::vector<uint8_t>{4, 0, 0, 0, 0xAB, 0xCD}));
         }},
        {"raw full=",
         [](const Step& s) {
             EXPECT_TRUE(s.full);
             // An empty hex value is a valid message of no bytes, unlike an empty number, which is
             // refused.
             EXPECT_TRUE(s.bytes.empty());
         }},
        {"expect-reply id=1 decision=0 status=0 timeout=5000",
         [](const Step& s) {
             EXPECT_EQ(s.kind, Kind::ExpectReply);
             // An empty optional never equals 0u, so this also proves that a given 0 is kept apart
             // from a key left out.
             EXPECT_EQ(s.decision, 0u);
             EXPECT_EQ(s.status, 0u);
             EXPECT_EQ(s.ms, 5000u);
         }},
        {"expect-reply id=4",
         [](const Step& s) {
             EXPECT_FALSE(s.decision.has_value());
             EXPECT_FALSE(s.status.has_value());
             EXPECT_EQ(s.ms, kDefaultTimeoutMs);
         }},
        {"expect-command code=6 action=3 path=\"\\Device\\X\\a\" volume=16 timeout=70000",
         [](const Step& s) {
             EXPECT_EQ(s.kind, Kind::ExpectCommand);
             EXPECT_EQ(s.code, 6u);
             EXPECT_EQ(s.action, 3u);
             EXPECT_EQ(s.path, u"\\Device\\X\\a");
             EXPECT_EQ(s.volume, 16);
             EXPECT_FALSE(s.exclusions.has_value());
             // 70000 doesn't fit in 16 bits: time-outs have the full 32-bit range, while volume
             // stops at 65535.
             EXPECT_EQ(s.ms, 70000u);
         }},
        {"expect-command code=10 exclusions=1",
         [](const Step& s) {
             EXPECT_EQ(s.exclusions, 1u);
             EXPECT_FALSE(s.path.has_value());
         }},
        {"expect-no-reply id=9 within=2000",
         [](const Step& s) {
             EXPECT_EQ(s.kind, Kind::ExpectNoReply);
             EXPECT_EQ(s.id, 9u);
             EXPECT_EQ(s.ms, 2000u);
         }},
        {"expect-no-command code=6 within=100",
         [](const Step& s) {
             EXPECT_EQ(s.kind, Kind::ExpectNoCommand);
             EXPECT_EQ(s.ms, 100u);
         }},
        {"sleep 500",
         [](const Step& s) {
             EXPECT_EQ(s.kind, Kind::Sleep);
             EXPECT_EQ(s.ms, 500u);
         }},
        {"close-port", [](const Step& s) { EXPECT_EQ(s.kind, Kind::ClosePort); }},
    };
    // The trace names the script line in each failure, since the field checks don't print it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Step step = Parsed(c.line);
        EXPECT_EQ(step.line, 7);
        c.check(step);
    }
}

TEST(ScenarioLine, BlankAndCommentLinesGiveNoStep) {
    for (const char* line : {"", "   \t", "# comment", "  # sleep 5", "\r"}) {
        // Starts with a step in place, so the test fails if ParseLine merely leaves the optional
        // alone instead of clearing it.
        std::optional<Step> step = Step{};
        std::string error;
        EXPECT_TRUE(ParseLine(line, 1, step, error)) << line;
        EXPECT_FALSE(step.has_value()) << line;
    }
}

TEST(ScenarioLine, BadLines) {
    // Each entry should break one rule, so that its refusal proves that rule. Among the UTF-8
    // cases, C0 AF spells '/' in two bytes where one is enough, ED A0 80 encodes the surrogate
    // U+D800, and E2 82 lacks its third byte.
    const char* bad[] = {
        "fly 3",       // unknown step
        "id=3",        // no step name
        "sleep",       // number missing
        "sleep soon",  // not a number
        "sleep -5",
        "sleep 4294967296",  // over 32 bits
        "sleep 5 6",         // extra word
        "keep-running 0x",   // hex without digits
        "close-port now",
        "restart",                          // id missing
        "restart id=1 id=2",                // twice
        "restart id=1 colour=red",          // unknown key
        "restart id=18446744073709551616",  // over 64 bits
        "restart id=\"1",                   // unterminated quote
        "restart id=",                      // empty number
        "restart =1",
        "restart \"1\"",
        "message id=1",                              // code missing
        "detect id=1 notify=0 virus=V volume=auto",  // path missing
        "detect id=1 notify=0 path=p volume=auto",   // virus missing
        "detect id=1 notify=0 virus=V path=p",       // volume missing
        "detect id=1 notify=0 virus=V path=p volume=65536",
        "detect id=1 notify=0 virus=V path=p volume=automatic",
        "detect id=1 notify=0 virus=\"a\"b path=p volume=1",            // text after quote
        "detect id=1 notify=0 virus=\"\xff\" path=p volume=1",          // not UTF-8
        "detect id=1 notify=0 virus=\"\xc0\xaf\" path=p volume=1",      // overlong UTF-8
        "detect id=1 notify=0 virus=\"\xed\xa0\x80\" path=p volume=1",  // UTF-8 surrogate
        "detect id=1 notify=0 virus=\"\xe2\x82\" path=p volume=1",      // cut UTF-8
        ("detect id=1 notify=0 virus=123456789012345678901234567890123456789012345678901 "
         "path=p volume=1"),  // 51 characters
        "raw id=1 hex=123",   // odd digit count
        "raw id=1 hex=zz",
        "raw id=1 hex=0x12",
        "raw hex=12",        // id missing
        "raw id=1 full=12",  // both forms
        "raw full=12 hex=12",
        "expect-reply decision=1",  // id missing
        "expect-reply id=1 decision=yes",
        "expect-no-reply id=1",     // window missing
        "expect-command action=3",  // code missing
        "expect-command code=6 volume=70000",
        "expect-no-command code=6",
        "command-result code=6",  // hr missing
        "wait-connect 10 total=x",
    };
    for (const char* line : bad) {
        std::optional<Step> step;
        std::string error;
        EXPECT_FALSE(ParseLine(line, 1, step, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
        EXPECT_FALSE(step.has_value()) << line;
    }
}

TEST(ScenarioLine, RawBodyMustFitTheMessageArea) {
    // Two digits make one byte, and the 16 header bytes count against the area: 65694 - 16 = 65678
    // body bytes fit, and one more pair of digits is too long. The full form includes the header,
    // so its limit is 65694 and the test sends 65695.
    std::string fits = "raw id=1 hex=" + std::string(2 * (kMessageAreaSize - 16), 'a');
    std::string tooLong = fits + "aa";
    std::string fullTooLong = "raw full=" + std::string(2 * kMessageAreaSize + 2, '0');
    EXPECT_EQ(Parsed(fits).bytes.size(), kMessageAreaSize - 16);
    for (const std::string& line : {tooLong, fullTooLong}) {
        std::optional<Step> step;
        std::string error;
        EXPECT_FALSE(ParseLine(line, 1, step, error));
    }
}

TEST(ScenarioScript, ParsesStepsWithTheirLineNumbers) {
    ParseResult r = Parse(
        "\xEF\xBB\xBF# demo\r\n"
        "keep-running 1\r\n"
        "\r\n"
        "wait-connect 10000\n"
        "detect id=1 notify=1 virus=\"V\" path=\"\\Device\\HarddiskVolume12\\a\" volume=auto\n"
        "expect-reply id=1 decision=0");
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.errorLine, 0);
    // Fatal, because the indexing below would run past the end of a shorter vector.
    ASSERT_EQ(r.steps.size(), 4u);
    EXPECT_EQ(r.steps[0].line, 2);
    EXPECT_EQ(r.steps[1].line, 4);
    EXPECT_EQ(r.steps[2].line, 5);
    EXPECT_EQ(r.steps[2].volume, 2 * 24);
    EXPECT_EQ(r.steps[3].kind, Kind::ExpectReply);
}

TEST(ScenarioScript, StopsAtTheFirstBadLine) {
    ParseResult r = Parse("sleep 1\nsleep 2\nbogus\nsleep 3\n");
    EXPECT_EQ(r.errorLine, 3);
    EXPECT_FALSE(r.error.empty());
}

#ifdef PORTSIM_DEMO_SCENARIO
TEST(ScenarioScript, DemoScriptParses) {
    // Binary mode hands the parser the file's bytes unchanged, carriage returns included.
    std::ifstream file(PORTSIM_DEMO_SCENARIO, std::ios::binary);
    ASSERT_TRUE(file.is_open());
    std::stringstream text;
    text << file.rdbuf();
    ParseResult r = Parse(text.str());
    EXPECT_TRUE(r.error.empty()) << r.errorLine << ": " << r.error;
    EXPECT_FALSE(r.steps.empty());
}
#endif

TEST(ScenarioVolume, LengthOfTheDevicePart) {
    struct Case {
        std::u16string_view path;
        uint16_t bytes;
    };
    // Case doesn't matter, and a path that ends without a further backslash counts whole. The
    // prefix alone gives its own 8 units, 16 bytes; a cut prefix, or one that isn't at the start,
    // gives 0.
    const Case cases[] = {
        {u"\\Device\\HarddiskVolume1\\a.exe", 46},
        {u"\\device\\harddiskvolume10\\x", 48},
        {u"\\Device\\HarddiskVolume3", 46},
        {u"\\Device\\", 16},
        {u"\\Devic", 0},
        {u"C:\\Device\\a", 0},
        {u"", 0},
    };
    for (const Case& c : cases) {
        // Narrowing unit by unit is good enough for the failure text because these paths are plain
        // ASCII.
        EXPECT_EQ(VolumeLengthOf(c.path), c.bytes) << std::string(c.path.begin(), c.path.end());
    }
}

}  // namespace
}  // namespace PortSim::Scenario
