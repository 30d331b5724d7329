/*
 * Feeds the splitter blocks of exact size and checks the strings it lists, the closing null entry
 * and that each pointer lies inside the block. The cases concentrate on the ends of the data:
 * missing zero characters, odd byte counts and blocks too short to hold a string.
 */
#include "alertpop/channel/multi_string.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace VX::Channel {
namespace {

struct SplitCase {
    const char* what;
    std::u16string units;  // the data, zero characters included
    bool oddByte;          // one more byte after the units
    std::vector<std::u16string> expected;
};

// Copies the case into a heap block of exactly its size, so a read past the end is caught
// under AddressSanitizer.
std::unique_ptr<uint8_t[]> ExactCopy(const SplitCase& c, size_t* bytes) {
    *bytes = c.units.size() * sizeof(char16_t) + (c.oddByte ? 1 : 0);
    // An empty case still gets one byte of storage, while the length reported to the splitter
    // stays 0.
    auto block = std::make_unique<uint8_t[]>(*bytes == 0 ? 1 : *bytes);
    std::memcpy(block.get(), c.units.data(), c.units.size() * sizeof(char16_t));
    if (c.oddByte) {
        // The extra byte is not zero, so it cannot pass for part of a terminator.
        block[*bytes - 1] = 'x';
    }
    return block;
}

TEST(SplitMultiString, ListsTheStringsBeforeTheFirstEmptyOne) {
    using namespace std::string_literals;
    // The s suffix keeps the zero characters inside the literals; built from a plain pointer, each
    // string would stop at its first zero.
    const SplitCase cases[] = {
        {"two paths of 4 characters", u"C:\\a\0D:\\b\0\0"s, false, {u"C:\\a", u"D:\\b"}},
        {"strings after an empty string", u"ab\0\0cd\0ef\0\0"s, false, {u"ab"}},
        {"leading empty string", u"\0ab\0\0"s, false, {}},
        {"last string without zero", u"ab\0cd"s, false, {u"ab", u"cd"}},
        {"single string, no list end", u"abcd\0"s, false, {u"abcd"}},
        {"two characters, no zero", u"ab"s, false, {u"ab"}},
        {"odd length, terminated", u"ab\0cd\0\0"s, true, {u"ab", u"cd"}},
        {"odd length, last string open", u"ab\0cd"s, true, {u"ab", u"cd"}},
        {"empty", u""s, false, {}},
        {"one byte", u""s, true, {}},
        {"one zero character", u"\0"s, false, {}},
        {"one character", u"a"s, false, {}},
        {"one character and a byte", u"a"s, true, {}},
        {"two zero characters", u"\0\0"s, false, {}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.what);
        size_t bytes = 0;
        std::unique_ptr<uint8_t[]> block = ExactCopy(c, &bytes);
        const char16_t* begin = reinterpret_cast<const char16_t*>(block.get());
        // The division drops an odd last byte, so end is where the last whole character ends.
        const char16_t* end = begin + bytes / sizeof(char16_t);

        // An entry left from before would show up in the cases that expect an empty list.
        std::vector<const char16_t*> list{begin};  // stale content must go
        ASSERT_TRUE(SplitMultiString(block.get(), bytes, &list));
        if (c.expected.empty()) {
            EXPECT_TRUE(list.empty());
            // Without strings there is no closing null entry either, so the checks below do not
            // apply.
            continue;
        }
        ASSERT_EQ(list.size(), c.expected.size() + 1);
        EXPECT_EQ(list.back(), nullptr);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const char16_t* s = list[i];
            ASSERT_TRUE(s >= begin && s < end);
            const char16_t* e = s;
            // Stops at end as well as at a zero, because the last string may be open: in "ab",
            // zero, "cd" the second string has nothing after it.
            while (e < end && *e != u'\0') {
                ++e;
            }
            EXPECT_EQ(std::u16string(s, e), c.expected[i]) << "string " << i;
        }
    }
}

TEST(SplitMultiString, NullDataGivesNoList) {
    std::vector<const char16_t*> list;
    // The length is 8 on purpose: the null pointer alone must be enough to give an empty list.
    EXPECT_TRUE(SplitMultiString(nullptr, 8, &list));
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace VX::Channel
