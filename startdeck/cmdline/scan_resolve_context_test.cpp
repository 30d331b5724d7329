// The scan's resolution context on real files: every line of the benchmark's corpus resolves
// as with the direct calls; names are matched as the file system matches them; a new context
// sees changes; folders it cannot list go to the file system.
#include "startdeck/cmdline/scan_resolve_context.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "startdeck/cmdline/cmd_line_parser.h"
#include "startdeck/cmdline/test/narrow.h"
#include "startdeck/cmdline/test/resolve_corpus.h"
#include "startdeck/cmdline/win32_cmdline_env.h"
#include "vx/win/scoped_handle.h"
#include "vx/win/u16.h"

namespace VX::CmdLine {
namespace {

using Win::ToU16;
using Win::ToWide;

constexpr uint8_t kAll =
    CLP_CURRENT_DIR | CLP_SYSTEM_SEARCH | CLP_TRY_EXTENSIONS | CLP_KEEP_ARGUMENTS;

using Testing::Narrow;

bool MakeFile(const std::wstring& path) {
    return TestCorpus::CreateFixtureFile(path);
}

bool MakeFolder(const std::wstring& path) {
    return TestCorpus::CreateFolders(path);
}

std::optional<uint32_t> Direct(const std::wstring& path) {
    CWin32CmdLineEnv env;
    return env.QueryFileAttributes(ToU16(path).c_str());
}

std::optional<uint32_t> Through(CScanResolveContext& context, const std::wstring& path) {
    return context.QueryFileAttributes(ToU16(path).c_str());
}

// Every field a parse gives, and the scan's path with its fallback.
struct Resolved {
    bool parsed = false;
    std::string path;
    std::string arguments;
    std::string scanPath;
};

Resolved Resolve(ICmdLineEnv& env, const std::u16string& line) {
    CCmdLineParser parser(kAll, env);
    Resolved r;
    r.parsed = parser.Parse(line.c_str());
    // Read after a failed parse too, so what a failure leaves in the parser is compared as well.
    r.path = Narrow(parser.GetFilePath());
    r.arguments = Narrow(parser.GetArguments());
    // GetPath gives the parse's path when there is one, else the line's first argument.
    r.scanPath = r.parsed ? r.path : Narrow(CRunoptCmdLineParser(env).GetPath(line.c_str()));
    return r;
}

TEST(ScanResolveContext, EveryCorpusLineResolvesAsWithTheDirectCalls) {
    TestCorpus::Fixture fixture;
    ASSERT_TRUE(TestCorpus::MakeFixture(fixture)) << ::GetLastError();
    const std::vector<TestCorpus::Line> corpus = TestCorpus::MakeCorpus(fixture);
    CWin32CmdLineEnv direct;
    // One context serves the whole corpus, so later lines are answered from folders that earlier
    // lines listed; a new one per line would test no reuse between lines.
    CScanResolveContext context;
    int differences = 0;
    int resolved = 0;
    for (const TestCorpus::Line& line : corpus) {
        const Resolved want = Resolve(direct, line.text);
        const Resolved got = Resolve(context, line.text);
        resolved += want.parsed ? 1 : 0;
        if (got.parsed != want.parsed || got.path != want.path || got.arguments != want.arguments ||
            got.scanPath != want.scanPath) {
            if (++differences <= 10) {
                ADD_FAILURE() << Narrow(line.text) << "\n  direct:  " << want.parsed << " ["
                              << want.path << "] [" << want.arguments << "] [" << want.scanPath
                              << "]\n  context: " << got.parsed << " [" << got.path << "] ["
                              << got.arguments << "] [" << got.scanPath << "]";
            }
        }
    }
    EXPECT_EQ(differences, 0);
    // The corpus is mostly lines that resolve, so the comparison is not between failures.
    EXPECT_GT(resolved, 8000);
    // Far fewer file-system calls than lines.
    EXPECT_LT(context.GetCalls().Total(), long(corpus.size()) / 4);
}

class NameMatching : public ::testing::Test {
protected:
    static constexpr const wchar_t* kFolder = L"C:\\vxctx\\name folder";

