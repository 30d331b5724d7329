// Resolves a corpus of 10,000 generated command lines with CRunoptCmdLineParser over the real
// Win32 environment, and compares the time with replaying exactly the environment calls those
// parses made, without the parser: the difference is the parser's own share. As a cross-check
// the parser also runs alone on the recorded answers. Also measures what reading PATH for
// every search costs. Then both ways: the direct calls against a scan's resolution context (a
// new one per 2,000 lines), file-system calls per line and lines per second. Runs under Wine
// in the rig's disposable prefix: it creates its fixture tree there and replaces this
// process's PATH. Exits 1 when a line resolves wrongly, or differently with the context.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "startdeck/cmdline/cmd_line_parser.h"
#include "startdeck/cmdline/scan_resolve_context.h"
#include "startdeck/cmdline/test/resolve_corpus.h"
#include "startdeck/cmdline/win32_cmdline_env.h"
#include "vx/win/scoped_handle.h"
#include "vx/win/u16.h"
#include "bench/bench_stats.h"

namespace {

using VX::CmdLine::CRunoptCmdLineParser;
using VX::CmdLine::CScanResolveContext;
using VX::CmdLine::CWin32CmdLineEnv;
using VX::CmdLine::ICmdLineEnv;
using VX::CmdLine::kResultUnits;
using VX::Win::ToU16;
using VX::Win::ToWide;

using VX::Bench::Clock;
using VX::Bench::Median;
using VX::Bench::Ms;

using namespace VX::CmdLine::TestCorpus;

// For printf output: each UTF-16 unit outside ASCII becomes one question mark, so a surrogate pair
// prints as two.
std::string Narrow(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) {
        out += c < 0x80 ? char(c) : '?';
    }
    return out;
}

// ---- Recording -------------------------------------------------------------------------

enum class Kind : uint8_t {
    // The kind selects the call Replay makes, and PlaybackEnv compares it to notice a parser that
    // asks in another order. A new query needs an entry here, an override in both environments and
    // a case in Replay.
    FileAttributes,
    LongPathName,
    SystemDirectory,
    WindowsDirectory,
    ProgramFiles,
    CommonProgramFiles,
    TempDirectory,
    CurrentDirectory,
    PathVariable,
    FirstArgument,
};

struct Call {
    Kind kind;
    // Buffer size the parser offered, in UTF-16 units; 0 for queries without a buffer. Replay
    // passes it on with a buffer of kResultUnits, so it must not exceed that.
    size_t cap;
    std::u16string argument;  // path or command line; empty for the folder queries
    bool ok;                  // the call succeeded / its optional held a value
    // Also 0 when the query failed, so ok has to be looked at first.
    uint32_t attributes;
    std::u16string answer;  // text the call gave
};

// Forwards every query to the real environment and appends it, with its answer, to a log.
class RecordingEnv final : public ICmdLineEnv {
public:
    // Keeps references only: the inner environment and the log must outlive this object.
    RecordingEnv(ICmdLineEnv& inner, std::vector<Call>& log) : m_inner(inner), m_log(log) {}

