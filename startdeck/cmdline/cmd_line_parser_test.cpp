#include "startdeck/cmdline/cmd_line_parser.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "startdeck/cmdline/fake_cmdline_env.h"

namespace VX::CmdLine {
namespace {

using TestUtil::FakeCmdLineEnv;

constexpr uint8_t kAll =
    CLP_CURRENT_DIR | CLP_SYSTEM_SEARCH | CLP_TRY_EXTENSIONS | CLP_KEEP_ARGUMENTS;

// Test texts are ASCII; readable in gtest messages.
std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s != nullptr && *s != 0; ++s) {
        out += *s < 0x80 ? char(*s) : '?';
    }
    return out;
}

// A small machine: Windows in C:\Windows, current directory C:\Users\me.
void AddMachine(FakeCmdLineEnv& env) {
    env.AddFile(u"C:\\Program Files\\App\\app.exe");
    env.AddFile(u"C:\\PROGRA~1\\App\\app.exe", u"C:\\Program Files\\App\\app.exe");
    env.AddFile(u"C:\\Program.exe");
    env.AddFile(u"C:\\Program Files\\Common Files\\Shared\\s.exe");
    env.AddFile(u"C:\\Windows\\regedit.exe");
    env.AddFile(u"C:\\Windows\\system32\\svchost.exe");
    env.AddFile(u"C:\\Windows\\system32\\rundll32.exe");
    env.AddFile(u"C:\\Windows\\system32\\notepad.exe");
    env.AddFile(u"C:\\Windows\\system32\\x.exe");
    env.AddFile(u"C:\\Temp\\setup.exe");
    env.AddFile(u"C:\\dir\\a.exe");
    env.AddFile(u"\\\\server\\share\\a.exe");
    env.AddFile(u"C:\\Tools\\app.cmd");
    env.AddFile(u"C:\\Tools\\app.exe");
    env.AddFile(u"C:\\Tools\\app.old.exe");
    env.AddDirectory(u"C:\\Tools\\Thing");
    env.AddDirectory(u"C:\\Tools\\pack.exe");
    env.AddFile(u"C:\\Users\\app.exe");
    env.AddFile(u"C:\\Users\\me\\local.exe");
    env.AddFile(u"C:\\Users\\me\\sub\\tool.exe");
    env.AddFile(u"C:\\Bin\\binonly.exe");
    env.AddFile(u"D:\\Tools\\pathtool.exe");
    env.pathVariable = u" ;;C:\\Bin;; D:/Tools//;";
}

struct Case {
    const char16_t* line;
    const char16_t* path;       // empty: nothing resolves
    const char16_t* arguments;  // null: none kept
};

class ParseTable : public ::testing::TestWithParam<Case> {};

