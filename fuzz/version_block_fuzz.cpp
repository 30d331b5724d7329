// Feeds version resources to the checks that guard the platform's lookup. Whenever the checks
// pass, the lookup is walked here the way the platform walks it, trusting every length, in a
// heap block of exactly the input's size: AddressSanitizer reports any read that the checks
// should have refused. The first byte chooses the input's form: raw bytes, or a well-formed
// resource patched by the remaining bytes, which reaches the deep nodes far sooner.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "startdeck/cmdline/version_block.h"
#include "startdeck/cmdline/version_block_builder.h"

namespace {

using VX::CmdLine::TestUtil::Bytes;

// Addresses as integers: the walk may compute places outside the block, as the platform does.
using Address = std::uintptr_t;

uint16_t Word(Address at) {
    uint16_t word = 0;
    std::memcpy(&word, reinterpret_cast<const void*>(at), sizeof word);
    return word;
}

Address Align4(Address at) {
    return (at + 3) & ~Address{3};
}

Address ValueOf(Address node) {
    Address key = node + 6;
    while (Word(key) != 0) {
        key += 2;
    }
    return Align4(key + 2);
}

Address ChildrenOf(Address node) {
    const size_t bytes = size_t{Word(node + 2)} * (Word(node + 4) != 0 ? 2 : 1);
    return ValueOf(node) + ((bytes + 3) & ~size_t{3});
}

char16_t Fold(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// The child whose key equals `key` (ignoring case), compared before the child's length is
// looked at; a zero length ends the search.
Address FindChild(Address node, const char16_t* key, size_t keyUnits) {
    const Address end = node + Word(node);
    for (Address child = ChildrenOf(node); child < end;) {
        size_t i = 0;
        for (; i < keyUnits; ++i) {
            const char16_t unit = Word(child + 6 + 2 * i);
            if (unit == 0 || Fold(unit) != Fold(key[i])) {
                break;
            }
        }
        if (i == keyUnits && Word(child + 6 + 2 * i) == 0) {
            return child;
        }
        if (Word(child) == 0) {
            return 0;
        }
        child += (size_t{Word(child)} + 3) & ~size_t{3};
    }
    return 0;
}

bool Query(Address root, const std::u16string& path, const void** value, size_t* length) {
    Address node = root;
    for (size_t at = 0; at < path.size();) {
        const size_t slash = path.find(u'\\', at);
        const size_t stop = slash == std::u16string::npos ? path.size() : slash;
        if (stop > at) {
            node = FindChild(node, path.data() + at, stop - at);
            if (node == 0) {
                return false;
            }
        }
        at = stop + 1;
    }
    *value = reinterpret_cast<const void*>(ValueOf(node));
    *length = Word(node + 2);
    return true;
}

Bytes Input(const uint8_t* data, size_t size) {
    if ((data[0] & 1) == 0) {
        return Bytes(data + 1, data + size);
    }
    // A resource whose bytes are set by (position, value) pairs, then cut by the last byte.
    static const Bytes kTemplate =
        VX::CmdLine::TestUtil::Serialise(VX::CmdLine::TestUtil::Resource());
    Bytes block = kTemplate;
    size_t i = 1;
    for (; i + 2 < size; i += 2) {
        block[data[i] * 2u % block.size() + (data[0] >> 1 & 1)] = data[i + 1];
    }
    if (i < size) {
        block.resize(block.size() - data[i] % 32);
    }
    return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const Bytes input = Input(data, size);
    const size_t blockSize = input.size();
    std::unique_ptr<uint8_t[]> block(new uint8_t[blockSize == 0 ? 1 : blockSize]);
    if (blockSize != 0) {
        std::memcpy(block.get(), input.data(), blockSize);
    }
    const uint8_t* base = block.get();
    if (!VX::CmdLine::VersionBlockSound(base, blockSize)) {
        return 0;
    }

    const Address root = reinterpret_cast<Address>(base);
    const void* value = nullptr;
    size_t length = 0;
    if (!Query(root, u"\\VarFileInfo\\Translation", &value, &length)) {
        return 0;
    }
    uint16_t language = 0;
    uint16_t codePage = 0;
    if (!VX::CmdLine::VersionTranslation(base, blockSize, value, length, &language, &codePage)) {
        return 0;
    }
    for (const char16_t* name : {u"ProductName", u"FileDescription"}) {
        const std::u16string path = VX::CmdLine::StringTablePath(language, codePage, name);
        if (!Query(root, path, &value, &length)) {
            continue;
        }
        const auto text = VX::CmdLine::VersionText(base, blockSize, value, length);
        if (text && text->size() > length) {
            std::abort();
        }
    }
    return 0;
}
