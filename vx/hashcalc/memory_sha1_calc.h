// SHA-1 (FIPS 180-4) over bytes in memory. Blocks go through the processor's SHA
// instructions when it has them, otherwise through portable code; both give the same digest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vx/hashcalc/memory_hash_calc.h"

namespace VX::HashCalc {

class CMemorySHA1Calc final : public CMemoryHashCalc {
public:
    static constexpr size_t kDigestSize = 20;
    static constexpr size_t kBlockSize = 64;

    // Auto: the processor's SHA instructions when present. Portable: never.
    enum class Implementation { Auto, Portable };

    CMemorySHA1Calc() noexcept { Init(); }

    void Init() override;
    void Update(const void* data, size_t length) override;
    void Final(uint8_t* out) override;
    size_t GetHashSize() const override { return kDigestSize; }

    // Process-wide choice of the block function, for tests that run both paths.
    static void SetImplementationForTest(Implementation which) noexcept;
    // True when blocks currently go through the processor's SHA instructions.
    static bool UsesShaInstructions() noexcept;

private:
    uint64_t bitCount_ = 0;  // message length so far, in bits (modulo 2^64)
    uint32_t state_[5] = {};
    uint8_t block_[kBlockSize] = {};  // the unfinished block: (bitCount_ / 8) % 64 bytes
};

}  // namespace VX::HashCalc
