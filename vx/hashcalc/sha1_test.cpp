/*
 * Checks CMemorySHA1Calc against known digests, running the Sha1Test cases once for each block
 * implementation. SetUp forces the path under test through a static setter and TearDown puts Auto
 * back, so the choice is state shared by the whole process. Messages go through Init, Update and
 * Final, whole and in pieces, and digests are compared as lowercase hex. Longer inputs and their
 * expected digests come from the generated vectors. A last test outside the suite compares the
 * run-time choice with the processor flags the kernel lists.
 */
#include "vx/hashcalc/memory_sha1_calc.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "sha1_vectors.h"  // generated at build time

namespace VX::HashCalc {

// Names the path in gtest's messages.
void PrintTo(CMemorySHA1Calc::Implementation which, std::ostream* out) {
    *out << (which == CMemorySHA1Calc::Implementation::Portable ? "Portable" : "Auto");
}

namespace {

using Implementation = CMemorySHA1Calc::Implementation;

std::string Hex(const uint8_t* digest, size_t size) {
    std::string s;
    // Two hex digits and the terminating zero that snprintf writes.
    char two[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(two, sizeof(two), "%02x", digest[i]);
        s += two;
    }
    return s;
}

std::string Finish(CMemoryHashCalc& calc) {
    // The 0xEE filler makes a digest byte that Final leaves unwritten show up as "ee" instead of
    // passing for a zero.
    std::vector<uint8_t> out(calc.GetHashSize(), 0xEE);
    calc.Final(out.data());
    return Hex(out.data(), out.size());
}

// The index wraps at kPoolSize, so a slice may run over the pool's end: with a pool of 10 bytes,
// offset 8 and length 4 take bytes 8, 9, 0 and 1.
std::vector<uint8_t> PoolSlice(const Vectors::Slice& s) {
    std::vector<uint8_t> data(s.length);
    for (size_t i = 0; i < s.length; ++i) {
        data[i] = Vectors::kPool[(s.offset + i) % Vectors::kPoolSize];
    }
    return data;
}

// Feeds `data` in pieces of random sizes, zero-length pieces included.
void UpdateInChunks(CMemoryHashCalc& calc, const std::vector<uint8_t>& data, std::mt19937& rng,
                    size_t maxChunk) {
    // Both bounds are inclusive. `maxChunk` must be at least 1, or every draw is 0 and the loop
    // below never ends for non-empty data.
    std::uniform_int_distribution<size_t> chunk(0, maxChunk);
    size_t done = 0;
    while (done < data.size()) {
        size_t n = std::min(chunk(rng), data.size() - done);
        calc.Update(data.data() + done, n);
        done += n;
    }
}

// Runs every case once through the portable block function and once through the
// processor's SHA instructions (skipped where the processor has none).
class Sha1Test : public ::testing::TestWithParam<Implementation> {
protected:
    void SetUp() override {
        CMemorySHA1Calc::SetImplementationForTest(GetParam());
        if (GetParam() == Implementation::Auto && !CMemorySHA1Calc::UsesShaInstructions()) {
            GTEST_SKIP() << "this processor has no SHA instructions; Auto is the portable path";
        }
        // Without this check both instances could run the same block function and still pass.
        ASSERT_EQ(CMemorySHA1Calc::UsesShaInstructions(), GetParam() == Implementation::Auto);
    }
    // gtest calls this after a skipped or failed SetUp as well, so a forced path does not leak
    // into later tests.
    void TearDown() override { CMemorySHA1Calc::SetImplementationForTest(Implementation::Auto); }
};

TEST_P(Sha1Test, FipsExamplesAndEmptyInput) {
    struct Case {
        std::string message;
        const char* sha1;
    };
    // The second message has 56 bytes: with the 0x80 byte and the 8-byte length it needs 65, so
    // its padding spills into a second block.
    const Case cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const Case& c : cases) {
        // Cut to 60 characters so that a failure does not print the million letters.
        SCOPED_TRACE(c.message.substr(0, 60));
        CMemorySHA1Calc sha;
        CMemoryHashCalc& calc = sha;
        calc.Init();
        calc.Update(c.message.data(), c.message.size());
        EXPECT_EQ(Finish(calc), c.sha1);

        // The same message a byte at a time.
        calc.Init();
        for (char ch : c.message) {
            calc.Update(&ch, 1);
        }
        EXPECT_EQ(Finish(calc), c.sha1);
    }
}

TEST_P(Sha1Test, PseudoRandomSlicesWholeAndInRandomChunks) {
    // The fixed seed repeats the same piece sizes on each run, so a failure can be reproduced.
    std::mt19937 rng(20240601);
    CMemorySHA1Calc calc;
    for (const Vectors::Slice& s : Vectors::kSlices) {
        SCOPED_TRACE("length " + std::to_string(s.length));
        // One byte further in, so that block loads are unaligned too.
        std::vector<uint8_t> slice = PoolSlice(s);
        std::vector<uint8_t> shifted(slice.size() + 1);
        std::copy(slice.begin(), slice.end(), shifted.begin() + 1);

        calc.Init();
        calc.Update(shifted.data() + 1, slice.size());
        EXPECT_EQ(Finish(calc), s.sha1);

        calc.Init();
        // Pieces of up to 70 bytes end before, on and just past the 64-byte block boundary. Long
        // slices get larger pieces to keep the number of calls down.
        UpdateInChunks(calc, slice, rng, s.length < 1000 ? 70 : 200000);
        EXPECT_EQ(Finish(calc), s.sha1);
    }
}

TEST_P(Sha1Test, LongRunPastTwoToTheThirtyTwoBits) {
    // The bit count no longer fits 32 bits: a truncated length field shows here.
    std::vector<uint8_t> zeros(1 << 20);
    std::mt19937 rng(7);
    // Starts at 1, so each round makes progress.
    std::uniform_int_distribution<size_t> chunk(1, zeros.size());
    CMemorySHA1Calc calc;
    // The bit count passes 32 bits at 512 MiB of input, which is 512 full buffers of 1 MiB.
    uint64_t left = Vectors::kZerosLength;
    while (left != 0) {
        // The minimum is taken in 64 bits because `left` may not fit a 32-bit size_t; the result
        // is at most 1 MiB, so the cast loses nothing.
        size_t n = static_cast<size_t>(std::min<uint64_t>(chunk(rng), left));
        calc.Update(zeros.data(), n);
        left -= n;
    }
    EXPECT_EQ(Finish(calc), Vectors::kZerosSha1);
}

TEST_P(Sha1Test, InitStartsOverAndEmptyUpdatesChangeNothing) {
    CMemorySHA1Calc calc;
    const std::string junk(100, 'x');
    // 100 bytes are one full block and 36 bytes over, so Init has to reset both the chaining words
    // and the partly filled block.
    calc.Update(junk.data(), junk.size());
    calc.Init();
    calc.Update(nullptr, 0);
    calc.Update("ab", 2);
    calc.Update(junk.data(), 0);
    calc.Update("c", 1);
    EXPECT_EQ(Finish(calc), "a9993e364706816aba3e25717850c26c9cd0d89d");

    // Used again after Final.
    calc.Init();
    EXPECT_EQ(Finish(calc), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

INSTANTIATE_TEST_SUITE_P(BothPaths, Sha1Test,
                         ::testing::Values(Implementation::Portable, Implementation::Auto),
                         [](const ::testing::TestParamInfo<Implementation>& info) {
                             // The returned text becomes the last part of the test name, as in
                             // BothPaths/Sha1Test.FipsExamplesAndEmptyInput/Portable; gtest
                             // accepts only letters, digits and underscores there.
                             return info.param == Implementation::Portable
                                        ? std::string("Portable")
                                        : std::string("ShaInstructions");
                         });

// The run-time choice agrees with what the kernel reports about this processor.
TEST(Sha1Selection, UsesShaInstructionsExactlyWhenTheProcessorHasThem) {
#ifdef _WIN32
    const char* cpuinfo = "Z:\\proc\\cpuinfo";  // the Linux host, through Wine's Z: drive
#else
    const char* cpuinfo = "/proc/cpuinfo";
#endif
    std::ifstream in(cpuinfo);
    if (!in) {
        GTEST_SKIP() << "no " << cpuinfo << " to compare with";
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    // The space in front and the space or newline behind match the whole flag, in mid-line or at
    // the end of the line.
    const bool listed =
        s.find(" sha_ni ") != std::string::npos || s.find(" sha_ni\n") != std::string::npos;
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
    // Relies on the Auto setting that Sha1Test leaves behind: with Portable forced,
    // UsesShaInstructions would be false on any processor.
    EXPECT_EQ(CMemorySHA1Calc::UsesShaInstructions(), listed);
#else
    EXPECT_FALSE(CMemorySHA1Calc::UsesShaInstructions());
#endif
}

}  // namespace
}  // namespace VX::HashCalc
