#pragma once

// Bounds checks on a file's version resource, read as bytes. The resource comes from an
// arbitrary file, and the platform's lookup (VerQueryValueW) trusts the lengths inside it:
// a block is handed to the lookup only after it passed these checks, and what the lookup
// returns is read only within the block. Portable, so that it can be fuzzed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace VX::CmdLine {

// True when every node that a lookup of "\VarFileInfo\Translation" or
// "\StringFileInfo\<translation>\<name>" walks lies inside its parent (the root inside the
// block) and every key it compares ends inside its node. The 16-bit layout is refused.
bool VersionBlockSound(const uint8_t* block, size_t size);

// Bytes of the block from `p` on, or -1 when `p` lies outside it (its end counts as inside).
std::ptrdiff_t VersionBytesFrom(const uint8_t* block, size_t size, const void* p);

// The first translation entry (language, code page) of the value the lookup found at `value`
// with `length` bytes; false when it is shorter than one entry or runs past the block.
bool VersionTranslation(const uint8_t* block, size_t size, const void* value, size_t length,
                        uint16_t* language, uint16_t* codePage);

// The string value the lookup found at `value` with `units` UTF-16 units: up to its first
// NUL, within `units` and the block. nullopt when `value` lies outside the block.
std::optional<std::u16string> VersionText(const uint8_t* block, size_t size, const void* value,
                                          size_t units);

// "\StringFileInfo\" + language and code page as four lower-case hex digits each + "\" + name.
std::u16string StringTablePath(uint16_t language, uint16_t codePage, std::u16string_view name);

}  // namespace VX::CmdLine