    std::optional<uint32_t> QueryFileAttributes(const char16_t* path) override {
        const auto a = m_inner.QueryFileAttributes(path);
        m_log.push_back({Kind::FileAttributes, 0, path, a.has_value(), a.value_or(0), {}});
        return a;
    }
    bool QueryLongPathName(const char16_t* path, char16_t* buf, size_t cap) override {
        const bool ok = m_inner.QueryLongPathName(path, buf, cap);
        // The buffer is read only after success; a failed query is logged with empty text.
        m_log.push_back({Kind::LongPathName, cap, path, ok, 0, ok ? buf : u""});
        return ok;
    }
    bool QuerySystemDirectory(char16_t* buf, size_t cap) override {
        // The inner query fills buf while the arguments are evaluated. Only the pointer is passed
        // along, and Text reads the characters in its body, so they are there whatever the
        // evaluation order.
        return Text(Kind::SystemDirectory, cap, m_inner.QuerySystemDirectory(buf, cap), buf);
    }
    bool QueryWindowsDirectory(char16_t* buf, size_t cap) override {
        return Text(Kind::WindowsDirectory, cap, m_inner.QueryWindowsDirectory(buf, cap), buf);
    }
    bool QueryProgramFilesDirectory(char16_t* buf, size_t cap) override {
        return Text(Kind::ProgramFiles, cap, m_inner.QueryProgramFilesDirectory(buf, cap), buf);
    }
    bool QueryCommonProgramFilesDirectory(char16_t* buf, size_t cap) override {
        return Text(Kind::CommonProgramFiles, cap,
                    m_inner.QueryCommonProgramFilesDirectory(buf, cap), buf);
    }
    bool QueryTempDirectory(char16_t* buf, size_t cap) override {
        return Text(Kind::TempDirectory, cap, m_inner.QueryTempDirectory(buf, cap), buf);
    }
    bool QueryCurrentDirectory(char16_t* buf, size_t cap) override {
        return Text(Kind::CurrentDirectory, cap, m_inner.QueryCurrentDirectory(buf, cap), buf);
    }
    std::optional<std::u16string> QueryPathVariable() override {
        auto v = m_inner.QueryPathVariable();
        // The flag keeps a missing PATH apart from an empty one; both are logged with empty text.
        m_log.push_back({Kind::PathVariable, 0, {}, v.has_value(), 0, v.value_or(u"")});
        return v;
    }
    std::optional<std::u16string> QueryFirstArgument(const char16_t* commandLine) override {
        auto v = m_inner.QueryFirstArgument(commandLine);
        m_log.push_back({Kind::FirstArgument, 0, commandLine, v.has_value(), 0, v.value_or(u"")});
        return v;
    }

private:
    bool Text(Kind kind, size_t cap, bool ok, const char16_t* buf) {
        m_log.push_back({kind, cap, {}, ok, 0, ok ? buf : u""});
        return ok;
    }

    ICmdLineEnv& m_inner;
    std::vector<Call>& m_log;
};

// Gives the recorded answers back without any system call: the parser alone.
class PlaybackEnv final : public ICmdLineEnv {
public:
    explicit PlaybackEnv(const std::vector<Call>& log) : m_log(log) {}
    // Moves to a line's first recorded call, taken from Recorded::start. Needed before each parse,
    // since lines may be played in part or repeatedly.
    void Seek(size_t next) { m_next = next; }
    // Stays set once a query did not fit the log; Seek does not clear it, so one check after many
    // parses is enough.
    bool Diverged() const { return m_diverged; }

    std::optional<uint32_t> QueryFileAttributes(const char16_t*) override {
        const Call* c = Next(Kind::FileAttributes);
        if (c == nullptr || !c->ok) {
            return std::nullopt;
        }
        return c->attributes;
    }
    bool QueryLongPathName(const char16_t*, char16_t* buf, size_t cap) override {
        return Text(Kind::LongPathName, buf, cap);
    }
    bool QuerySystemDirectory(char16_t* buf, size_t cap) override {
        return Text(Kind::SystemDirectory, buf, cap);
    }
    bool QueryWindowsDirectory(char16_t* buf, size_t cap) override {
        return Text(Kind::WindowsDirectory, buf, cap);
    }
    bool QueryProgramFilesDirectory(char16_t* buf, size_t cap) override {
        return Text(Kind::ProgramFiles, buf, cap);
    }
    bool QueryCommonProgramFilesDirectory(char16_t* buf, size_t cap) override {
        return Text(Kind::CommonProgramFiles, buf, cap);
    }
    bool QueryTempDirectory(char16_t* buf, size_t cap) override {
        return Text(Kind::TempDirectory, buf, cap);
    }
    bool QueryCurrentDirectory(char16_t* buf, size_t cap) override {
        return Text(Kind::CurrentDirectory, buf, cap);
    }
    std::optional<std::u16string> QueryPathVariable() override {
        return Optional(Kind::PathVariable);
    }
    std::optional<std::u16string> QueryFirstArgument(const char16_t*) override {
        return Optional(Kind::FirstArgument);
    }

private:
    // Hands out the next record if its kind is the one asked for. Otherwise the position stays,
    // the flag is set and the caller reports failure to the parser. The comparison covers the kind
    // and the end of the log, not the arguments.
    const Call* Next(Kind kind) {
        if (m_next >= m_log.size() || m_log[m_next].kind != kind) {
            m_diverged = true;
            return nullptr;
        }
        return &m_log[m_next++];
    }
    bool Text(Kind kind, char16_t* buf, size_t cap) {
        const Call* c = Next(kind);
        // The terminator needs a unit too: with a cap of 260 an answer of 259 units fits and one
        // of 260 fails. The record is used up either way.
        if (c == nullptr || !c->ok || c->answer.size() >= cap) {
            return false;
        }
        // One unit more than size() copies the terminating zero along.
        std::copy(c->answer.c_str(), c->answer.c_str() + c->answer.size() + 1, buf);
        return true;
    }
    std::optional<std::u16string> Optional(Kind kind) {
        const Call* c = Next(kind);
        if (c == nullptr || !c->ok) {
            return std::nullopt;
        }
        return c->answer;
    }