    static void SetUpTestSuite() {
        s_ready = MakeFile(Path(L"App.exe")) && MakeFolder(Path(L"Dir.exe")) &&
                  MakeFile(Path(L"long file name.exe")) && MakeFile(Path(L"Mixed.Case.TXT")) &&
                  MakeFile(Path(L"dots..x"));
        wchar_t shortName[MAX_PATH] = {};
        const DWORD n =
            ::GetShortPathNameW(Path(L"long file name.exe").c_str(), shortName, MAX_PATH);
        // GetShortPathNameW returns 0 on failure and the needed size when the buffer is too small;
        // in both cases s_shortName stays empty and SetUp fails.
        if (n != 0 && n < MAX_PATH) {
            s_shortName = shortName;
        }
    }
    void SetUp() override {
        ASSERT_TRUE(s_ready);
        // Where the volume creates no 8.3 names, the call gives back the long name without '~'.
        // The test then stops here, since the short-name rows would have nothing to check.
        ASSERT_NE(s_shortName.find(L'~'), std::wstring::npos);
        ASSERT_NE(ShortFolder().find(L'~'), std::wstring::npos);
    }
    // The folder by its 8.3 name.
    static std::wstring ShortFolder() {
        wchar_t shortName[MAX_PATH] = {};
        const DWORD n = ::GetShortPathNameW(kFolder, shortName, MAX_PATH);
        return n != 0 && n < MAX_PATH ? shortName : L"";
    }
    static std::wstring Path(const std::wstring& name) {
        return std::wstring(kFolder) + L"\\" + name;
    }

    static bool s_ready;
    static std::wstring s_shortName;
};
bool NameMatching::s_ready = false;
std::wstring NameMatching::s_shortName;

TEST_F(NameMatching, AnswersAsTheFileSystemDoes) {
    enum Expect { Missing, File, Directory, AsDirect };
    // Memory means that no attribute probe was sent; the row may still have caused a listing.
    enum Cost { Memory, Probe };
    // The rows follow the split at the last backslash. "Com1 .log" has the stem "Com1 ", which
    // without its blank is a device, so it is probed. "..." loses all its dots and leaves no name,
    // so it is probed too. "x:y\..\App.exe" is answered from memory, since the colon test looks at
    // the last part alone. "C:vxctx" has no backslash after the colon and so is not a full drive
    // path.
    const struct {
        std::wstring path;
        Expect expect;
        Cost cost;
    } cases[] = {
        {Path(L"App.exe"), File, Memory},
        {Path(L"app.EXE"), File, Memory},
        {L"c:\\VXCTX\\Name FOLDER\\APP.exe", File, Memory},
        {Path(L"mixed.case.txt"), File, Memory},
        {Path(L"dots..x"), File, Memory},
        {Path(L"dots.x"), Missing, Memory},
        {Path(L"dir.exe"), Directory, Memory},
        // Trailing dots and blanks of the name are ignored; leading ones are not.
        {Path(L"App.exe."), File, Memory},
        {Path(L"App.exe  "), File, Memory},
        {Path(L"app.exe . . "), File, Memory},
        {Path(L" App.exe"), Missing, Memory},
        {Path(L"App.ex"), Missing, Memory},
        {Path(L"App"), Missing, Memory},
        {Path(L"nothere.exe"), Missing, Memory},
        // Inside a folder that does not exist, or that is a file; the folder as written.
        {Path(L"gone\\x.exe"), Missing, Memory},
        {Path(L"App.exe\\x"), Missing, Memory},
        {Path(L"App.exe \\x"), Missing, Memory},
        {L"C:\\vxctx\\gone\\..\\name folder\\App.exe", File, Memory},
        {L"C:\\vxctx\\name folder.\\App.exe", AsDirect, Memory},
        {L"C:\\vxctx\\NAME folder\\x:y\\..\\App.exe", AsDirect, Memory},
        // What a listing cannot answer goes to the file system.
        {std::wstring(kFolder) + L"\\" + s_shortName.substr(s_shortName.rfind(L'\\') + 1), File,
         Probe},
        {s_shortName, File, Probe},
        {ShortFolder() + L"\\App.exe", File, Memory},
        {Path(L"App.*"), Missing, Memory},
        {Path(L"App\"x\" <y>|"), Missing, Memory},
        {Path(L"App.exe:stream"), Missing, Probe},
        {Path(L"nul"), AsDirect, Probe},
        {Path(L"Com1 .log"), AsDirect, Probe},
        {Path(L"..."), AsDirect, Probe},
        {L"\\\\?\\" + Path(L"App.exe"), File, Probe},
        {L"C:\\vxctx\\name folder\\\\App.exe", File, Memory},
        {L"C:vxctx\\name folder\\App.exe", AsDirect, Probe},
    };
    // Shared by the rows, so the first row to name a folder pays for its listing. The
    // "c:\VXCTX\Name FOLDER" row adds none, because the folder map ignores letter case.
    CScanResolveContext context;
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(ToU16(c.path)));
        const long probesBefore = context.GetCalls().probes;
        const std::optional<uint32_t> got = Through(context, c.path);
        const std::optional<uint32_t> want = Direct(c.path);
        ASSERT_EQ(got.has_value(), want.has_value());
        if (want) {
            EXPECT_EQ(*got, *want);
        }
        if (c.expect != AsDirect) {
            // Sorts the direct answer into one of the three outcomes, which checks that the disk
            // holds what the row assumes; the context's own answer was compared above.
            EXPECT_EQ(!want ? Missing : (*want & kAttrDirectory) ? Directory : File, c.expect);
        }
        // The drive-type read made by the first lookup is counted under drives and does not show
        // here.
        EXPECT_EQ(context.GetCalls().probes - probesBefore, c.cost == Probe ? 1 : 0);
    }
    // Each folder as written listed once: the folder, gone, App.exe, "App.exe ", the three
    // other spellings, its short form and the one ending in a backslash.
    EXPECT_EQ(context.GetCalls().listings, 9);
}

