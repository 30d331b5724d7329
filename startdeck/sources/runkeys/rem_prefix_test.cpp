#include "startdeck/sources/runkeys/rem_prefix.h"

#include <gtest/gtest.h>

namespace {

TEST(RemPrefixTest, RecognisesPrefixInAnyAsciiCase) {
    struct Case {
        std::u16string_view data;
        bool recognised;
        std::u16string_view command;
    };
    const Case cases[] = {
        {u"rem C:\\a.exe", true, u"C:\\a.exe"},
        {u"REM C:\\a.exe /x", true, u"C:\\a.exe /x"},
        {u"rEm x", true, u"x"},
        {u"rem  ", true, u" "},
        {u"rem ", false, u""},  // the prefix alone: nothing to import
        {u"rem", false, u""},
        {u"", false, u""},
        {u"remC:\\a.exe", false, u""},
        {u"xrem a.exe", false, u""},
        {u"r\u00c9m a.exe", false, u""},  // only A-Z fold
        {u"\u0130em a.exe", false, u""},
    };
    for (const Case& c : cases) {
        std::u16string command = u"unchanged";
        EXPECT_EQ(c.recognised, RunKeys::ParseRemCommand(c.data, &command))
            << std::string(c.data.begin(), c.data.end());
        EXPECT_EQ(c.recognised ? std::u16string(c.command) : u"unchanged", command);
    }
}

TEST(RemPrefixTest, NamesCompareWithoutAsciiCase) {
    EXPECT_TRUE(RunKeys::EqualsIgnoreAsciiCase(u"MyApp", u"myapp"));
    EXPECT_TRUE(RunKeys::EqualsIgnoreAsciiCase(u"", u""));
    EXPECT_FALSE(RunKeys::EqualsIgnoreAsciiCase(u"MyApp", u"MyApp2"));
    EXPECT_FALSE(RunKeys::EqualsIgnoreAsciiCase(u"\u00e9", u"\u00c9"));
}

}  // namespace