    const std::vector<Call>& m_log;
    size_t m_next = 0;
    bool m_diverged = false;
};

// Makes one recorded call on env; returns something that depends on the answer.
size_t Replay(ICmdLineEnv& env, const Call& call) {
    // Takes the text answers, which are then dropped; the returned flag, attributes or length is
    // what callers add to their sink.
    char16_t buf[kResultUnits];
    switch (call.kind) {
        case Kind::FileAttributes:
            return env.QueryFileAttributes(call.argument.c_str()).value_or(0);
        case Kind::LongPathName:
            return env.QueryLongPathName(call.argument.c_str(), buf, call.cap);
        case Kind::SystemDirectory:
            return env.QuerySystemDirectory(buf, call.cap);
        case Kind::WindowsDirectory:
            return env.QueryWindowsDirectory(buf, call.cap);
        case Kind::ProgramFiles:
            return env.QueryProgramFilesDirectory(buf, call.cap);
        case Kind::CommonProgramFiles:
            return env.QueryCommonProgramFilesDirectory(buf, call.cap);
        case Kind::TempDirectory:
            return env.QueryTempDirectory(buf, call.cap);
        case Kind::CurrentDirectory:
            return env.QueryCurrentDirectory(buf, call.cap);
        case Kind::PathVariable:
            return env.QueryPathVariable().value_or(u"").size();
        case Kind::FirstArgument:
            return env.QueryFirstArgument(call.argument.c_str()).value_or(u"").size();
    }
    return 0;
}

// ---- Fixture and corpus ------------------------------------------------------------------
// ---- Measurement ---------------------------------------------------------------------------

struct Recorded {
    std::vector<Call> calls;
    // Line i owns the calls from start[i] up to, not including, start[i + 1]. Starts of 0, 3, 3, 7
    // mean three lines with 3, 0 and 4 calls. The extra last entry lets the last line be handled
    // like the others.
    std::vector<size_t> start;  // first call of each line; start[lines] = calls.size()
};

// Returns the path's length so that the caller can add it to its sink. Building the parser falls
// within the callers' timing.
size_t ParseOne(ICmdLineEnv& env, const Line& line) {
    CRunoptCmdLineParser parser(env);  // a fresh one per line, as the scan does
    return parser.GetPath(line.text.c_str()).size();
}

// The scan resolves with one context per scan; a scan of a machine has about this many
// command lines.
constexpr size_t kScanLines = 2000;

// One round's totals in milliseconds. Each sample is added to its side's total and to that side's
// entry for the line's category.
struct Split {
    double parse = 0;
    double replay = 0;
    double context = 0;
    double catParse[kCategories] = {};
    double catReplay[kCategories] = {};
    double catContext[kCategories] = {};
};

// Parses each line on the real env, replays its recorded calls and parses it with a scan's
// context (a new one every kScanLines lines), rotating which goes first in blocks of lines,
// so that load changing over the run hits all sides alike.
Split MeasureRound(ICmdLineEnv& env, const std::vector<Line>& corpus, const Recorded& rec,
                   int round, size_t& sink) {
    constexpr size_t kBlock = 50;
    static_assert(kScanLines % kBlock == 0);
    enum Side { kParse, kReplay, kContext };
    Split s;
    std::unique_ptr<CScanResolveContext> context;
    for (size_t b = 0; b < corpus.size(); b += kBlock) {
        const size_t e = std::min(corpus.size(), b + kBlock);
        // True for the first block, so context is set before it is used. Building the new context
        // and freeing the old one happen outside the timed spans.
        if (b % kScanLines == 0) {
            context = std::make_unique<CScanResolveContext>();
        }
        // In round 0, block 0 runs parse, replay, context; block 1 runs replay, context, parse.
        // Adding the round number shifts this, so a given block starts with another side in the
        // next round.
        const size_t first = (b / kBlock + static_cast<size_t>(round)) % 3;
        for (size_t n = 0; n < 3; ++n) {
            const Side side = static_cast<Side>((first + n) % 3);
            for (size_t i = b; i < e; ++i) {
                // The clock is read around each single line, since neighbouring lines in a block
                // may belong to different categories. Its own cost falls on the three sides alike,
                // once per line.
                const auto t0 = Clock::now();
                if (side == kParse) {
                    sink += ParseOne(env, corpus[i]);
                } else if (side == kContext) {
                    sink += ParseOne(*context, corpus[i]);
                } else {
                    // A line without recorded calls has an empty range here and costs next to
                    // nothing.
                    for (size_t k = rec.start[i]; k < rec.start[i + 1]; ++k) {
                        sink += Replay(env, rec.calls[k]);
                    }
                }
                const double ms = Ms(Clock::now() - t0);
                const int c = corpus[i].category;
                switch (side) {
                    case kParse:
                        s.parse += ms;
                        s.catParse[c] += ms;
                        break;
                    case kReplay:
                        s.replay += ms;
                        s.catReplay[c] += ms;
                        break;
                    case kContext:
                        s.context += ms;
                        s.catContext[c] += ms;
                        break;
                }
            }
        }
    }
    return s;
}

