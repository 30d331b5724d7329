// SHA-1 throughput of CMemorySHA1Calc on a 256 MiB file, read in 64 KiB pieces as the alert
// program's lookup does, against `openssl sha1` on the same file, measured in the same run.
// Each figure is the best of a few runs with the file in the page cache. Native.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vx/hashcalc/memory_sha1_calc.h"

using VX::HashCalc::CMemorySHA1Calc;

namespace {

// 256 × 2^20 = 268,435,456 bytes. MakeFile writes whole 1 MiB chunks, so the file has exactly this
// size only while the value stays a multiple of 1 MiB.
constexpr size_t kFileSize = size_t{256} << 20;
constexpr size_t kReadSize = 65536;
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

// Turns the 20 digest bytes into 40 lower-case digits, the form openssl prints, so that main can
// compare the strings directly. `two` has room for two digits and the terminating null.
std::string Hex(const uint8_t* digest) {
    std::string s;
    char two[3];
    for (int i = 0; i < 20; ++i) {
        std::snprintf(two, sizeof(two), "%02x", digest[i]);
        s += two;
    }
    return s;
}

// Fills the file with pseudo-random words from a fixed seed, so each run of the benchmark hashes
// the same bytes. A short write ends the loop and yields false.
bool MakeFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    std::mt19937_64 rng(42);
    // 131,072 words of 8 bytes make 1 MiB, so the loop below runs 256 times.
    std::vector<uint64_t> chunk(1 << 17);
    bool ok = true;
    for (size_t done = 0; ok && done < kFileSize; done += chunk.size() * 8) {
        for (uint64_t& v : chunk) {
            v = rng();
        }
        ok = std::fwrite(chunk.data(), 8, chunk.size(), f) == chunk.size();
    }
    // fclose stands first so that the file is closed after a failed write too; it also reports
    // buffered data that could not be flushed.
    return std::fclose(f) == 0 && ok;
}

// Seconds to hash the file with our calculator; the digest goes to `hex`.
double HashWithOurs(const std::string& path, std::string& hex) {
    // The time covers opening, reading and hashing, but not the hex formatting after it.
    const auto start = Clock::now();
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return -1;
    }
    std::vector<uint8_t> buffer(kReadSize);
    CMemorySHA1Calc sha1;
    sha1.Init();
    ssize_t got;
    while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
        // The last piece may be shorter than the buffer, so the count read is passed and not the
        // buffer's size.
        sha1.Update(buffer.data(), static_cast<size_t>(got));
    }
    ::close(fd);
    uint8_t digest[20];
    sha1.Final(digest);
    const std::chrono::duration<double> took = Clock::now() - start;
    hex = Hex(digest);
    return took.count();
}

// Seconds for `openssl sha1 -r FILE` as a whole process; its digest goes to `hex`.
double HashWithOpenssl(const std::string& path, std::string& hex) {
    // The quotes keep a path with blanks in one argument; -r puts the digest first on the line.
    const std::string command = "openssl sha1 -r '" + path + "'";
    const auto start = Clock::now();
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
        return -1;
    }
    char line[256] = {};
    const bool read = std::fgets(line, sizeof(line), p) != nullptr;
    // pclose waits for the process to end, so the clock is read after it to count the whole
    // process.
    const int status = ::pclose(p);
    const std::chrono::duration<double> took = Clock::now() - start;
    if (!read || status != 0) {
        return -1;
    }
    hex.assign(line, std::min<size_t>(40, std::string(line).size()));
    return took.count();
}

// Keeps the smallest of kRuns times, since other load can only lengthen a run. One negative time
// fails the whole measurement; `hex` ends up with the last run's digest.
template <typename F>
double Best(F run, std::string& hex) {
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const double s = run(hex);
        if (s < 0) {
            return -1;
        }
        best = std::min(best, s);
    }
    return best;
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::string path = dir + "/vx-sha1-bench-XXXXXX";
    // mkstemp replaces the XXXXXX inside `path` itself, so `path` names the created file from here
    // on.
    int fd = ::mkstemp(path.data());
    if (fd < 0) {
        std::perror("mkstemp");
        return 1;
    }
    ::close(fd);
    if (!MakeFile(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        ::unlink(path.c_str());
        return 1;
    }

    const double mib = static_cast<double>(kFileSize) / (1 << 20);
    std::string ours;
    std::string portable;
    std::string theirs;
    HashWithOurs(path, ours);  // brings the file into the page cache
    const double oursSeconds = Best([&](std::string& h) { return HashWithOurs(path, h); }, ours);
    // The setting is static, so it reaches the calculators that HashWithOurs creates itself.
    CMemorySHA1Calc::SetImplementationForTest(CMemorySHA1Calc::Implementation::Portable);
    const double portableSeconds =
        Best([&](std::string& h) { return HashWithOurs(path, h); }, portable);
    CMemorySHA1Calc::SetImplementationForTest(CMemorySHA1Calc::Implementation::Auto);
    const double opensslSeconds =
        Best([&](std::string& h) { return HashWithOpenssl(path, h); }, theirs);
    ::unlink(path.c_str());

    if (oursSeconds <= 0 || opensslSeconds <= 0) {
        std::fprintf(stderr, "a measurement failed (is openssl installed?)\n");
        return 1;
    }
    if (ours != theirs || portable != theirs) {
        std::fprintf(stderr, "digests differ: ours %s, portable %s, openssl %s\n", ours.c_str(),
                     portable.c_str(), theirs.c_str());
        return 1;
    }
    std::printf("SHA-1 of a %.0f MiB file (digest %s), best of %d runs\n", mib, ours.c_str(),
                kRuns);
    std::printf("  CMemorySHA1Calc (%s): %8.1f MiB/s\n",
                CMemorySHA1Calc::UsesShaInstructions() ? "SHA instructions" : "portable",
                mib / oursSeconds);
    std::printf("  CMemorySHA1Calc (portable):         %8.1f MiB/s\n", mib / portableSeconds);
    std::printf("  openssl sha1 (whole process):       %8.1f MiB/s\n", mib / opensslSeconds);
    // Both hashed the same bytes, so the ratio of rates is the inverse ratio of times: 0.3 s for
    // openssl against 0.2 s for ours gives 1.50.
    std::printf("  ratio ours / openssl: %.2f (goal >= 1.0)\n", opensslSeconds / oursSeconds);
    return 0;
}
