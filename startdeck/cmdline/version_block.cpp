#include "startdeck/cmdline/version_block.h"

#include <algorithm>
#include <cstring>

namespace VX::CmdLine {
namespace {

// Node header: wLength, wValueLength, wType.
constexpr size_t kHeaderBytes = 6;
// Deepest node a lookup reaches below the root: \StringFileInfo\<translation>\<name>.
constexpr int kQueryDepth = 3;

struct Bytes {
    const uint8_t* data;
    size_t size;
};

size_t Align4(size_t offset) {
    return (offset + 3) & ~size_t{3};
}

// Callers check that offset + 2 <= size.
uint16_t WordAt(Bytes block, size_t offset) {
    uint16_t word = 0;
    std::memcpy(&word, block.data + offset, sizeof word);
    return word;
}

// Offset just past the NUL of the UTF-16 key at `offset`; 0 when none lies before `end`.
size_t KeyEnd(Bytes block, size_t offset, size_t end) {
    for (; offset + 2 <= end; offset += 2) {
        if (WordAt(block, offset) == 0) {
            return offset + 2;
        }
    }
    return 0;
}

// Follows the children the way the lookup finds them: it compares a child's key before it
// looks at the child's length, and a zero length ends the walk.
bool NodeSound(Bytes block, size_t offset, size_t parentEnd, int depth) {
    if (parentEnd - offset < kHeaderBytes) {
        return false;
    }
    const size_t length = WordAt(block, offset);
    if (length < kHeaderBytes || length > parentEnd - offset) {
        return false;
    }
    const size_t end = offset + length;
    const size_t keyEnd = KeyEnd(block, offset + kHeaderBytes, end);
    if (keyEnd == 0) {
        return false;
    }
    if (depth == kQueryDepth) {
        return true;
    }

    const size_t valueBytes =
        size_t{WordAt(block, offset + 2)} * (WordAt(block, offset + 4) != 0 ? 2 : 1);
    size_t child = Align4(keyEnd) + Align4(valueBytes);
    while (child < end) {
        if (end - child < kHeaderBytes) {
            return false;
        }
        const size_t childLength = WordAt(block, child);
        if (childLength == 0) {
            return KeyEnd(block, child + kHeaderBytes, block.size) != 0;
        }
        if (!NodeSound(block, child, end, depth + 1)) {
            return false;
        }
        child += Align4(childLength);
    }
    return true;
}

}  // namespace

bool VersionBlockSound(const uint8_t* block, size_t size) {
    if (block == nullptr || size < kHeaderBytes) {
        return false;
    }
    // A key byte here marks the 16-bit layout. Not read: the platform converts its text into
    // the block at offsets that the block's size does not cover.
    if (block[4] >= 0x20) {
        return false;
    }
    return NodeSound(Bytes{block, size}, 0, size, 0);
}

std::ptrdiff_t VersionBytesFrom(const uint8_t* block, size_t size, const void* p) {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    if (block == nullptr || p == nullptr || at < begin || at - begin > size) {
        return -1;
    }
    return static_cast<std::ptrdiff_t>(size - (at - begin));
}

bool VersionTranslation(const uint8_t* block, size_t size, const void* value, size_t length,
                        uint16_t* language, uint16_t* codePage) {
    if (length < 4 || VersionBytesFrom(block, size, value) < 4) {
        return false;
    }
    uint16_t entry[2] = {};
    std::memcpy(entry, value, sizeof entry);
    *language = entry[0];
    *codePage = entry[1];
    return true;
}

std::optional<std::u16string> VersionText(const uint8_t* block, size_t size, const void* value,
                                          size_t units) {
    const std::ptrdiff_t available = VersionBytesFrom(block, size, value);
    if (available < 0) {
        return std::nullopt;
    }
    // A value need not end in NUL; it ends where its length says, and never past the block.
    const size_t limit = std::min(units, static_cast<size_t>(available) / sizeof(char16_t));
    const auto* bytes = static_cast<const uint8_t*>(value);
    std::u16string text;
    for (size_t i = 0; i < limit; ++i) {
        char16_t unit = 0;
        std::memcpy(&unit, bytes + i * sizeof(char16_t), sizeof unit);
        if (unit == 0) {
            break;
        }
        text += unit;
    }
    return text;
}

std::u16string StringTablePath(uint16_t language, uint16_t codePage, std::u16string_view name) {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    std::u16string path = u"\\StringFileInfo\\";
    for (const unsigned value : {unsigned{language}, unsigned{codePage}}) {
        for (int shift = 12; shift >= 0; shift -= 4) {
            path += kDigits[(value >> shift) & 0xF];
        }
    }
    path += u'\\';
    path += name;
    return path;
}

}  // namespace VX::CmdLine