TEST_P(ParseTable, ResolvesPathAndArguments) {
    const Case& c = GetParam();
    FakeCmdLineEnv env;
    AddMachine(env);
    CCmdLineParser parser(kAll, env);
    const bool ok = parser.Parse(c.line);
    EXPECT_EQ(ok, c.path[0] != 0);
    EXPECT_EQ(Narrow(parser.GetFilePath()), Narrow(c.path));
    EXPECT_EQ(Narrow(parser.GetArguments()), Narrow(c.arguments));
    EXPECT_EQ(parser.GetArguments() == nullptr, c.arguments == nullptr);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Lines, ParseTable, ::testing::Values(
    // Quotes, one or several, around an absolute path.
    Case{u"\"C:\\Program Files\\App\\app.exe\" -x", u"C:\\Program Files\\App\\app.exe", u"-x"},
    Case{u"  \"\"\"C:\\Program Files\\App\\app.exe\"\"  -x y", u"C:\\Program Files\\App\\app.exe", u"-x y"},
    Case{u"\"C:\\Program Files\\App\\app.exe\"", u"C:\\Program Files\\App\\app.exe", nullptr},
    // Unquoted: the longest existing prefix wins; a shorter one is used when it is the only one.
    Case{u"C:\\Program Files\\App\\app.exe /s", u"C:\\Program Files\\App\\app.exe", u"/s"},
    Case{u"C:\\Program Files\\Gone\\gone.exe -q", u"C:\\Program.exe", u"Files\\Gone\\gone.exe -q"},
    Case{u"C:\\Program Files\\App\\app\t\t-x", u"C:\\Program Files\\App\\app.exe", u"-x"},
    // Placeholders, in any case; folders with and without a trailing backslash.
    Case{u"%SystemRoot%\\system32\\svchost.exe -k netsvcs", u"C:\\Windows\\system32\\svchost.exe", u"-k netsvcs"},
    Case{u"%SYSTEMROOT%\\System32\\svchost.exe", u"C:\\Windows\\System32\\svchost.exe", nullptr},
    Case{u"%windir%\\regedit.exe", u"C:\\Windows\\regedit.exe", nullptr},
    Case{u"\"%ProgramFiles%\\App\\app.exe\" /a", u"C:\\Program Files\\App\\app.exe", u"/a"},
    Case{u"%commonprogramfiles%\\Shared\\s", u"C:\\Program Files\\Common Files\\Shared\\s.exe", nullptr},
    Case{u"%TEMP%\\setup.exe", u"C:\\Temp\\setup.exe", nullptr},
    Case{u"%tmp%\\setup.exe", u"C:\\Temp\\setup.exe", nullptr},
    Case{u"%APPDATA%\\x.exe", u"", nullptr},
    Case{u"%windir", u"", nullptr},
    // Prefixes that are dropped or turned into a UNC path.
    Case{u"\\??\\C:\\Windows\\system32\\x.exe", u"C:\\Windows\\system32\\x.exe", nullptr},
    Case{u"file://C:/dir/a.exe arg", u"C:\\dir\\a.exe", u"arg"},
    Case{u"FILE://C:/dir//a.exe", u"C:\\dir\\a.exe", nullptr},
    Case{u"file://server/share/a.exe", u"\\\\server\\share\\a.exe", nullptr},
    Case{u"\\\\server\\\\share//a.exe", u"\\\\server\\share\\a.exe", nullptr},
    Case{u"C:\\\\dir//a.exe", u"C:\\dir\\a.exe", nullptr},
    // System prefixes.
    Case{u"system32\\svchost.exe -k x", u"C:\\Windows\\system32\\svchost.exe", u"-k x"},
    Case{u"SystemRoot\\System32\\svchost.exe", u"C:\\Windows\\System32\\svchost.exe", nullptr},
    // Current directory joins.
    Case{u"..\\app.exe", u"C:\\Users\\app.exe", nullptr},
    Case{u"local /x", u"C:\\Users\\me\\local.exe", u"/x"},
    Case{u".\\local.exe", u"C:\\Users\\me\\local.exe", nullptr},
    Case{u"sub\\..\\local.exe", u"C:\\Users\\me\\local.exe", nullptr},
    Case{u"\"sub\\tool.exe\" -v", u"C:\\Users\\me\\sub\\tool.exe", u"-v"},
    Case{u"sub\\", u"", nullptr},
    // Search in the system directory, the Windows directory and PATH.
    Case{u"rundll32.exe shell32.dll,Control_RunDLL", u"C:\\Windows\\system32\\rundll32.exe", u"shell32.dll,Control_RunDLL"},
    Case{u"notepad", u"C:\\Windows\\system32\\notepad.exe", nullptr},
    Case{u"\"notepad.exe\"   /p", u"C:\\Windows\\system32\\notepad.exe", u"/p"},
    Case{u"regedit", u"C:\\Windows\\regedit.exe", nullptr},
    Case{u"binonly", u"C:\\Bin\\binonly.exe", nullptr},
    Case{u"pathtool -a", u"D:\\Tools\\pathtool.exe", u"-a"},
    Case{u"nowhere.exe", u"", nullptr},
    // Extensions: a dotted name is never extended; cmd comes before exe.
    Case{u"C:\\Tools\\app -q", u"C:\\Tools\\app.cmd", u"-q"},
    Case{u"C:\\Tools\\app.old", u"", nullptr},
    // A directory never counts as the file.
    Case{u"C:\\Tools\\Thing", u"", nullptr},
    Case{u"C:\\Tools\\pack.exe", u"", nullptr},
    // Written form kept; short names given back long.
    Case{u"c:/PROGRAM FILES/APP/APP.EXE", u"c:\\PROGRAM FILES\\APP\\APP.EXE", nullptr},
    Case{u"C:\\PROGRA~1\\App\\app.exe", u"C:\\Program Files\\App\\app.exe", nullptr},
    // Nothing to resolve, or malformed.
    Case{u"\"C:\\Program Files\\App\\app.exe -x", u"", nullptr},
    Case{u"", u"", nullptr},
    Case{u" \t  ", u"", nullptr},
    Case{u"\"\"\"", u"", nullptr},
    Case{u"%", u"", nullptr},
    Case{u"C:", u"", nullptr},
    Case{u"\\\\", u"", nullptr},
    Case{u"file://", u"", nullptr},
    Case{u"\\??\\", u"", nullptr},
    Case{u"\\", u"", nullptr}));
