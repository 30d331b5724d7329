// Signature checks of a machine's startup files against the bare calls they stand on. About
// 1,000 distinct files as startup entries name them (copies of the signed fixtures: trusted
// by the test root added to the machine's root store, untrusted, expired; unsigned programs
// and DLL-sized files of a few sizes; a few missing paths), named by 2,000 entries. Baseline:
// open, WinVerifyTrust (as system_trust_calls.cpp calls it) and close on each distinct file,
// sequentially. Measured: SignatureCache::Check through a FileReadGuard on each entry's path
// with a fresh cache, in chunks of 100 files taking turns with the bare calls; medians of the
// rounds. Then the same lookups on the warm cache, and after 10 files were rewritten. With
// --steps, where the checks' time goes, layer by layer. Runs under Wine in the rig's disposable
// prefix (it changes the machine's root store and writes files).
#include <windows.h>

#include <shlobj.h>
#include <softpub.h>
#include <wintrust.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bare_trust.h"
#include "bench/bench_stats.h"
#include "startdeck/fileread/file_read_guard.h"
#include "startdeck/trust/signature_cache.h"
#include "startdeck/trust/signature_check.h"
#include "startdeck/trust/test/signed_fixtures.h"
#include "tests/rig/test_rig.h"
#include "vx/win/scoped_handle.h"

