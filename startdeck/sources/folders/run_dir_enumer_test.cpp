#include "startdeck/sources/folders/run_dir_enumer.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <tuple>
#include <vector>

#include "startdeck/scan/startup_item.h"
#include "startdeck/sources/folders/resolve_shortcut.h"
#include "startdeck/sources/folders/startup_fixture.h"

namespace {

using Listed = std::tuple<std::int32_t, std::wstring, std::wstring, std::wstring>;

Listed Of(const RunDirEntry& e) {
    return {e.location, e.path, e.target, e.arguments};
}

class RunDirEnumerTest : public StartupFolderTest {};

TEST_F(RunDirEnumerTest, ListsShortcutsThenProgramsUserFolderFirst) {
    const std::wstring u = userStartup_, c = commonStartup_;
    const std::wstring tool = SystemFolderCache::Instance().WindowsFolder() + L"\\regedit.exe";
    MakeShortcut(Join(u, L"a.lnk"), notepad_, L"/a \"b c\"");
    MakeShortcut(Join(u, L"CAPS.LNK"), tool);
    MakeShortcut(Join(u, L"panel.lnk"), L"");  // Control Panel: no file
    TestFolders::WriteFile(Join(u, L"app.exe"), "MZ");
    TestFolders::WriteFile(Join(u, L"run.bat"), "@echo");
    TestFolders::WriteFile(Join(u, L"desktop.ini"), "[x]");
    TestFolders::WriteFile(Join(u, L"broken.lnk"), "not a link");
    ASSERT_TRUE(::CreateDirectoryW(Join(u, L"sub.lnk").c_str(), nullptr));
    MakeShortcut(Join(u, L"sub.lnk\\inner.lnk"), notepad_);
    TestFolders::WriteFile(Join(u, L"sub.lnk\\inner.exe"), "MZ");
    TestFolders::WriteFile(Join(c, L"common.exe"), "MZ");
    MakeShortcut(Join(c, L"common.lnk"), notepad_, L"-c");

    CRunDirEnumer e;
    EXPECT_TRUE(e.Enumerate());

    // Order within one kind is the directory's; kinds and folders are in a fixed order.
    const std::vector<std::vector<Listed>> groups = {
        {{UserStartup, Join(u, L"a.lnk"), notepad_, L"/a \"b c\""},
         {UserStartup, Join(u, L"CAPS.LNK"), tool, L""}},
        {{UserStartup, Join(u, L"app.exe"), Join(u, L"app.exe"), L""}},
        {{CommonStartup, Join(c, L"common.lnk"), notepad_, L"-c"}},
        {{CommonStartup, Join(c, L"common.exe"), Join(c, L"common.exe"), L""}},
    };
    std::size_t at = 0;
    for (std::vector<Listed> group : groups) {
        ASSERT_LE(at + group.size(), e.GetCount());
        std::vector<Listed> got;
        for (std::size_t i = 0; i < group.size(); ++i) {
            got.push_back(Of(e.GetEntry(at + i)));
        }
        std::sort(group.begin(), group.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(group, got);
        at += group.size();
    }
    EXPECT_EQ(at, e.GetCount());
}

// The scan shows each entry as soon as it is listed: the hook sees the entries in the
// listing's order, one at a time, and can end the listing early.
TEST_F(RunDirEnumerTest, EachEntryIsHandedOnAsItIsListedAndCanEndTheListing) {
    for (int i = 0; i < 4; ++i) {
        MakeShortcut(Join(userStartup_, L"s" + std::to_wstring(i) + L".lnk"), notepad_);
    }
    TestFolders::WriteFile(Join(commonStartup_, L"common.exe"), "MZ");

    CRunDirEnumer all;
    std::vector<Listed> handed;
    all.SetEachEntry([&](const RunDirEntry& e) {
        // The entry handed on is the last one listed so far.
        EXPECT_EQ(handed.size() + 1, all.GetCount());
        handed.push_back(Of(e));
        return true;
    });
    EXPECT_TRUE(all.Enumerate());
    ASSERT_EQ(5u, handed.size());
    for (std::size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(Of(all.GetEntry(i)), handed[i]);
    }

    CRunDirEnumer cut;
    int calls = 0;
    cut.SetEachEntry([&](const RunDirEntry&) { return ++calls < 2; });
    EXPECT_TRUE(cut.Enumerate());
    EXPECT_EQ(2, calls);
    EXPECT_EQ(2u, cut.GetCount()) << "nothing is listed after the hook asks for no more";
}

TEST_F(RunDirEnumerTest, EmptyUserFolderStillListsCommonFolder) {
    MakeShortcut(Join(commonStartup_, L"c.lnk"), notepad_);
    CRunDirEnumer e;
    EXPECT_TRUE(e.Enumerate());
    ASSERT_EQ(1u, e.GetCount());
    EXPECT_EQ(CommonStartup, e.GetEntry(0).location);
}

TEST_F(RunDirEnumerTest, ArgumentsAreCutAt259Characters) {
    const std::wstring arguments(300, L'x');
    MakeShortcut(Join(userStartup_, L"long.lnk"), notepad_, arguments);
    std::wstring target, read = L"unchanged";
    ASSERT_TRUE(ResolveShortcut(Join(userStartup_, L"long.lnk"), target, read));
    EXPECT_EQ(arguments.substr(0, 259), read);

    // No arguments leave the caller's text as it was.
    MakeShortcut(Join(userStartup_, L"none.lnk"), notepad_);
    read = L"unchanged";
    ASSERT_TRUE(ResolveShortcut(Join(userStartup_, L"none.lnk"), target, read));
    EXPECT_EQ(L"unchanged", read);
    EXPECT_EQ(notepad_, target);

    target = L"kept";
    EXPECT_FALSE(ResolveShortcut(Join(userStartup_, L"missing.lnk"), target, read));
    EXPECT_EQ(L"kept", target);
}

// The same shortcut read by an independent reader of the format: lnkinfo (liblnk-utils).
TEST_F(RunDirEnumerTest, LnkinfoReadsTheSameTargetAndArguments) {
    const std::wstring link = Join(userStartup_, L"checked.lnk");
    MakeShortcut(link, notepad_, L"/p C:\\file.txt");
    std::wstring target, arguments;
    ASSERT_TRUE(ResolveShortcut(link, target, arguments));

    const std::wstring report = TestFolders::Known(CSIDL_APPDATA) + L"\\lnkinfo.txt";
    const std::string command =
        "lnkinfo '" + TestFolders::UnixPath(link) + "' > '" + TestFolders::UnixPath(report) + "'";
    ASSERT_EQ(0, TestFolders::RunLinux(command));
    const std::string text = TestFolders::ReadFile(report);
    ::DeleteFileW(report.c_str());

    // lnkinfo prints "Command line arguments : ..." and the target in its link-target and
    // relative/local path lines.
    auto field = [&](const std::string& key) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t at = line.find(key);
            const std::size_t colon = line.find(':', at);
            if (at != std::string::npos && colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(" \t"));
                return value;
            }
        }
        return std::string("<none>");
    };
    ASSERT_NE(std::string::npos, text.find("Windows Shortcut information")) << text;
    EXPECT_EQ(std::string(arguments.begin(), arguments.end()), field("Command line arguments"))
        << text;
    EXPECT_EQ(std::string(target.begin(), target.end()), field("Local path")) << text;
}

}  // namespace
