#include "startdeck/export/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace Security::Export {
namespace {

TEST(Utf8Test, EncodesEachLengthAndReadsItBack) {
    const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"", ""},
        {u"plain, \"ASCII\"\r\n", "plain, \"ASCII\"\r\n"},
        {u"\u00e9", "\xC3\xA9"},
        {u"\u20ac", "\xE2\x82\xAC"},
        {u"\uffff", "\xEF\xBF\xBF"},
        {u"\U0001F680", "\xF0\x9F\x9A\x80"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {u"\u65e5\u672c \u0395\u03bb", "\xE6\x97\xA5\xE6\x9C\xAC \xCE\x95\xCE\xBB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.text), c.bytes);
        std::u16string back;
        ASSERT_TRUE(FromUtf8(c.bytes, back)) << c.bytes;
        EXPECT_EQ(back, c.text);
    }
}

// Registry and service names may hold a surrogate without its partner; UTF-8 cannot.
TEST(Utf8Test, AnUnpairedSurrogateIsWrittenAsTheReplacementCharacter) {
    const std::u16string lone = {u'a', char16_t(0xD800), u'b', char16_t(0xDC00), char16_t(0xDBFF)};
    EXPECT_EQ(ToUtf8(lone),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(WithoutLoneSurrogates(lone), u"a\ufffdb\ufffd\ufffd");
    EXPECT_EQ(WithoutLoneSurrogates(u"x\U0001F680y"), u"x\U0001F680y");
}

TEST(Utf8Test, ReadingRefusesWhatIsNotUtf8) {
    for (const std::string bytes : {
             "\x80",              // continuation without a lead
             "\xC0\x80",          // overlong NUL
             "\xC1\xBF",          // overlong
             "\xE0\x80\x80",      // overlong
             "\xF0\x80\x80\x80",  // overlong
             "\xED\xA0\x80",      // a surrogate
             "\xF4\x90\x80\x80",  // beyond U+10FFFF
             "\xE2\x82",          // cut short
             "ab\xF0\x9F\x9A",    // cut short at the end
             "\xE2\x28\xA1",      // a lead without its continuation
             "\xFF",
             "\xF5\x80\x80\x80",
         }) {
        std::u16string out;
        EXPECT_FALSE(FromUtf8(bytes, out)) << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace Security::Export
