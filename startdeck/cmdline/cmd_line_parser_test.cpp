/*
 * Checks the parser against an in-memory environment that serves as input, through its folders and
 * files, and as witness, through the list of paths it was asked about. The shared table covers
 * whole lines with their path and arguments, while the single tests set up what the table can't
 * express, such as other options, absent folders and lengths at the limit. Some tests change the
 * environment between two parses with one parser, which works because the parser holds it by
 * reference and queries the folders anew.
 */
#include "startdeck/cmdline/cmd_line_parser.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "startdeck/cmdline/cmd_line_cases.h"
#include "startdeck/cmdline/fake_cmdline_env.h"

namespace VX::CmdLine {
namespace {

using TestUtil::FakeCmdLineEnv;

// The same set that CRunoptCmdLineParser passes, so the table also shows how that class resolves a
// line.
constexpr uint8_t kAll =
    CLP_CURRENT_DIR | CLP_SYSTEM_SEARCH | CLP_TRY_EXTENSIONS | CLP_KEEP_ARGUMENTS;

// Test texts are ASCII; readable in gtest messages.
std::string Narrow(const char16_t* s) {
    std::string out;
    // Null gives an empty text, so null and empty arguments look alike after this; tests that must
    // tell them apart compare the pointers as well.
    for (; s != nullptr && *s != 0; ++s) {
        out += *s < 0x80 ? char(*s) : '?';
    }
    return out;
}

using TestCases::Expand;

// The folders have no trailing backslash because the table texts write their own after each token.
TestCases::Folders InMemoryFolders() {
    TestCases::Folders f;
    f.root = u"C:";
    f.windows = u"C:\\Windows";
    f.system = u"C:\\Windows\\system32";
    f.programFiles = u"C:\\Program Files";
    f.commonProgramFiles = u"C:\\Program Files\\Common Files";
    f.temp = u"C:\\Temp";
    f.current = u"C:\\Users\\me";
    f.shortProgramFiles = u"C:\\PROGRA~1";
    return f;
}

// The shared machine in memory; the short alias of Program Files answers with the long form.
void AddMachine(FakeCmdLineEnv& env) {
    const TestCases::Folders f = InMemoryFolders();
    for (const TestCases::Entry& e : TestCases::kMachine) {
        if (e.kind == TestCases::Kind::File) {
            env.AddFile(Expand(e.path, f));
        } else {
            env.AddDirectory(Expand(e.path, f));
        }
    }
    // The alias needs its own entry, since the parser probes the short path as written and asks
    // for the long one after that hit, because of the tilde.
    env.AddFile(Expand(u"{~}\\App\\app.exe", f), Expand(u"{R}\\Program Files\\App\\app.exe", f));
    env.systemDirectory = f.system;
    env.windowsDirectory = f.windows;
    env.programFiles = f.programFiles;
    env.commonProgramFiles = f.commonProgramFiles;
    // Given with a trailing backslash, unlike the other folders, so that "%TEMP%\setup.exe" shows
    // that the doubled separator is avoided.
    env.tempDirectory = f.temp + u"\\";
    env.currentDirectory = f.current;
    env.pathVariable = Expand(TestCases::kPathVariable, f);
}

class ParseTable : public ::testing::TestWithParam<TestCases::Case> {};

TEST_P(ParseTable, ResolvesPathAndArguments) {
    const TestCases::Case& c = GetParam();
    const TestCases::Folders f = InMemoryFolders();
    FakeCmdLineEnv env;
    AddMachine(env);
    CCmdLineParser parser(kAll, env);
    const std::u16string line = Expand(c.line, f);
    const std::u16string path = Expand(c.path, f);
    SCOPED_TRACE(Narrow(line.c_str()));
    const bool ok = parser.Parse(line.c_str());
    // An empty expected path stands for a failed parse, so the return value is checked against the
    // same field.
    EXPECT_EQ(ok, !path.empty());
    EXPECT_EQ(Narrow(parser.GetFilePath()), Narrow(path.c_str()));
    EXPECT_EQ(Narrow(parser.GetArguments()), Narrow(c.arguments));
    EXPECT_EQ(parser.GetArguments() == nullptr, c.arguments == nullptr);
}

// Each row becomes a test of its own, so a new row in the table needs no code here.
INSTANTIATE_TEST_SUITE_P(Lines, ParseTable, ::testing::ValuesIn(TestCases::kCases));

TEST(CmdLineParser, NullLineResolvesNothing) {
    FakeCmdLineEnv env;
    CCmdLineParser parser(kAll, env);
    EXPECT_FALSE(parser.Parse(nullptr));
    EXPECT_EQ(Narrow(parser.GetFilePath()), "");
    EXPECT_EQ(parser.GetArguments(), nullptr);
}

TEST(CmdLineParser, ProbesExtensionsInOrderAndNeverForDottedNames) {
    FakeCmdLineEnv env;
    CCmdLineParser parser(kAll, env);
    // No file exists, so the parser has to run through the whole extension list.
    EXPECT_FALSE(parser.Parse(u"C:\\Tools\\none"));
    // The name as written comes first. There is no probe in a system folder, because a failed
    // absolute path is not searched for.
    const std::vector<std::u16string> expected = {u"C:\\Tools\\none", u"C:\\Tools\\none.bat",
                                                  u"C:\\Tools\\none.cmd", u"C:\\Tools\\none.exe",
                                                  u"C:\\Tools\\none.pif"};
    EXPECT_EQ(env.probes, expected);

    // Probes add up over parses, so the list is emptied before the next exact comparison.
    env.probes.clear();
    EXPECT_FALSE(parser.Parse(u"C:\\Tools\\app.old"));
    EXPECT_EQ(env.probes, std::vector<std::u16string>{u"C:\\Tools\\app.old"});
}

TEST(CmdLineParser, EachOptionGatesItsStep) {
    FakeCmdLineEnv env;
    AddMachine(env);
    struct OptionCase {
        uint8_t options;
        const char16_t* line;
        const char16_t* path;
        const char16_t* arguments;
    };
    // Relative names need the option for their step, while an absolute path resolves under
    // whichever options are set. With "C:\dir\a.exe -x" the options decide just whether "-x" is
    // kept.
    const OptionCase cases[] = {
        {0, u"local.exe", u"", nullptr},
        {CLP_CURRENT_DIR, u"local.exe", u"C:\\Users\\me\\local.exe", nullptr},
        {CLP_CURRENT_DIR, u"notepad.exe", u"", nullptr},
        {CLP_SYSTEM_SEARCH, u"local.exe", u"", nullptr},
        {CLP_SYSTEM_SEARCH, u"notepad.exe", u"C:\\Windows\\system32\\notepad.exe", nullptr},
        {CLP_SYSTEM_SEARCH, u"notepad", u"", nullptr},
        {CLP_SYSTEM_SEARCH | CLP_TRY_EXTENSIONS, u"notepad", u"C:\\Windows\\system32\\notepad.exe",
         nullptr},
        // The search refuses names with dot-only components; only the join takes them.
        {CLP_SYSTEM_SEARCH, u".\\notepad.exe", u"", nullptr},
        {CLP_SYSTEM_SEARCH, u"sub\\..\\notepad.exe", u"", nullptr},
        {CLP_SYSTEM_SEARCH, u"C:\\dir\\a.exe -x", u"C:\\dir\\a.exe", nullptr},
        {CLP_KEEP_ARGUMENTS, u"C:\\dir\\a.exe -x", u"C:\\dir\\a.exe", u"-x"},
        {CLP_KEEP_ARGUMENTS, u"C:\\dir\\a.exe   ", u"C:\\dir\\a.exe", nullptr},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(Narrow(c.line) + " options " + std::to_string(c.options));
        CCmdLineParser parser(c.options, env);
        parser.Parse(c.line);
        EXPECT_EQ(Narrow(parser.GetFilePath()), Narrow(c.path));
        EXPECT_EQ(Narrow(parser.GetArguments()), Narrow(c.arguments));
        EXPECT_EQ(parser.GetArguments() == nullptr, c.arguments == nullptr);
    }
}

TEST(CmdLineParser, CurrentDirectoryPrefersItsOwnFileAndStopsAtDriveRoot) {
    FakeCmdLineEnv env;
    AddMachine(env);
    // The system directory holds a rundll32.exe too, so this shows which of the two wins.
    env.AddFile(u"C:\\Users\\me\\rundll32.exe");
    CCmdLineParser parser(kAll, env);
    EXPECT_TRUE(parser.Parse(u"rundll32.exe x"));
    EXPECT_EQ(Narrow(parser.GetFilePath()), "C:\\Users\\me\\rundll32.exe");

    // At the root the join has no backslash left for ".." to cut, and the search refuses a
    // component made of dots. C:\app.exe exists, so a parser that ignored the extra step up would
    // find it.
    env.currentDirectory = u"C:\\";
    env.AddFile(u"C:\\app.exe");
    EXPECT_FALSE(parser.Parse(u"..\\app.exe"));
    EXPECT_EQ(Narrow(parser.GetFilePath()), "");
    EXPECT_TRUE(parser.Parse(u"app.exe"));
    EXPECT_EQ(Narrow(parser.GetFilePath()), "C:\\app.exe");
}

TEST(CmdLineParser, MissingFoldersFailTheirStepOnly) {
    FakeCmdLineEnv env;
    AddMachine(env);
    // Two ways for a folder to be missing: the query fails, or it succeeds with an empty text.
    // Both must stop the placeholder from expanding.
    env.windowsDirectory.reset();
    env.programFiles = u"";
    CCmdLineParser parser(kAll, env);
    EXPECT_FALSE(parser.Parse(u"%windir%\\regedit.exe"));
    EXPECT_FALSE(parser.Parse(u"%ProgramFiles%\\App\\app.exe"));
    EXPECT_FALSE(parser.Parse(u"regedit"));
    // The Windows directory comes before PATH in the search, so this hit shows that its failed
    // query did not end the search.
    EXPECT_TRUE(parser.Parse(u"pathtool"));
    EXPECT_EQ(Narrow(parser.GetFilePath()), "C:\\D\\Tools\\pathtool.exe");
}

TEST(CmdLineParser, NewParseReplacesEarlierResult) {
    FakeCmdLineEnv env;
    AddMachine(env);
    CCmdLineParser parser(kAll, env);
    // Asserted, because without an earlier path and arguments the checks below would prove
    // nothing.
    ASSERT_TRUE(parser.Parse(u"C:\\dir\\a.exe -x"));
    EXPECT_FALSE(parser.Parse(u"C:\\dir\\missing.exe -y"));
    EXPECT_EQ(Narrow(parser.GetFilePath()), "");
    EXPECT_EQ(parser.GetArguments(), nullptr);
}

// Paths of exactly `units` units ending in ".exe".
std::u16string PathOfLength(const std::u16string& head, size_t units) {
    // units must be at least the length of head plus 4, or the unsigned subtraction wraps. For
    // "C:\d\" and 259 it gives 250 letters.
    return head + std::u16string(units - head.size() - 4, u'a') + u".exe";
}

TEST(CmdLineParser, PathLimitAtBoundary) {
    FakeCmdLineEnv env;
    // With its terminator the first path fills the 260-unit buffer exactly, and the second is one
    // unit too long.
    const std::u16string longest = PathOfLength(u"C:\\d\\", 259);
    const std::u16string tooLong = PathOfLength(u"C:\\e\\", 260);
    env.AddFile(longest);
    env.AddFile(tooLong);
    CCmdLineParser parser(kAll, env);
    EXPECT_TRUE(parser.Parse(longest.c_str()));
    EXPECT_EQ(parser.GetFilePath(), longest);
    EXPECT_FALSE(parser.Parse(tooLong.c_str()));
    // The refused path was not probed, so the last probe is still the one for the path that fits.
    EXPECT_TRUE(env.probes.back().size() < 260);

    // An extension is tried only while the name with it still fits.
    const std::u16string stem = longest.substr(0, longest.size() - 4);
    EXPECT_TRUE(parser.Parse(stem.c_str()));
    EXPECT_EQ(parser.GetFilePath(), longest);
    // This stem has 256 units: it is probed itself, but a dot and three letters would bring it to
    // 260, so no extension is tried.
    const std::u16string tooLongStem = tooLong.substr(0, tooLong.size() - 4);
    env.probes.clear();
    EXPECT_FALSE(parser.Parse(tooLongStem.c_str()));
    for (const std::u16string& probe : env.probes) {
        EXPECT_LT(probe.size(), 260u);
    }

    // Current-directory join and search stay within the limit too.
    env.currentDirectory = u"C:\\" + std::u16string(250, u'c');
    env.AddFile(*env.currentDirectory + u"\\x.exe");
    EXPECT_TRUE(parser.Parse(u"x.exe"));
    EXPECT_FALSE(parser.Parse(u"xxxxxxxxx.exe"));
    for (const std::u16string& probe : env.probes) {
        EXPECT_LT(probe.size(), 260u);
    }
}

TEST(CmdLineParser, SearchCandidateLimitAtBoundary) {
    // Directory, backslash and token with the terminator must fit in 259 units: a 258-unit
    // candidate is probed, a 259-unit one never is.
    for (const auto& [dirUnits, tried] : {std::pair<size_t, bool>{252, true}, {253, false}}) {
        FakeCmdLineEnv env;
        // Leaves the system directory as the one folder that can produce the candidate.
        env.windowsDirectory.reset();
        env.systemDirectory = u"C:\\" + std::u16string(dirUnits - 3, u'd');
        const std::u16string candidate = *env.systemDirectory + u"\\t.exe";
        ASSERT_EQ(candidate.size(), dirUnits + 6);
        env.AddFile(candidate);
        CCmdLineParser parser(CLP_SYSTEM_SEARCH, env);
        EXPECT_EQ(parser.Parse(u"t.exe"), tried) << dirUnits;
        // Counting probes tells a candidate that was refused for its length from one that was
        // probed and not found.
        EXPECT_EQ(std::count(env.probes.begin(), env.probes.end(), candidate), tried ? 1 : 0);
    }
}

TEST(CmdLineParser, FoundFileWithoutLongFormGivesNoPath) {
    struct LongFormCase {
        const char16_t* fileWithoutLongForm;
        const char16_t* line;
        const char16_t* path;
        const char16_t* arguments;
    };
    // The tilde in the absolute names is what makes the parser ask for a long form; without it the
    // path would be taken as written. The quoted row has a single candidate, so there is no
    // earlier find to fall back on.
    const LongFormCase cases[] = {
        // Reached only through a relative PATH entry, which the search skips.
        {u"bin\\tool.exe", u"tool -v", u"", nullptr},
        // The system directory holds it: the search ends there, not in the Windows directory.
        {u"C:\\Windows\\system32\\~dup.exe", u"~dup.exe", u"", nullptr},
        // A longer unquoted prefix without a long form leaves the earlier find with its arguments.
        {u"C:\\Pro ~1\\x.exe", u"C:\\Pro ~1\\x.exe -a", u"C:\\Pro.exe", u"~1\\x.exe -a"},
        {u"C:\\A~1\\x.exe", u"\"C:\\A~1\\x.exe\" -a", u"", nullptr},
    };
    for (const LongFormCase& c : cases) {
        SCOPED_TRACE(Narrow(c.line));
        FakeCmdLineEnv env;
        env.pathVariable = u"bin";
        env.AddFile(u"C:\\Windows\\~dup.exe");
        // The earlier find of the row with the blank: "C:\Pro" plus an extension.
        env.AddFile(u"C:\\Pro.exe");
        env.AddFileWithoutLongForm(c.fileWithoutLongForm);
        CCmdLineParser parser(kAll, env);
        EXPECT_EQ(parser.Parse(c.line), c.path[0] != 0);
        EXPECT_EQ(Narrow(parser.GetFilePath()), Narrow(c.path));
        EXPECT_EQ(Narrow(parser.GetArguments()), Narrow(c.arguments));
    }
}

TEST(CmdLineParser, SearchSkipsPathEntriesThatDependOnTheCurrentDirectory) {
    // "C:" is C:'s current directory to the platform, not its root.
    const char16_t* const entries[] = {
        u"sub", u"C:sub", u"\\Users\\me\\sub", u".\\sub", u"sub\\..\\sub", u"C:", u"\\"};
    for (const char16_t* entry : entries) {
        SCOPED_TRACE(Narrow(entry));
        FakeCmdLineEnv env;
        env.AddFile(u"C:\\Users\\me\\sub\\tool.exe");
        env.AddFile(u"C:\\Users\\me\\tool.exe");
        env.AddFile(u"C:\\Bin\\tool.exe");
        // The entry under test stands first, so the parser must pass over it and still go on to
        // C:\Bin.
        env.pathVariable = std::u16string(entry) + u";C:\\Bin";
        // Without CLP_CURRENT_DIR, so that a hit can come from the search alone.
        CCmdLineParser parser(CLP_SYSTEM_SEARCH | CLP_TRY_EXTENSIONS, env);
        EXPECT_TRUE(parser.Parse(u"tool"));
        EXPECT_EQ(Narrow(parser.GetFilePath()), "C:\\Bin\\tool.exe");
    }
    // Full entries of both kinds are searched.
    FakeCmdLineEnv env;
    env.AddFile(u"\\\\srv\\tools\\tool.exe");
    // Becomes "\\srv\tools" when normalised, and is judged in that form.
    env.pathVariable = u"file://srv/tools";
    CCmdLineParser parser(CLP_SYSTEM_SEARCH, env);
    EXPECT_TRUE(parser.Parse(u"tool.exe"));
    EXPECT_EQ(Narrow(parser.GetFilePath()), "\\\\srv\\tools\\tool.exe");
}

TEST(CmdLineParser, HostileLinesStayInBounds) {
    FakeCmdLineEnv env;
    AddMachine(env);
    // One entry too long for the buffer, then a long run of empty ones: the search has to pass
    // over both and end.
    env.pathVariable = std::u16string(5000, u'p') + u";" + std::u16string(5000, u';');
    CCmdLineParser parser(kAll, env);
    // The lines strain different loops. The 3000 backslashes collapse to one, so that line fits
    // and fails for want of a file. In the last line the third ".." fails: the first two cut
    // "C:\Users\me" down to "C:".
    const std::u16string lines[] = {
        u"C:\\" + std::u16string(5000, u'a'),
        u"C:\\" + std::u16string(3000, u' ') + u"x",
        u"\"" + std::u16string(3000, u'"'),
        u"%windir%" + std::u16string(3000, u'\\'),
        u"file://" + std::u16string(3000, u'/'),
        std::u16string(3000, u'.') + u"\\x",
        std::u16string(1000, u'x') + u" " + std::u16string(1000, u'y'),
        u"..\\..\\..\\..\\..\\..\\x",
    };
    for (const std::u16string& line : lines) {
        EXPECT_FALSE(parser.Parse(line.c_str()));
        EXPECT_EQ(Narrow(parser.GetFilePath()), "");
    }
}

TEST(RunoptCmdLineParser, ResolvesOrFallsBackToFirstArgument) {
    FakeCmdLineEnv env;
    AddMachine(env);
    // The first two rows resolve. The others show the fallback, where the expected text is the
    // first argument as given, including the "-x" that an unclosed quote takes in.
    const struct {
        const char16_t* line;
        const char16_t* path;
    } cases[] = {
        {u"notepad /p", u"C:\\Windows\\system32\\notepad.exe"},
        {u"\"C:\\Program Files\\App\\app.exe\" -x", u"C:\\Program Files\\App\\app.exe"},
        {u"\"C:\\Program Files\\App\\app.exe -x", u"C:\\Program Files\\App\\app.exe -x"},
        {u"C:\\gone\\gone.exe -q", u"C:\\gone\\gone.exe"},
        {u"%APPDATA%\\x.exe", u"%APPDATA%\\x.exe"},
    };
    for (const auto& c : cases) {
        CRunoptCmdLineParser parser(env);
        EXPECT_EQ(Narrow(parser.GetPath(c.line).c_str()), Narrow(c.path));
    }
}

}  // namespace
}  // namespace VX::CmdLine