// File-system calls of the context per line (a line that lists a folder pays for it), and
// the lines whose path differs from the direct parse's.
struct ContextCalls {
    std::vector<long> perLine;
    std::vector<long> listings;
    // Counts all differing lines, though only the first five are printed.
    int differing = 0;
};

// An untimed pass of its own. It changes contexts at the same lines as MeasureRound, so the calls
// counted here belong to the same division into scans as the times measured there.
ContextCalls CountContextCalls(const std::vector<Line>& corpus,
                               const std::vector<std::u16string>& directPaths) {
    ContextCalls out;
    std::unique_ptr<CScanResolveContext> context;
    for (size_t i = 0; i < corpus.size(); ++i) {
        if (i % kScanLines == 0) {
            context = std::make_unique<CScanResolveContext>();
        }
        // Held by value: the context's counters run on over its lines, and a line's share is the
        // difference. Totals of 40 before and 42 after give 2 calls.
        const CScanResolveContext::Calls before = context->GetCalls();
        CRunoptCmdLineParser parser(*context);
        const std::u16string got = parser.GetPath(corpus[i].text.c_str());
        const CScanResolveContext::Calls& after = context->GetCalls();
        out.perLine.push_back(after.Total() - before.Total());
        out.listings.push_back(after.listings - before.listings);
        // The counter is raised only when the paths differ, and it goes on rising after the
        // printing has stopped.
        if (got != directPaths[i] && ++out.differing <= 5) {
            std::printf("differs: [%s] -> [%s] with the context, [%s] direct\n",
                        Narrow(ToWide(corpus[i].text)).c_str(), Narrow(ToWide(got)).c_str(),
                        Narrow(ToWide(directPaths[i])).c_str());
        }
    }
    return out;
}

// The lines are indexes into perLine, so one function serves the whole corpus and a single
// category.
long Sum(const std::vector<long>& perLine, const std::vector<size_t>& lines) {
    long n = 0;
    for (size_t i : lines) {
        n += perLine[i];
    }
    return n;
}

// The parser alone over the recorded answers.
double PlaybackMs(PlaybackEnv& env, const std::vector<Line>& corpus, const Recorded& rec,
                  const std::vector<size_t>& lines, size_t& sink) {
    // One pair of clock readings spans all the lines, so the figure holds the Seek calls but no
    // clock reading per line.
    const auto t0 = Clock::now();
    for (size_t i : lines) {
        // The lines of a category need not be neighbours in the corpus, so the log position is set
        // for each one. This also brings playback back into step after a line that diverged.
        env.Seek(rec.start[i]);
        sink += ParseOne(env, corpus[i]);
    }
    return Ms(Clock::now() - t0);
}

// Repeats one kind of call from the whole log, whatever line it came from. The time includes
// stepping over the records of other kinds.
double ReplayKindMs(ICmdLineEnv& env, const Recorded& rec, Kind kind, size_t& sink) {
    const auto t0 = Clock::now();
    for (const Call& call : rec.calls) {
        if (call.kind == kind) {
            sink += Replay(env, call);
        }
    }
    return Ms(Clock::now() - t0);
}

size_t Count(const Recorded& rec, const std::vector<size_t>& lines, Kind kind) {
    size_t n = 0;
    for (size_t i : lines) {
        for (size_t k = rec.start[i]; k < rec.start[i + 1]; ++k) {
            n += rec.calls[k].kind == kind ? 1 : 0;
        }
    }
    return n;
}

