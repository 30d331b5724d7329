#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "startdeck/cmdline/cmd_line_cases.h"
#include "startdeck/cmdline/cmd_line_parser.h"
#include "startdeck/cmdline/scan_resolve_context.h"
#include "startdeck/cmdline/test/narrow.h"
#include "startdeck/cmdline/win32_cmdline_env.h"
#include "vx/win/scoped_handle.h"
#include "vx/win/u16.h"

namespace VX::CmdLine {
namespace {

using TestCases::Expand;
using Win::ToU16;
using Win::ToWide;

constexpr uint8_t kAll =
    CLP_CURRENT_DIR | CLP_SYSTEM_SEARCH | CLP_TRY_EXTENSIONS | CLP_KEEP_ARGUMENTS;

using Testing::Narrow;

std::u16string WithoutTrailingBackslash(std::u16string s) {
    if (!s.empty() && s.back() == u'\\') {
        s.pop_back();
    }
    return s;
}

// Reads a text through a call that fills a MAX_PATH buffer.
std::u16string Read(const std::function<bool(wchar_t*, DWORD)>& call) {
    wchar_t buf[MAX_PATH] = {};
    if (!call(buf, MAX_PATH)) {
        return {};
    }
    return ToU16(buf);
}

// Creates every missing folder of an absolute drive path.
bool CreateFolders(const std::wstring& path) {
    const int rc = ::SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    return rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS;
}

// Keeps a file the prefix already has (Wine's own svchost.exe and the like).
bool CreateEmptyFile(const std::wstring& path) {
    if (!CreateFolders(path.substr(0, path.rfind(L'\\')))) {
        return false;
    }
    Win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.IsValid() || ::GetLastError() == ERROR_FILE_EXISTS;
}

// UNC paths \\server\share\... reach the prefix's dosdevices\unc folder; the test creates
// the share there through the Z: drive.
std::wstring UncBacking(const std::wstring& uncPath) {
    wchar_t prefix[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
    if (n == 0 || n >= MAX_PATH || prefix[0] != L'/') {
        return {};
    }
    std::wstring backing = std::wstring(L"Z:") + prefix + L"/dosdevices/unc/" + uncPath.substr(2);
    for (wchar_t& c : backing) {
        c = c == L'/' ? L'\\' : c;
    }
    return backing;
}

// The shared machine made of real files in this test's throw-away prefix: folder values
// are the prefix's own, other paths live under C:\vxfix.
class RealMachine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestCases::Folders& f = s_folders;
        f.root = u"C:\\vxfix";
        f.windows =
            Read([](wchar_t* b, DWORD n) { return ::GetSystemWindowsDirectoryW(b, n) < n; });
        f.system = Read([](wchar_t* b, DWORD n) { return ::GetSystemDirectoryW(b, n) < n; });
        f.programFiles = Read([](wchar_t* b, DWORD) {
            return ::SHGetSpecialFolderPathW(nullptr, b, CSIDL_PROGRAM_FILES, FALSE) != FALSE;
        });
        f.commonProgramFiles = Read([](wchar_t* b, DWORD) {
            return ::SHGetSpecialFolderPathW(nullptr, b, CSIDL_PROGRAM_FILES_COMMON, FALSE) !=
                   FALSE;
        });
        f.temp = WithoutTrailingBackslash(
            Read([](wchar_t* b, DWORD n) { return ::GetTempPathW(n, b) < n; }));
        f.current = Expand(u"{R}\\Users\\me", f);

        s_setupErrors.clear();
        for (const TestCases::Entry& e : TestCases::kMachine) {
            std::wstring path = ToWide(Expand(e.path, f));
            if (path.rfind(L"\\\\", 0) == 0) {
                path = UncBacking(path);
            }
            const bool ok =
                e.kind == TestCases::Kind::File ? CreateEmptyFile(path) : CreateFolders(path);
            if (path.empty() || !ok) {
                s_setupErrors += Narrow(e.path) + " ";
            }
        }
        // Wine gives folders hashed short names (C:\vxfix\PROGR~XY), not ~1.
        const std::wstring longProgramFiles = ToWide(Expand(u"{R}\\Program Files", f));
        f.shortProgramFiles = Read([&](wchar_t* b, DWORD n) {
            const DWORD got = ::GetShortPathNameW(longProgramFiles.c_str(), b, n);
            return got != 0 && got < n;
        });
        if (!::SetCurrentDirectoryW(ToWide(f.current).c_str())) {
            s_setupErrors += "current directory ";
        }
        if (!::SetEnvironmentVariableW(L"PATH",
                                       ToWide(Expand(TestCases::kPathVariable, f)).c_str())) {
            s_setupErrors += "PATH ";
        }
    }

