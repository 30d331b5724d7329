#include "startdeck/cmdline/version_block.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "startdeck/cmdline/version_block_builder.h"

namespace VX::CmdLine {
namespace {

using TestUtil::Bytes;
using TestUtil::Node;
using TestUtil::PutWord;
using TestUtil::Resource;
using TestUtil::Serialise;
using TestUtil::Text;

// Offset of the first occurrence of a key's text in the block.
size_t KeyOffset(const Bytes& block, const std::u16string& key) {
    const Bytes text = Text(key);
    for (size_t i = 0; i + text.size() <= block.size(); ++i) {
        if (std::memcmp(block.data() + i, text.data(), text.size()) == 0) {
            return i;
        }
    }
    ADD_FAILURE() << "key not in block";
    return 0;
}

bool Sound(const Bytes& block) {
    return VersionBlockSound(block.data(), block.size());
}

TEST(VersionBlock, WellFormedResourceIsSound) {
    const Bytes block = Serialise(Resource());
    EXPECT_TRUE(Sound(block));
    // The platform hands out a block larger than the resource; the slack is harmless.
    Bytes larger = block;
    larger.resize(block.size() + 100, 0xEE);
    EXPECT_TRUE(Sound(larger));
}

TEST(VersionBlock, DamagedResourcesAreRefused) {
    const Bytes good = Serialise(Resource());
    const size_t table = KeyOffset(good, u"040904b0") - 6;
    const size_t product = KeyOffset(good, u"ProductName") - 6;
    struct Damage {
        const char* name;
        std::function<void(Bytes&)> apply;
    };
    const Damage damages[] = {
        {"root longer than the block", [](Bytes& b) { PutWord(b, 0, uint16_t(b.size() + 4)); }},
        {"root shorter than its header", [](Bytes& b) { PutWord(b, 0, 4); }},
        {"block cut inside the root", [](Bytes& b) { b.resize(b.size() - 8); }},
        {"block shorter than a header", [](Bytes& b) { b.resize(5); }},
        {"child longer than its parent",
         [table](Bytes& b) { PutWord(b, table, uint16_t(b.size())); }},
        {"key without NUL inside its node",
         [product](Bytes& b) {
             // The key runs up to the node's end: its NUL and the value become text.
             PutWord(b, product, 6 + 2 * 11);
         }},
        {"16-bit layout", [](Bytes& b) { b[4] = 'V'; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        Bytes block = good;
        d.apply(block);
        EXPECT_FALSE(Sound(block));
    }
}

TEST(VersionBlock, ZeroLengthChildEndsTheWalkOnceItsKeyEnds) {
    // A root whose only child has length 0: the lookup still compares that child's key.
    Bytes block = Serialise(Node{u"VS_VERSION_INFO", {}, 0, 0, {Node{u"Var", {}, 0, 1, {}}}});
    const size_t child = KeyOffset(block, u"Var") - 6;
    PutWord(block, child, 0);
    EXPECT_TRUE(Sound(block));
    // Its key runs to the block's end without a NUL.
    block.resize(child + 6 + 6);
    PutWord(block, 0, uint16_t(block.size()));
    EXPECT_FALSE(Sound(block));
}

TEST(VersionBlock, NullAndEmptyBlocks) {
    EXPECT_FALSE(VersionBlockSound(nullptr, 0));
    const uint8_t none[1] = {};
    EXPECT_FALSE(VersionBlockSound(none, 0));
}

TEST(VersionBlock, ValuesAreReadWithinTheBlock) {
    const Bytes block = Serialise(Resource());
    const uint8_t* base = block.data();
    const size_t size = block.size();
    const size_t text = KeyOffset(block, u"Vexil Tools");

    EXPECT_EQ(VersionText(base, size, base + text, 12).value_or(u"?"), u"Vexil Tools");
    EXPECT_EQ(VersionText(base, size, base + text, 5).value_or(u"?"), u"Vexil");
    // A length that claims more than the block holds stops at the block's end.
    const Bytes tail = {'A', 0, 'B', 0};
    EXPECT_EQ(VersionText(tail.data(), tail.size(), tail.data() + 2, 60000).value_or(u"?"), u"B");
    EXPECT_EQ(VersionText(base, size, base + size, 10).value_or(u"?"), u"");
    EXPECT_FALSE(VersionText(base, size, base + size + 2, 10).has_value());
    EXPECT_FALSE(VersionText(base, size, base - 2, 10).has_value());

    uint16_t language = 0;
    uint16_t codePage = 0;
    // The value follows the key's NUL, aligned to 4 bytes.
    const size_t translation = (KeyOffset(block, u"Translation") + 2 * 12 + 3) & ~size_t{3};
    ASSERT_TRUE(VersionTranslation(base, size, base + translation, 4, &language, &codePage));
    EXPECT_EQ(language, 0x0409);
    EXPECT_EQ(codePage, 0x04b0);
    EXPECT_FALSE(VersionTranslation(base, size, base + translation, 3, &language, &codePage));
    EXPECT_FALSE(VersionTranslation(base, size, base + size - 2, 4, &language, &codePage));
}

TEST(VersionBlock, StringTablePath) {
    EXPECT_EQ(StringTablePath(0x0409, 0x04b0, u"ProductName"),
              u"\\StringFileInfo\\040904b0\\ProductName");
    EXPECT_EQ(StringTablePath(0xABCD, 0x0001, u"X"), u"\\StringFileInfo\\abcd0001\\X");
}

}  // namespace
}  // namespace VX::CmdLine