// The phases build on each other: the recording gives the call log and the direct paths, the
// context pass compares against those paths, and playback and the timed rounds use the log. After
// a failed fixture or a diverged playback it returns 1 without any report, as the figures would
// mean nothing.
int Run(int rounds) {
    Fixture f;
    if (!MakeFixture(f)) {
        std::printf("fixture not created: error %lu\n", ::GetLastError());
        return 1;
    }
    const std::vector<Line> corpus = MakeCorpus(f);
    CWin32CmdLineEnv real;
    ICmdLineEnv& env = real;

    // One recorded pass; it also checks that the lines resolve where they should.
    Recorded rec;
    int mismatches = 0;
    std::vector<std::u16string> directPaths;
    {
        RecordingEnv recording(env, rec.calls);
        for (const Line& line : corpus) {
            // Noted before the parse, so that it is the index of the line's first call, or of the
            // next line's if this one makes none.
            rec.start.push_back(rec.calls.size());
            CRunoptCmdLineParser parser(recording);
            const std::u16string got = parser.GetPath(line.text.c_str());
            directPaths.push_back(got);
            // An empty expectation marks a line whose result is not checked. Wrong results are all
            // counted, but at most five are printed.
            if (!line.expected.empty() && got != line.expected && ++mismatches <= 5) {
                std::printf("unexpected: [%s] -> [%s], wanted [%s]\n",
                            Narrow(ToWide(line.text)).c_str(), Narrow(ToWide(got)).c_str(),
                            Narrow(ToWide(line.expected)).c_str());
            }
        }
        // Closes the last line's range; without it start[i + 1] would read past the end for that
        // line.
        rec.start.push_back(rec.calls.size());
    }

    // Index lists for Sum, Count and PlaybackMs: one with all the lines, and one per category,
    // each line standing in exactly one of these.
    std::vector<size_t> all(corpus.size());
    std::vector<size_t> byCategory[kCategories];
    for (size_t i = 0; i < corpus.size(); ++i) {
        all[i] = i;
        byCategory[corpus[i].category].push_back(i);
    }

    const ContextCalls contextCalls = CountContextCalls(corpus, directPaths);

    // Gathers something from each timed call. It is printed at the end, so the compiler cannot
    // drop the measured work as unused.
    size_t sink = 0;
    PlaybackEnv playback(rec.calls);
    std::vector<double> alone;
    std::vector<double> catAlone[kCategories];
    // At least seven rounds, even if fewer were asked for: 5 gives 7, 20 gives 20.
    for (int r = 0; r < std::max(rounds, 7); ++r) {
        alone.push_back(PlaybackMs(playback, corpus, rec, all, sink));
        for (int c = 0; c < kCategories; ++c) {
            // Separate passes over each category's lines, not a split of the pass above, so these
            // times need not add up to it.
            catAlone[c].push_back(PlaybackMs(playback, corpus, rec, byCategory[c], sink));
        }
    }
    // If the parser asked for something else than on the recorded run, it took another path
    // through its code and the times just taken are of different work.
    if (playback.Diverged()) {
        std::printf("the parser asked differently on playback\n");
        return 1;
    }

    std::vector<double> parse, replay, share, pathReads, withContext;
    std::vector<double> catParse[kCategories], catReplay[kCategories], catContext[kCategories];
    for (int r = 0; r < rounds; ++r) {
        const Split s = MeasureRound(env, corpus, rec, r, sink);
        parse.push_back(s.parse);
        replay.push_back(s.replay);
        withContext.push_back(s.context);
        // The share is formed within a round, where both sides saw the same load, and the median
        // is taken over these shares. It can therefore differ slightly from the share worked out
        // from the two printed medians. A parse of 100 ms with a replay of 92 ms gives 0.08.
        share.push_back((s.parse - s.replay) / s.parse);
        for (int c = 0; c < kCategories; ++c) {
            catParse[c].push_back(s.catParse[c]);
            catReplay[c].push_back(s.catReplay[c]);
            catContext[c].push_back(s.catContext[c]);
        }
        // Runs after the round, so it adds nothing to the three sides' times.
        pathReads.push_back(ReplayKindMs(env, rec, Kind::PathVariable, sink));
    }

    const double lines = static_cast<double>(corpus.size());
    const double parseMs = Median(parse);
    const double aloneMs = Median(alone);
    const size_t probes = Count(rec, all, Kind::FileAttributes);
    const size_t pathCalls = Count(rec, all, Kind::PathVariable);
    const double shareByReplay = Median(share);

    std::printf("lines: %zu (checked results: %d wrong), rounds: %d, medians\n", corpus.size(),
                mismatches, rounds);
    std::printf("env calls %zu: per line %.2f file probes, %.3f long-name reads, %.3f PATH reads\n",
                rec.calls.size(), double(probes) / lines,
                double(Count(rec, all, Kind::LongPathName)) / lines, double(pathCalls) / lines);
    // Times are in milliseconds, hence the factor: 10,000 lines in 500 ms are 20,000 lines per
    // second.
    std::printf("parse on the real env:             %9.1f ms  %8.0f lines/s\n", parseMs,
                lines / parseMs * 1000.0);
    std::printf("replay of its env calls alone:     %9.1f ms\n", Median(replay));
    std::printf("parser share (parse-replay)/parse: %9.1f %%   goal <= 10 %%: %s\n",
                shareByReplay * 100.0, shareByReplay <= 0.10 ? "met" : "NOT met");
    std::printf("parser alone on recorded answers:  %9.2f ms = %.2f %% of parse\n", aloneMs,
                aloneMs / parseMs * 100.0);
    std::printf("PATH reads alone (%zu calls):      %9.2f ms = %.2f %% of parse\n", pathCalls,
                Median(pathReads), Median(pathReads) / parseMs * 100.0);

    // Only attribute probes and long-name reads count as file-system calls here; folder, PATH and
    // argument queries are left out.
    const double directCalls = double(probes + Count(rec, all, Kind::LongPathName)) / lines;
    const double contextCallsPerLine = double(Sum(contextCalls.perLine, all)) / lines;
    const double contextMs = Median(withContext);
    std::printf("\nboth ways, a scan context per %zu lines (one scan's worth):\n", kScanLines);
    std::printf("  direct calls:  %6.2f file-system calls per line  %8.0f lines/s\n", directCalls,
                lines / parseMs * 1000.0);
    std::printf(
        "  scan context:  %6.2f file-system calls per line  %8.0f lines/s  (%.3f folder "
        "listings per line)\n",
        contextCallsPerLine, lines / contextMs * 1000.0,
        double(Sum(contextCalls.listings, all)) / lines);
    // The factor compares whole-corpus medians: 500 ms direct and 125 ms with the context print as
    // 4.0x.
    std::printf(
        "  calls per line goal <= 3: %s; %.1fx the lines per second; %d lines resolve "
        "differently\n",
        contextCallsPerLine <= 3 ? "met" : "NOT met", parseMs / contextMs, contextCalls.differing);

    std::printf("\n%-19s %6s %8s %11s %11s %7s %10s %9s %8s\n", "per line", "lines", "probes",
                "parse us", "replay us", "share", "alone us", "ctx calls", "ctx us");
    for (int c = 0; c < kCategories; ++c) {
        const double n = static_cast<double>(byCategory[c].size());
        // A category without lines would divide by zero below.
        if (n == 0) {
            continue;
        }
        const double p = Median(catParse[c]);
        const double q = Median(catReplay[c]);
        // Category medians are milliseconds for all its lines together; times 1000 and divided by
        // n they become microseconds per line, so 30 ms over 1,500 lines show as 20.0.
        std::printf("%-19s %6zu %8.2f %11.1f %11.1f %6.1f%% %10.2f %9.2f %8.1f\n",
                    kCategoryNames[c], byCategory[c].size(),
                    double(Count(rec, byCategory[c], Kind::FileAttributes)) / n, p * 1000.0 / n,
                    q * 1000.0 / n, (p - q) / p * 100.0, Median(catAlone[c]) * 1000.0 / n,
                    double(Sum(contextCalls.perLine, byCategory[c])) / n,
                    Median(catContext[c]) * 1000.0 / n);
    }
    std::printf("(checksum %zu)\n", sink % 1000);
    // The exit code rests on correct paths alone; a missed speed or call goal is printed but does
    // not fail the run.
    return mismatches == 0 && contextCalls.differing == 0 ? 0 : 1;
}

}  // namespace

// Optional argument: rounds of the real-env measurement (default 5).
int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, so such an argument, like 0 or a negative count,
    // falls back to 5 below.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    return Run(rounds > 0 ? rounds : 5);
}