namespace {

using Security::FileRead::FileReadGuard;
using Security::Trust::SignatureCache;
using Security::Trust::SignatureState;
using VX::Bench::Clock;
using VX::Bench::Median;
using VX::Bench::Ms;

constexpr int kDistinct = 1000;
constexpr int kEntries = 2000;
constexpr int kRewritten = 10;

enum class Kind { Trusted, Untrusted, Expired, Unsigned, Missing };

struct File {
    std::wstring path;
    Kind kind;
};

// How the distinct files split: 300 trusted, 100 untrusted, 100 expired, 480 unsigned
// (300 programs as built, 100 of 512 KiB, 50 of 2 MiB, 30 of 4 MiB, named .dll), 20 missing.
Kind KindOf(int n, DWORD* padTo) {
    *padTo = n >= 950 ? 4u << 20 : n >= 900 ? 2u << 20 : n >= 800 ? 512u << 10 : 0;
    if (n < 300)
        return Kind::Trusted;
    if (n < 400)
        return Kind::Untrusted;
    if (n < 500)
        return Kind::Expired;
    if (n < 980)
        return Kind::Unsigned;
    *padTo = 0;
    return Kind::Missing;
}

const wchar_t* FixtureOf(Kind kind) {
    switch (kind) {
        case Kind::Trusted:
            return L"trusted.exe";
        case Kind::Untrusted:
            return L"untrusted.exe";
        case Kind::Expired:
            return L"expired.exe";
        default:
            return L"unsigned.exe";
    }
}

// Appends bytes that do not repeat until the file is `size` long: the overlay of a large DLL.
bool PadTo(const std::wstring& path, DWORD size) {
    VX::Win::UniqueHandle file(
        ::CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER now{};
    if (!file || !::GetFileSizeEx(file.Get(), &now))
        return false;
    std::vector<BYTE> chunk(64 << 10);
    std::uint32_t x = static_cast<std::uint32_t>(path.size()) * 2654435761u;
    for (DWORD done = static_cast<DWORD>(now.QuadPart); done < size;) {
        for (BYTE& b : chunk) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<BYTE>(x >> 24);
        }
        const DWORD piece = std::min<DWORD>(size - done, static_cast<DWORD>(chunk.size()));
        DWORD written = 0;
        if (!::WriteFile(file.Get(), chunk.data(), piece, &written, nullptr) || written != piece)
            return false;
        done += piece;
    }
    return true;
}

// The distinct files in 50 vendor folders, kinds interleaved as on a machine.
std::vector<File> PlaceFiles() {
    const std::wstring root = VX::TestRig::KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Trust Bench";
    ::CreateDirectoryW(root.c_str(), nullptr);
    std::vector<File> files(kDistinct);
    for (int i = 0; i < kDistinct; ++i) {
        const int n = (i * 617) % kDistinct;  // 617 is prime to 1,000: a permutation
        DWORD padTo = 0;
        const Kind kind = KindOf(n, &padTo);
        const std::wstring folder = root + L"\\Vendor " + std::to_wstring(i % 50);
        if (i < 50)
            ::CreateDirectoryW(folder.c_str(), nullptr);
        const std::wstring name =
            (padTo ? L"\\module " : L"\\agent ") + std::to_wstring(i) + (padTo ? L".dll" : L".exe");
        files[i] = {folder + name, kind};
        if (kind == Kind::Missing)
            continue;
        const std::wstring from = Security::Trust::TestSupport::Fixture(FixtureOf(kind));
        if (!::CopyFileW(from.c_str(), files[i].path.c_str(), FALSE) ||
            (padTo && !PadTo(files[i].path, padTo))) {
            std::fprintf(stderr, "could not place %ls\n", files[i].path.c_str());
        }
    }
    return files;
}

// The file entry `e` names: each file is named twice, the second time in another order.
int EntryFile(int e) {
    return e < kDistinct ? e : (e * 389) % kDistinct;
}

std::vector<std::wstring> EntryPaths(const std::vector<File>& files) {
    std::vector<std::wstring> paths;
    for (int e = 0; e < kEntries; ++e) {
        paths.push_back(files[EntryFile(e)].path);
    }
    return paths;
}

// The bare calls: open, verify the file's own signature, close; one distinct file after another.
double BareMs(const std::vector<File>& files, long* signedSeen) {
    const auto start = Clock::now();
    long seen = 0;
    for (const File& f : files) {
        const LONG result = VX::Bench::BareVerify(f.path);
        seen += result != TRUST_E_NOSIGNATURE && result != ERROR_FILE_NOT_FOUND ? 1 : 0;
    }
    *signedSeen = seen;
    return Ms(Clock::now() - start);
}

struct Tally {
    std::map<SignatureState, long> states;
    long wrong = 0;  // answers that do not fit the file's kind
};

SignatureState Expected(Kind kind) {
    switch (kind) {
        case Kind::Trusted:
            return SignatureState::Verified;
        case Kind::Untrusted:
        case Kind::Expired:
            return SignatureState::NotVerified;
        case Kind::Unsigned:
            return SignatureState::Unsigned;
        default:
            return SignatureState::NotChecked;
    }
}

// The checks of every entry through one guard, as a scan worker makes them.
double ChecksMs(SignatureCache& cache, FileReadGuard& guard, const std::vector<std::wstring>& paths,
                const std::map<std::wstring, Kind>& kinds, Tally* tally) {
    const auto start = Clock::now();
    std::vector<SignatureState> states;
    states.reserve(paths.size());
    for (const std::wstring& path : paths) {
        states.push_back(cache.Check(guard, path).state);
    }
    const double ms = Ms(Clock::now() - start);
    if (tally != nullptr) {
        for (size_t i = 0; i < paths.size(); ++i) {
            ++tally->states[states[i]];
            tally->wrong += states[i] != Expected(kinds.at(paths[i])) ? 1 : 0;
        }
    }
    return ms;
}

// A new write time, as a rewrite of the file leaves (`step` apart from earlier rewrites).
bool Rewrite(const std::wstring& path, int step) {
    VX::Win::UniqueHandle file(
        ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart += static_cast<ULONGLONG>(step) * 10000000ull;  // seconds apart
    now = {t.LowPart, t.HighPart};
    return file && ::SetFileTime(file.Get(), nullptr, nullptr, &now) != FALSE;
}

// User and kernel time of this process so far (not the wineserver's), in ms.
double CpuMs() {
    FILETIME created, exited, kernel, user;
    ::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        return static_cast<double>((ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime) / 1e4;
    };
    return ms(kernel) + ms(user);
}

double Ratio(double a, double b) {
    return b > 0 ? a / b : 0;
}

// Where the time of the checks goes: each step adds one layer to the one before, on the
// distinct files, in rotation with the bare calls; medians against the bare calls' median.
void PrintSteps(const std::vector<std::vector<File>>& chunkFiles,
                const std::vector<std::vector<std::wstring>>& chunkEntries, FileReadGuard& guard,
                int rounds) {
    using Security::Trust::CheckOpenedFile;
    const auto calls = Security::Trust::SystemTrustCalls();
    auto opened = [&](const std::vector<File>& files, auto&& work) {
        const auto start = Clock::now();
        for (const File& f : files) {
            VX::Win::UniqueHandle file;
            if (Security::FileRead::OpenDiskFile(f.path, file) == ERROR_SUCCESS) {
                work(f.path, file.Get());
            }
        }
        return Ms(Clock::now() - start);
    };
    const char* names[] = {
        "bare calls",
        "+ the signer's chain read (TrustCalls::VerifyEmbedded)",
        "+ the verdict and the catalog test (CheckOpenedFile)",
        "+ the guard's hand-over (SignatureCheck::Check)",
        "+ stamps and memory (SignatureCache, distinct files)",
        "+ the entries sharing files (SignatureCache, 2,000 entries)",
    };
    constexpr int kSteps = 6;
    std::vector<double> ms[kSteps], cpus[kSteps];
    long unused = 0;
    const std::map<std::wstring, Kind> none;
    for (int round = 0; round < rounds; ++round) {
        double sum[kSteps] = {}, cpu[kSteps] = {};
        SignatureCache distinctCache, entryCache;
        const Security::Trust::SignatureCheck check;
        for (size_t c = 0; c < chunkFiles.size(); ++c) {
            const std::vector<File>& files = chunkFiles[c];
            std::vector<std::wstring> distinct;
            for (const File& f : files) {
                distinct.push_back(f.path);
            }
            for (int k = 0; k < kSteps; ++k) {
                const int step = static_cast<int>((k + c + round) % kSteps);
                const double cpuBefore = CpuMs();
                switch (step) {
                    case 0:
                        sum[step] += BareMs(files, &unused);
                        break;
                    case 1:
                        sum[step] += opened(files, [&](const std::wstring& path, HANDLE file) {
                            calls->VerifyEmbedded(path, file);
                        });
                        break;
                    case 2:
                        sum[step] += opened(files, [&](const std::wstring& path, HANDLE file) {
                            CheckOpenedFile(*calls, path, file);
                        });
                        break;
                    case 3: {
                        const auto start = Clock::now();
                        for (const std::wstring& path : distinct) {
                            check.Check(guard, path);
                        }
                        sum[step] += Ms(Clock::now() - start);
                        break;
                    }
                    case 4:
                        sum[step] += ChecksMs(distinctCache, guard, distinct, none, nullptr);
                        break;
                    default:
                        sum[step] += ChecksMs(entryCache, guard, chunkEntries[c], none, nullptr);
                        break;
                }
                cpu[step] += CpuMs() - cpuBefore;
            }
        }
        for (int step = 0; step < kSteps; ++step) {
            ms[step].push_back(sum[step]);
            cpus[step].push_back(cpu[step]);
        }
    }
    // The hand-over alone: a job that does nothing, once per entry.
    struct Nothing final : Security::FileRead::FileJob {
        void Run() override {}
    };
    std::vector<double> handOver;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        for (int e = 0; e < kEntries; ++e)
            guard.Run(std::make_shared<Nothing>());
        handOver.push_back(Ms(Clock::now() - start));
    }
    const double bare = Median(ms[0]);
    std::printf(
        "  the guard's hand-over of an empty job, %d times: %.1f ms (%.2fx of the bare calls)\n",
        kEntries, Median(handOver), Ratio(Median(handOver), bare));
    for (int step = 0; step < kSteps; ++step) {
        std::printf("  %-62s %8.1f ms  %.2fx   CPU %7.1f ms  %.2fx\n", names[step],
                    Median(ms[step]), Ratio(Median(ms[step]), bare), Median(cpus[step]),
                    Ratio(Median(cpus[step]), Median(cpus[0])));
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (!VX::TestRig::WhyNotInRig().empty()) {
        std::fprintf(stderr, "runs only in the rig's disposable prefix (cmake/wine-run.sh)\n");
        return 2;
    }
    // [rounds] [--steps]: the rounds of each figure (5); --steps also shows where the checks'
    // time goes.
    int rounds = 5;
    bool steps = false;
    for (int i = 1; i < argc; ++i) {
        if (std::wstring(argv[i]) == L"--steps") {
            steps = true;
        } else {
            rounds = std::max(1, _wtoi(argv[i]));
        }
    }
    std::wstring why;
    if (!Security::Trust::TestSupport::TrustTestRoot(why)) {
        std::fprintf(stderr, "the test root could not be trusted: %ls\n", why.c_str());
        return 1;
    }
    const std::vector<File> files = PlaceFiles();
    const std::vector<std::wstring> paths = EntryPaths(files);
    std::map<std::wstring, Kind> kinds;
    for (const File& f : files)
        kinds[f.path] = f.kind;

    std::vector<std::wstring> present;
    for (const File& f : files) {
        if (f.kind != Kind::Missing)
            present.push_back(f.path);
    }

    FileReadGuard guard;
    long signedSeen = 0;
    {
        // Warm-up of both: the first verification of a process and the files' first reads.
        SignatureCache cache;
        BareMs(files, &signedSeen);
        ChecksMs(cache, guard, paths, kinds, nullptr);
    }
    // The first check runs in chunks of 100 distinct files, the bare calls on a chunk's files
    // and the checks of the entries naming them taking turns at going first: on a shared
    // machine, load that comes and goes then falls on both sides alike.
    constexpr int kChunk = 100;
    std::vector<std::vector<File>> chunkFiles(kDistinct / kChunk);
    std::vector<std::vector<std::wstring>> chunkEntries(kDistinct / kChunk);
    for (int i = 0; i < kDistinct; ++i) {
        chunkFiles[i / kChunk].push_back(files[i]);
    }
    for (int e = 0; e < kEntries; ++e) {
        chunkEntries[EntryFile(e) / kChunk].push_back(paths[e]);
    }
    std::vector<double> bare, first, ratios, cpuRatios, rescan, rewritten;
    std::string rounds_;
    Tally tally;
    long recheckedMin = kDistinct, recheckedMax = 0;
    for (int round = 0; round < rounds; ++round) {
        SignatureCache cache;
        double bareMs = 0, firstMs = 0, bareCpu = 0, firstCpu = 0;
        signedSeen = 0;
        for (size_t c = 0; c < chunkFiles.size(); ++c) {
            for (int side = 0; side < 2; ++side) {
                const double cpu = CpuMs();
                if ((side == 0) == ((c + round) % 2 == 0)) {
                    long seen = 0;
                    bareMs += BareMs(chunkFiles[c], &seen);
                    signedSeen += seen;
                    bareCpu += CpuMs() - cpu;
                } else {
                    firstMs += ChecksMs(cache, guard, chunkEntries[c], kinds,
                                        round == 0 ? &tally : nullptr);
                    firstCpu += CpuMs() - cpu;
                }
            }
        }
        bare.push_back(bareMs);
        first.push_back(firstMs);
        ratios.push_back(Ratio(firstMs, bareMs));
        cpuRatios.push_back(Ratio(firstCpu, bareCpu));
        rescan.push_back(ChecksMs(cache, guard, paths, kinds, nullptr));
        // Ten files rewritten: only they are checked again.
        const long before = cache.Checks();
        for (int i = 0; i < kRewritten; ++i) {
            Rewrite(present[(i * 97 + round * 13) % present.size()], round + 1);
        }
        rewritten.push_back(ChecksMs(cache, guard, paths, kinds, nullptr));
        const long again = cache.Checks() - before;
        recheckedMin = std::min(recheckedMin, again);
        recheckedMax = std::max(recheckedMax, again);
        char text[64];
        std::snprintf(text, sizeof(text), " %.0f/%.0f", firstMs, bareMs);
        rounds_ += text;
    }
    const double b = Median(bare), f = Median(first), r = Median(rescan), w = Median(rewritten);
    std::printf("%d distinct files (%ld with a signature), %d entries; %d rounds\n", kDistinct,
                signedSeen, kEntries, rounds);
    std::printf(
        "first check: %ld verified, %ld not verified, %ld unsigned, %ld not checked; %ld "
        "answers unlike the file's kind\n",
        tally.states[SignatureState::Verified], tally.states[SignatureState::NotVerified],
        tally.states[SignatureState::Unsigned], tally.states[SignatureState::NotChecked],
        tally.wrong);
    std::printf(
        "bare WinVerifyTrust on the distinct files: %.1f ms; checks of the entries: %.1f ms"
        " (rounds checks/bare ms:%s)\n",
        b, f, rounds_.c_str());
    std::printf("checks vs bare WinVerifyTrust: %.2fx (goal <= 1.10)\n", Ratio(f, b));
    std::printf("  per round: median %.2fx, best %.2fx; this process's CPU time: median %.2fx\n",
                Median(ratios), *std::min_element(ratios.begin(), ratios.end()), Median(cpuRatios));
    std::printf("rescan: %.1f ms\n", r);
    std::printf("rescan vs first check: %.2fx (goal <= 0.10)\n", Ratio(r, f));
    std::printf(
        "rescan after %d files were rewritten: %.1f ms, %.2fx of the first check; Checks() "
        "grew by %ld..%ld\n",
        kRewritten, w, Ratio(w, f), recheckedMin, recheckedMax);
    if (steps) {
        std::printf("where the checks' time goes (medians of %d rounds):\n", rounds);
        PrintSteps(chunkFiles, chunkEntries, guard, rounds);
    }
    return 0;
}