// clang-format on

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
    EXPECT_FALSE(parser.Parse(u"C:\\Tools\\none"));
    const std::vector<std::u16string> expected = {u"C:\\Tools\\none", u"C:\\Tools\\none.bat",
                                                  u"C:\\Tools\\none.cmd", u"C:\\Tools\\none.exe",
                                                  u"C:\\Tools\\none.pif"};
    EXPECT_EQ(env.probes, expected);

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
    env.AddFile(u"C:\\Users\\me\\rundll32.exe");
    CCmdLineParser parser(kAll, env);
    EXPECT_TRUE(parser.Parse(u"rundll32.exe x"));
    EXPECT_EQ(Narrow(parser.GetFilePath()), "C:\\Users\\me\\rundll32.exe");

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
    env.windowsDirectory.reset();
    env.programFiles = u"";
    CCmdLineParser parser(kAll, env);
    EXPECT_FALSE(parser.Parse(u"%windir%\\regedit.exe"));
    EXPECT_FALSE(parser.Parse(u"%ProgramFiles%\\App\\app.exe"));
    EXPECT_FALSE(parser.Parse(u"regedit"));
    EXPECT_TRUE(parser.Parse(u"pathtool"));
    EXPECT_EQ(Narrow(parser.GetFilePath()), "D:\\Tools\\pathtool.exe");
}

TEST(CmdLineParser, NewParseReplacesEarlierResult) {
    FakeCmdLineEnv env;
    AddMachine(env);
    CCmdLineParser parser(kAll, env);
    ASSERT_TRUE(parser.Parse(u"C:\\dir\\a.exe -x"));
    EXPECT_FALSE(parser.Parse(u"C:\\dir\\missing.exe -y"));
    EXPECT_EQ(Narrow(parser.GetFilePath()), "");
    EXPECT_EQ(parser.GetArguments(), nullptr);
}

// Paths of exactly `units` units ending in ".exe".
std::u16string PathOfLength(const std::u16string& head, size_t units) {
    return head + std::u16string(units - head.size() - 4, u'a') + u".exe";
}

TEST(CmdLineParser, PathLimitAtBoundary) {
    FakeCmdLineEnv env;
    const std::u16string longest = PathOfLength(u"C:\\d\\", 259);
    const std::u16string tooLong = PathOfLength(u"C:\\e\\", 260);
    env.AddFile(longest);
    env.AddFile(tooLong);
    CCmdLineParser parser(kAll, env);
    EXPECT_TRUE(parser.Parse(longest.c_str()));
    EXPECT_EQ(parser.GetFilePath(), longest);
    EXPECT_FALSE(parser.Parse(tooLong.c_str()));
    EXPECT_TRUE(env.probes.back().size() < 260);

    // An extension is tried only while the name with it still fits.
    const std::u16string stem = longest.substr(0, longest.size() - 4);
    EXPECT_TRUE(parser.Parse(stem.c_str()));
    EXPECT_EQ(parser.GetFilePath(), longest);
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
    // Directory, backslash and token must fit in 259 units with the terminator.
    for (const auto& [dirUnits, found] : {std::pair<size_t, bool>{252, true}, {253, false}}) {
        FakeCmdLineEnv env;
        env.systemDirectory = u"C:\\" + std::u16string(dirUnits - 3, u'd');
        env.AddFile(*env.systemDirectory + u"\\t.exe");
        CCmdLineParser parser(CLP_SYSTEM_SEARCH, env);
        EXPECT_EQ(parser.Parse(u"t.exe"), found) << dirUnits;
    }
}

TEST(CmdLineParser, HostileLinesStayInBounds) {
    FakeCmdLineEnv env;
    AddMachine(env);
    env.pathVariable = std::u16string(5000, u'p') + u";" + std::u16string(5000, u';');
    CCmdLineParser parser(kAll, env);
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
