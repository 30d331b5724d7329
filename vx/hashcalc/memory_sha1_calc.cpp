/*
 * Computes SHA-1 incrementally: Update collects odd bytes in block_ and hands whole blocks to a
 * block function straight from the caller's memory, and Final pads, processes the rest and writes
 * the digest. The buffer's fill level is not stored but derived from bitCount_, so the two must
 * change together. Final leaves the state padded, so Init has to come before the next message. The
 * block function is looked up on each call, and the portable one is defined at the end.
 */
#include "vx/hashcalc/memory_sha1_calc.h"

#include <atomic>
#include <cstring>

#include "vx/hashcalc/sha1_blocks.h"

namespace VX::HashCalc {

namespace {

using Detail::Sha1BlockFunction;

// Relaxed order is enough: the flag guards no other data, and both block functions advance the
// state alike.
std::atomic<bool> g_forcePortable{false};

Sha1BlockFunction BlockFunction() noexcept {
    // Chosen once, on first use; a null pointer means the SHA instructions are unavailable and
    // selects the portable code.
    static const Sha1BlockFunction best = [] {
        Sha1BlockFunction f = Detail::Sha1BlocksShaInstructions();
        return f != nullptr ? f : &Detail::Sha1BlocksPortable;
    }();
    return g_forcePortable.load(std::memory_order_relaxed) ? &Detail::Sha1BlocksPortable : best;
}

void StoreBigEndian32(uint8_t* p, uint32_t v) noexcept {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

void CMemorySHA1Calc::Init() {
    bitCount_ = 0;
    state_[0] = 0x67452301;
    state_[1] = 0xEFCDAB89;
    state_[2] = 0x98BADCFE;
    state_[3] = 0x10325476;
    state_[4] = 0xC3D2E1F0;
    std::memset(block_, 0, sizeof(block_));
}

void CMemorySHA1Calc::Update(const void* data, size_t length) {
    if (length == 0) {
        return;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    // Must be read before bitCount_ grows. After 100 bytes it is 800 / 8 % 64 = 36.
    size_t used = static_cast<size_t>(bitCount_ / 8 % kBlockSize);
    bitCount_ += static_cast<uint64_t>(length) * 8;
    const Sha1BlockFunction blocksFn = BlockFunction();

    if (used != 0) {
        // Fills the open block as far as the input allows. With 36 bytes held and 100 arriving, 28
        // complete the block, 64 go through directly below and 8 are kept.
        size_t take = kBlockSize - used < length ? kBlockSize - used : length;
        std::memcpy(block_ + used, p, take);
        p += take;
        length -= take;
        if (used + take < kBlockSize) {
            return;
        }
        blocksFn(state_, block_, 1);
    }
    size_t whole = length / kBlockSize;
    if (whole != 0) {
        blocksFn(state_, p, whole);
        p += whole * kBlockSize;
        length -= whole * kBlockSize;
    }
    // The buffer is empty by now, so the tail starts at its beginning.
    if (length != 0) {
        std::memcpy(block_, p, length);
    }
}

void CMemorySHA1Calc::Final(uint8_t* out) {
    const Sha1BlockFunction blocksFn = BlockFunction();
    const uint64_t bits = bitCount_;
    // At most 63, since Update never leaves a full block waiting; the 0x80 byte therefore has
    // room.
    size_t used = static_cast<size_t>(bits / 8 % kBlockSize);

    // Padding: 0x80, zeros, then the 64-bit big-endian bit count ending a block.
    block_[used++] = 0x80;
    // The last 8 bytes belong to the length. With 55 bytes held, `used` is now 56 and one block
    // suffices; with 56 it is 57, and the length moves to a second block.
    if (used > kBlockSize - 8) {
        std::memset(block_ + used, 0, kBlockSize - used);
        blocksFn(state_, block_, 1);
        used = 0;
    }
    std::memset(block_ + used, 0, kBlockSize - 8 - used);
    StoreBigEndian32(block_ + 56, static_cast<uint32_t>(bits >> 32));
    StoreBigEndian32(block_ + 60, static_cast<uint32_t>(bits));
    blocksFn(state_, block_, 1);

    for (int i = 0; i < 5; ++i) {
        StoreBigEndian32(out + 4 * i, state_[i]);
    }
}

void CMemorySHA1Calc::SetImplementationForTest(Implementation which) noexcept {
    g_forcePortable.store(which == Implementation::Portable, std::memory_order_relaxed);
}

bool CMemorySHA1Calc::UsesShaInstructions() noexcept {
    // Reports the choice in force now, so it is false while the portable code is forced, whatever
    // the processor offers.
    return BlockFunction() != &Detail::Sha1BlocksPortable;
}

namespace Detail {

namespace {

inline uint32_t Rotl(uint32_t x, int n) noexcept {
    // `n` must be 1 to 31, as a shift by 32 is undefined; the calls here use 1, 5 and 30.
    return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadBigEndian32(const uint8_t* p) noexcept {
    // Widening before the shift matters: a byte would otherwise promote to signed int, and 24
    // places could reach the sign bit.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

}  // namespace

void Sha1BlocksPortable(uint32_t state[5], const uint8_t* data, size_t blocks) {
    for (; blocks != 0; --blocks, data += 64) {
        // The message schedule kept as a 16-word ring; word t is made just before round t.
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) {
            w[i] = LoadBigEndian32(data + 4 * i);
        }
        const auto next = [&w](int t) {
            // Modulo 16, the offsets 13, 8 and 2 mean t-3, t-8 and t-14, and slot t still holds
            // word t-16 until it is overwritten here. For t = 16 the slots read are 13, 8, 2 and
            // 0. Each word depends on earlier ones, so `next` must run once per round, in order.
            w[t & 15] = Rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
        };
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        const auto round = [&](uint32_t f, uint32_t k, int t) {
            const uint32_t temp = Rotl(a, 5) + f + e + k + w[t & 15];
            e = d;
            d = c;
            c = Rotl(b, 30);
            b = a;
            a = temp;
        };
        int t = 0;
        for (; t < 16; ++t) {
            // Takes the bit of c where b is 1 and of d where b is 0.
            round(d ^ (b & (c ^ d)), 0x5A827999, t);  // Ch
        }
        for (; t < 20; ++t) {
            next(t);
            round(d ^ (b & (c ^ d)), 0x5A827999, t);
        }
        for (; t < 40; ++t) {
            next(t);
            round(b ^ c ^ d, 0x6ED9EBA1, t);  // Parity
        }
        for (; t < 60; ++t) {
            next(t);
            round((b & c) | (d & (b | c)), 0x8F1BBCDC, t);  // Maj
        }
        for (; t < 80; ++t) {
            next(t);
            round(b ^ c ^ d, 0xCA62C1D6, t);
        }
        // The block's result is added to the state it started from, which chains it to the next
        // block.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

}  // namespace Detail

}  // namespace VX::HashCalc