// A scan's context keeps what it listed; the next scan's context lists again.
TEST(ScanResolveContext, ANewContextSeesFilesCreatedAndDeletedSinceTheLast) {
    const std::wstring folder = L"C:\\vxctx\\fresh";
    const std::wstring added = folder + L"\\later\\added.exe";
    const std::wstring removed = folder + L"\\removed.exe";
    // The folder outlives a run, so the starting state is set again: removed.exe exists and later
    // does not. The two deletions go unchecked because on a first run there is nothing to delete.
    ASSERT_TRUE(MakeFile(removed));
    ::DeleteFileW(added.c_str());
    ::RemoveDirectoryW((folder + L"\\later").c_str());

    CScanResolveContext first;
    EXPECT_FALSE(Through(first, added).has_value());
    EXPECT_TRUE(Through(first, removed).has_value());
    ASSERT_TRUE(MakeFile(added));
    ASSERT_TRUE(::DeleteFileW(removed.c_str()));
    // Both answers are out of date by now, and that is the rule under test: within one context a
    // folder is not listed again, even one remembered as Absent.
    EXPECT_FALSE(Through(first, added).has_value());
    EXPECT_TRUE(Through(first, removed).has_value());
    // Two listings, of later and of fresh, make up the total; the four lookups sent no probe. The
    // drive-type read is taken off.
    EXPECT_EQ(first.GetCalls().Total() - first.GetCalls().drives, 2);

    CScanResolveContext second;
    EXPECT_TRUE(Through(second, added).has_value());
    EXPECT_FALSE(Through(second, removed).has_value());
}

TEST(ScanResolveContext, AFolderOverTheBoundGoesToTheFileSystem) {
    const std::wstring folder = L"C:\\vxctx\\bound";
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(MakeFile(folder + L"\\f" + std::to_wstring(i) + L".exe"));
    }
    // The folder holds five files, and "." and ".." are not counted. A bound of 5 fits them, so
    // all three lookups come from memory. A bound of 4 is passed at the fifth name, so all three
    // go to the file system.
    for (const size_t bound : {4u, 5u}) {
        SCOPED_TRACE(bound);
        CScanResolveContext context(bound);
        EXPECT_TRUE(Through(context, folder + L"\\F0.exe").has_value());
        EXPECT_TRUE(Through(context, folder + L"\\f4.exe.").has_value());
        EXPECT_FALSE(Through(context, folder + L"\\f5.exe").has_value());
        // One listing for either bound: an Unlisted result is kept as well, so the folder is not
        // tried again for each name.
        EXPECT_EQ(context.GetCalls().listings, 1);
        EXPECT_EQ(context.GetCalls().probes, bound < 5 ? 3 : 0);
    }
}

TEST(ScanResolveContext, FolderValuesAndPathAreThoseOfTheDirectCalls) {
    CWin32CmdLineEnv direct;
    CScanResolveContext context;
    using Query = bool (ICmdLineEnv::*)(char16_t*, size_t);
    for (const Query query :
         {&ICmdLineEnv::QuerySystemDirectory, &ICmdLineEnv::QueryWindowsDirectory,
          &ICmdLineEnv::QueryProgramFilesDirectory, &ICmdLineEnv::QueryCommonProgramFilesDirectory,
          &ICmdLineEnv::QueryTempDirectory, &ICmdLineEnv::QueryCurrentDirectory}) {
        char16_t want[kPathUnits] = {};
        ASSERT_TRUE((direct.*query)(want, kPathUnits));
        const size_t length = std::u16string(want).size();
        // Ample room, an exact fit and one unit short: for "C:\Windows", 10 units, a buffer of 11
        // succeeds and one of 10 fails. The first pass fills the remembered text, so the later
        // ones check the copy from memory; the current directory is read each time instead.
        for (const size_t cap : {size_t(kPathUnits), length + 1, length}) {
            SCOPED_TRACE(Narrow(want) + " in " + std::to_string(cap));
            std::vector<char16_t> got(cap, u'#');
            const bool ok = (context.*query)(got.data(), cap);
            EXPECT_EQ(ok, cap > length);
            if (ok) {
                EXPECT_EQ(Narrow(got.data()), Narrow(want));
            }
        }
    }
    // Optionals are compared, so an unset PATH has to come back as unset, not as an empty string.
    EXPECT_EQ(context.QueryPathVariable(), direct.QueryPathVariable());
}

}  // namespace
}  // namespace VX::CmdLine