    void SetUp() override {
        ASSERT_EQ(s_setupErrors, "");
        for (const std::u16string* folder :
             {&s_folders.windows, &s_folders.system, &s_folders.programFiles,
              &s_folders.commonProgramFiles, &s_folders.temp}) {
            ASSERT_FALSE(folder->empty());
        }
        ASSERT_NE(s_folders.shortProgramFiles.find(u'~'), std::u16string::npos)
            << Narrow(s_folders.shortProgramFiles);
    }

    static TestCases::Folders s_folders;
    static std::string s_setupErrors;
};

TestCases::Folders RealMachine::s_folders;
std::string RealMachine::s_setupErrors;

class RealParseTable : public RealMachine, public ::testing::WithParamInterface<TestCases::Case> {};

TEST_P(RealParseTable, ResolvesPathAndArguments) {
    const TestCases::Case& c = GetParam();
    const std::u16string line = Expand(c.line, s_folders);
    const std::u16string path = Expand(c.path, s_folders);
    SCOPED_TRACE(Narrow(line));
    CWin32CmdLineEnv env;
    CCmdLineParser parser(kAll, env);
    const bool ok = parser.Parse(line.c_str());
    EXPECT_EQ(ok, !path.empty());
    EXPECT_EQ(Narrow(parser.GetFilePath()), Narrow(path));
    EXPECT_EQ(Narrow(parser.GetArguments()), Narrow(c.arguments));
    EXPECT_EQ(parser.GetArguments() == nullptr, c.arguments == nullptr);
}

INSTANTIATE_TEST_SUITE_P(Lines, RealParseTable, ::testing::ValuesIn(TestCases::kCases));

// One scan's context over the whole table, in order and again in reverse, so that later lines
// are answered from listings that earlier ones made: every field as with the direct calls.
TEST_F(RealMachine, AScanContextResolvesEveryCaseAsTheDirectCalls) {
    CWin32CmdLineEnv direct;
    CScanResolveContext context;
    std::vector<TestCases::Case> order(std::begin(TestCases::kCases), std::end(TestCases::kCases));
    order.insert(order.end(), order.rbegin(), order.rend());
    for (const TestCases::Case& c : order) {
        const std::u16string line = Expand(c.line, s_folders);
        SCOPED_TRACE(Narrow(line));
        CCmdLineParser want(kAll, direct);
        CCmdLineParser got(kAll, context);
        EXPECT_EQ(got.Parse(line.c_str()), want.Parse(line.c_str()));
        EXPECT_EQ(Narrow(got.GetFilePath()), Narrow(want.GetFilePath()));
        EXPECT_EQ(Narrow(got.GetArguments()), Narrow(want.GetArguments()));
        EXPECT_EQ(got.GetArguments() == nullptr, want.GetArguments() == nullptr);
        EXPECT_EQ(Narrow(CRunoptCmdLineParser(context).GetPath(line.c_str())),
                  Narrow(CRunoptCmdLineParser(direct).GetPath(line.c_str())));
    }
    EXPECT_GT(context.GetCalls().listings, 0);
}

TEST(Win32CmdLineEnv, EmptyLineFallsBackToTheRunningProgram) {
    wchar_t self[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_TRUE(n != 0 && n < MAX_PATH);
    CWin32CmdLineEnv env;
    for (const char16_t* line : {u"", static_cast<const char16_t*>(nullptr)}) {
        CRunoptCmdLineParser parser(env);
        EXPECT_EQ(Narrow(parser.GetPath(line)), Narrow(ToU16(self)));
    }
    // The splitter's first argument, quotes removed, when nothing resolves.
    CRunoptCmdLineParser parser(env);
    EXPECT_EQ(Narrow(parser.GetPath(u"\"C:\\no such\\x.exe\" -a")), "C:\\no such\\x.exe");
}

TEST(Win32CmdLineEnv, TextThatDoesNotFitIsAFailure) {
    CWin32CmdLineEnv env;
    wchar_t self[MAX_PATH] = {};
    ASSERT_NE(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const std::u16string selfPath = ToU16(self);
    using Query = std::function<bool(char16_t*, size_t)>;
    const struct {
        const char* name;
        Query query;
    } queries[] = {
        {"long path",
         [&](char16_t* b, size_t n) { return env.QueryLongPathName(selfPath.c_str(), b, n); }},
        {"system", [&](char16_t* b, size_t n) { return env.QuerySystemDirectory(b, n); }},
        {"windows", [&](char16_t* b, size_t n) { return env.QueryWindowsDirectory(b, n); }},
        {"program files",
         [&](char16_t* b, size_t n) { return env.QueryProgramFilesDirectory(b, n); }},
        {"common files",
         [&](char16_t* b, size_t n) { return env.QueryCommonProgramFilesDirectory(b, n); }},
        {"temp", [&](char16_t* b, size_t n) { return env.QueryTempDirectory(b, n); }},
        {"current", [&](char16_t* b, size_t n) { return env.QueryCurrentDirectory(b, n); }},
    };
    for (const auto& q : queries) {
        SCOPED_TRACE(q.name);
        char16_t full[kPathUnits] = {};
        ASSERT_TRUE(q.query(full, kPathUnits));
        const std::u16string value(full);
        ASSERT_FALSE(value.empty());
        std::vector<char16_t> exact(value.size() + 1, u'#');
        EXPECT_TRUE(q.query(exact.data(), exact.size()));
        EXPECT_EQ(Narrow(exact.data()), Narrow(value));
        std::vector<char16_t> tooSmall(value.size(), u'#');
        EXPECT_FALSE(q.query(tooSmall.data(), tooSmall.size()));
    }
}

TEST(Win32CmdLineEnv, AttributeReadRestoresTheErrorMode) {
    CWin32CmdLineEnv env;
    const UINT before = ::SetErrorMode(SEM_NOGPFAULTERRORBOX);
    const auto windows = env.QueryFileAttributes(u"C:\\windows");
    const auto missing = env.QueryFileAttributes(u"C:\\no\\such\\file.exe");
    const UINT after = ::SetErrorMode(before);
    EXPECT_EQ(after, UINT(SEM_NOGPFAULTERRORBOX));
    ASSERT_TRUE(windows.has_value());
    EXPECT_NE(*windows & kAttrDirectory, 0u);
    EXPECT_FALSE(missing.has_value());
}

TEST(Win32CmdLineEnv, PathVariableAsSetInTheProcess) {
    wchar_t saved[4096] = {};
    const DWORD savedLength = ::GetEnvironmentVariableW(L"PATH", saved, 4096);
    const std::u16string longValue = std::u16string(5000, u'p') + u";C:\\x";
    const struct {
        const char16_t* value;  // null: variable removed
        std::optional<std::u16string> expected;
    } cases[] = {
        {u"C:\\a; D:\\b", u"C:\\a; D:\\b"},
        {longValue.c_str(), longValue},
        {nullptr, std::nullopt},
    };
    CWin32CmdLineEnv env;
    for (const auto& c : cases) {
        ASSERT_TRUE(::SetEnvironmentVariableW(
            L"PATH", c.value ? reinterpret_cast<const wchar_t*>(c.value) : nullptr));
        const auto got = env.QueryPathVariable();
        EXPECT_EQ(got.has_value(), c.expected.has_value());
        EXPECT_EQ(Narrow(got.value_or(u"")), Narrow(c.expected.value_or(u"")));
    }
    ::SetEnvironmentVariableW(L"PATH", savedLength != 0 && savedLength < 4096 ? saved : nullptr);
}

}  // namespace
}  // namespace VX::CmdLine
