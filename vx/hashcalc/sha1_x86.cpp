// SHA-1 blocks through the x86 SHA extensions (sha1rnds4, sha1nexte, sha1msg1, sha1msg2),
// chosen at run time with CPUID. Elsewhere the portable block function is used.
#include "vx/hashcalc/sha1_blocks.h"

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)

#include <immintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif

// GCC and Clang compile these intrinsics only in functions that enable the instructions;
// MSVC needs no attribute.
#if defined(__GNUC__) || defined(__clang__)
#define VX_SHA_TARGET __attribute__((target("sha,sse4.1")))
#else
#define VX_SHA_TARGET
#endif

namespace VX::HashCalc::Detail {

namespace {

// CPUID leaf `leaf`, sub-leaf `sub`: eax, ebx, ecx, edx.
void Cpuid(unsigned leaf, unsigned sub, unsigned (&regs)[4]) {
#if defined(_MSC_VER)
    int r[4] = {};
    __cpuidex(r, static_cast<int>(leaf), static_cast<int>(sub));
    for (int i = 0; i < 4; ++i) {
        regs[i] = static_cast<unsigned>(r[i]);
    }
#else
    __cpuid_count(leaf, sub, regs[0], regs[1], regs[2], regs[3]);
#endif
}

bool ProcessorHasShaExtensions() {
    unsigned regs[4] = {};
    Cpuid(0, 0, regs);
    if (regs[0] < 7) {
        return false;
    }
    Cpuid(1, 0, regs);
    const bool ssse3 = (regs[2] >> 9) & 1;
    const bool sse41 = (regs[2] >> 19) & 1;
    Cpuid(7, 0, regs);
    const bool sha = (regs[1] >> 29) & 1;
    return ssse3 && sse41 && sha;
}

// Four message words W[4i..4i+3] from the sixteen before them.
VX_SHA_TARGET inline __m128i NextWords(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
    return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w0, w1), w2), w3);
}

// Rounds 4G..4G+3. `prev` holds ABCD from before the previous group: its A, rotated, is this
// group's E. The message ring `w` holds the last sixteen words.
template <int G>
VX_SHA_TARGET inline void Group(__m128i& abcd, __m128i& prev, __m128i (&w)[4]) {
    __m128i& m = w[G % 4];
    if constexpr (G >= 4) {
        m = NextWords(m, w[(G + 1) % 4], w[(G + 2) % 4], w[(G + 3) % 4]);
    }
    const __m128i e = _mm_sha1nexte_epu32(prev, m);
    prev = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, G / 5);
}

VX_SHA_TARGET void Sha1BlocksShaExt(uint32_t state[5], const uint8_t* data, size_t blocks) {
    // Message words are big-endian; A sits in the highest lane of abcd, E in that of e.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

    for (; blocks != 0; --blocks, data += 64) {
        const __m128i abcdIn = abcd;
        const __m128i eIn = e;
        __m128i w[4];
        for (int i = 0; i < 4; ++i) {
            w[i] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        }
        __m128i prev = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e, w[0]), 0);
        Group<1>(abcd, prev, w);
        Group<2>(abcd, prev, w);
        Group<3>(abcd, prev, w);
        Group<4>(abcd, prev, w);
        Group<5>(abcd, prev, w);
        Group<6>(abcd, prev, w);
        Group<7>(abcd, prev, w);
        Group<8>(abcd, prev, w);
        Group<9>(abcd, prev, w);
        Group<10>(abcd, prev, w);
        Group<11>(abcd, prev, w);
        Group<12>(abcd, prev, w);
        Group<13>(abcd, prev, w);
        Group<14>(abcd, prev, w);
        Group<15>(abcd, prev, w);
        Group<16>(abcd, prev, w);
        Group<17>(abcd, prev, w);
        Group<18>(abcd, prev, w);
        Group<19>(abcd, prev, w);
        e = _mm_sha1nexte_epu32(prev, eIn);
        abcd = _mm_add_epi32(abcd, abcdIn);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

}  // namespace

Sha1BlockFunction Sha1BlocksShaInstructions() {
    return ProcessorHasShaExtensions() ? &Sha1BlocksShaExt : nullptr;
}

}  // namespace VX::HashCalc::Detail

#else

namespace VX::HashCalc::Detail {

Sha1BlockFunction Sha1BlocksShaInstructions() {
    return nullptr;
}

}  // namespace VX::HashCalc::Detail

#endif
