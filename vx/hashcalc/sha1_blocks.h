// SHA-1 block functions: add `blocks` 64-byte blocks at `data` into the five chaining words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VX::HashCalc::Detail {

using Sha1BlockFunction = void (*)(uint32_t state[5], const uint8_t* data, size_t blocks);

void Sha1BlocksPortable(uint32_t state[5], const uint8_t* data, size_t blocks);

// The x86 SHA-instruction version, or null when this processor (or build) has none.
Sha1BlockFunction Sha1BlocksShaInstructions();

}  // namespace VX::HashCalc::Detail
