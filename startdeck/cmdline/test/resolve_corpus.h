/*
 * Builds a tree of small files on disk, then generates command lines that refer to it, each with
 * the path it should resolve to where one is known. MakeFixture has to succeed first, because
 * MakeCorpus and MakeLine read the folders and names it stores in Fixture. The path helpers serve
 * both the creation of the files and the generation of the lines, so the expected paths match what
 * is on disk. One Rng passes through the whole generation, so the number and order of draws decide
 * the content of all later lines.
 */
#pragma once

// The command-line benchmark's corpus: 10,000 generated command lines over a fixture tree of
// real files (spaced and quoted program folders, placeholders, PATH search, system folders,
// the current directory, \\??\\, file:// and 8.3 forms, missing files). Making the fixture
// creates files under the system drive's \\vxbench, replaces this process's PATH and sets its
// current directory: only in the rig's disposable prefix.

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

#include "vx/win/scoped_handle.h"
#include "vx/win/u16.h"

namespace VX::CmdLine::TestCorpus {

using Win::ToU16;

inline constexpr int kLines = 10000;
inline constexpr int kPathEntries = 20;
// Bounds both the loops that create files and the draw in MakeLine, so a drawn variant has a file
// behind it.
inline constexpr int kVariants = 20;  // fixture files per category

// Same sequence on every compiler and library.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    // Returns a value from 0 to n - 1; n must not be 0, since it is the divisor. The state wraps
    // modulo 2^64, which is well defined for unsigned types. The result comes from the upper bits
    // because the low bits of such a generator repeat after short periods.
    uint32_t Below(uint32_t n) {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(m_state >> 33) % n;
    }

private:
    uint64_t m_state;
};

// Pads to at least two digits: 7 gives "07" and 19 gives "19".
inline std::wstring Two(int n) {
    wchar_t buf[8];
    swprintf(buf, 8, L"%02d", n);
    return buf;
}

// A folder that already exists counts as success, so the fixture can be made again over an earlier
// one.
inline bool CreateFolders(const std::wstring& path) {
    const int rc = ::SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    return rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS;
}

// Creates an empty file and the folders above it.
inline bool CreateFixtureFile(const std::wstring& path) {
    // The path must contain a backslash: everything before the last one is taken as the folder to
    // create.
    if (!CreateFolders(path.substr(0, path.rfind(L'\\')))) {
        return false;
    }
    VX::Win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file);
}

inline bool IsFile(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Removes one backslash at most, so "C:\Temp\" becomes "C:\Temp" and a caller can add its own
// separator.
inline std::wstring WithoutTrailingBackslash(std::wstring s) {
    if (!s.empty() && s.back() == L'\\') {
        s.pop_back();
    }
    return s;
}

// The values index kCategoryNames and kCategoryWeights, so a new category needs an entry at the
// same position in both, ahead of kCategories, which is the count. The weights must still add up
// to 1000, the range of the draw in MakeCorpus.
enum Category {
    kQuoted,
    kUnquotedSpaces,
    kPlaceholder,
    kPathSearch,
    kSystem,
    kCurrentDir,
    kOtherForms,
    kMissing,
    kCategories,
};
inline const char* const kCategoryNames[kCategories] = {
    "quoted path",   "unquoted, spaces", "placeholder",        "bare name on PATH",
    "system folder", "current dir",      "\\??\\ file:// 8.3", "missing file",
};
// Share of the corpus, in per mille.
inline const int kCategoryWeights[kCategories] = {180, 180, 180, 180, 70, 50, 60, 100};

// The vectors are parallel: index i in pathEntries and pathDirs is the folder of tool i, and index
// i in shortNames and longNames belongs to SpacedApp(i).
struct Fixture {
    std::wstring root;
    std::wstring programFiles;
    std::wstring commonProgramFiles;
    std::wstring temp;  // trailing backslash as GetTempPathW gives it
    std::wstring windows;
    std::wstring system;
    std::vector<std::wstring> pathEntries;  // as written into PATH
    std::vector<std::wstring> pathDirs;     // the same folders, normalised
    std::vector<std::wstring> shortNames;   // 8.3 forms of fixture files ("" when none)
    std::vector<std::wstring> longNames;    // their long forms
    bool haveSystemFiles = false;
};

struct Line {
    std::u16string text;
    std::u16string expected;  // full path it must resolve to; empty: not checked
    Category category;
};

inline std::wstring SpacedApp(const Fixture& f, int i) {
    return f.root + L"\\Long Dir Name\\sub dir " + Two(i) + L"\\my app.exe";
}
inline std::wstring QuotedApp(const Fixture& f, int i) {
    return f.root + L"\\Apps\\Tool Kit " + Two(i) + L"\\kit " + Two(i) + L".exe";
}
// Starts with a backslash, as CommonApp does, because it is appended to a folder or placeholder
// without one. TempApp has none, since Fixture::temp already ends in a backslash.
inline std::wstring ProgramFilesApp(int i) {
    return L"\\VxBench App " + Two(i) + L"\\app.exe";
}
inline std::wstring CommonApp(int i) {
    return L"\\VxBench Shared\\svc" + Two(i) + L".exe";
}
inline std::wstring TempApp(int i) {
    return L"vxbench helper " + Two(i) + L".exe";
}
inline std::wstring Tool(int i) {
    return L"tool" + Two(i);
}

inline bool ReadFolder(int csidl, std::wstring& out) {
    wchar_t buf[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, buf, csidl, FALSE)) {
        return false;
    }
    out = buf;
    return true;
}

// Stops at the first failure and leaves in place whatever was done until then. Expects a fresh
// Fixture, because the vectors are only appended to.
inline bool MakeFixture(Fixture& f) {
    wchar_t buf[MAX_PATH] = {};
    if (!::GetSystemWindowsDirectoryW(buf, MAX_PATH)) {
        return false;
    }
    f.windows = buf;
    if (!::GetSystemDirectoryW(buf, MAX_PATH)) {
        return false;
    }
    f.system = buf;
    if (!::GetTempPathW(MAX_PATH, buf)) {
        return false;
    }
    f.temp = buf;
    if (!ReadFolder(CSIDL_PROGRAM_FILES, f.programFiles) ||
        !ReadFolder(CSIDL_PROGRAM_FILES_COMMON, f.commonProgramFiles)) {
        return false;
    }
    // Keeps the drive letter and colon: "C:\Windows" gives "C:\vxbench".
    f.root = f.windows.substr(0, 2) + L"\\vxbench";

    for (int i = 0; i < kVariants; ++i) {
        if (!CreateFixtureFile(SpacedApp(f, i)) || !CreateFixtureFile(QuotedApp(f, i)) ||
            !CreateFixtureFile(f.programFiles + ProgramFilesApp(i)) ||
            !CreateFixtureFile(f.commonProgramFiles + CommonApp(i)) ||
            !CreateFixtureFile(f.temp + TempApp(i)) ||
            !CreateFixtureFile(f.root + L"\\cwd\\bin " + Two(i) + L"\\run.exe")) {
            return false;
        }
    }
    // A prefix of the spaced paths that is a file too: the longer find must win.
    if (!CreateFixtureFile(f.root + L"\\Long.exe")) {
        return false;
    }

    // PATH: 20 folders, written three ways; tool NN lives in entry NN only.
    std::wstring path;
    for (int i = 0; i < kPathEntries; ++i) {
        const std::wstring dir = f.root + L"\\path\\tools " + Two(i);
        if (!CreateFixtureFile(dir + L"\\" + Tool(i) + L".exe")) {
            return false;
        }
        std::wstring entry = dir;
        // Entry 0 stays as it is, entry 1 gets a trailing backslash, entry 2 gets forward slashes,
        // and so on in turn. pathDirs keeps the plain form, which is what a line must resolve to.
        if (i % 3 == 1) {
            entry += L"\\";
        } else if (i % 3 == 2) {
            std::replace(entry.begin(), entry.end(), L'\\', L'/');
        }
        f.pathEntries.push_back(entry);
        f.pathDirs.push_back(dir);
        path += (i == 0 ? L"" : L";") + entry;
    }
    if (!::SetEnvironmentVariableW(L"PATH", path.c_str())) {
        return false;
    }
    if (!CreateFolders(f.root + L"\\cwd") || !::SetCurrentDirectoryW((f.root + L"\\cwd").c_str())) {
        return false;
    }

    for (int i = 0; i < kVariants; ++i) {
        const std::wstring full = SpacedApp(f, i);
        wchar_t shortName[MAX_PATH] = {};
        wchar_t longName[MAX_PATH] = {};
        const DWORD n = ::GetShortPathNameW(full.c_str(), shortName, MAX_PATH);
        // A result of MAX_PATH or more is a required size, not a name. On a volume without 8.3
        // names the call can succeed and return the long name, so a '~' is demanded as well.
        const bool usable = n != 0 && n < MAX_PATH && wcschr(shortName, L'~') != nullptr &&
                            ::GetLongPathNameW(shortName, longName, MAX_PATH) != 0;
        // An empty string is stored for an unusable name, so that the index still equals the
        // variant.
        f.shortNames.push_back(usable ? shortName : L"");
        f.longNames.push_back(usable ? longName : L"");
    }
    // One missing file clears the flag for the whole set; system lines are then still generated,
    // but with an empty expected path.
    f.haveSystemFiles = IsFile(f.system + L"\\rundll32.exe") &&
                        IsFile(f.system + L"\\notepad.exe") && IsFile(f.system + L"\\cmd.exe") &&
                        IsFile(f.system + L"\\svchost.exe") && IsFile(f.windows + L"\\regedit.exe");
    return true;
}

// Makes one draw. Two of the ten entries are empty, so about a fifth of the results have no
// arguments; the others start with a space and can be appended directly to a path.
inline std::wstring Arguments(Rng& rng) {
    static const wchar_t* const kArgs[] = {
        L"",
        L"",
        L"/s",
        L"-k netsvcs",
        L"/background /minimized",
        L"--autostart --profile=\"Default User\"",
        L"\"C:\\Users\\Public\\Documents\\notes file.txt\"",
        L"-x -y -z 42",
        L"shell32.dll,Control_RunDLL",
        L"/c echo started",
    };
    const std::wstring a = kArgs[rng.Below(sizeof(kArgs) / sizeof(kArgs[0]))];
    return a.empty() ? a : L" " + a;
}

inline Line MakeLine(const Fixture& f, Category c, Rng& rng) {
    // The variant and the arguments are drawn for every category, even where they go unused, as in
    // kSystem. Moving or adding a draw changes the rest of the corpus.
    const int i = static_cast<int>(rng.Below(kVariants));
    const std::wstring args = Arguments(rng);
    std::wstring text;
    std::wstring expected;
    switch (c) {
        case kQuoted:
            expected = QuotedApp(f, i);
            // One line in four opens with two quotes but closes with one, as in
            // ""C:\vxbench\Apps\Tool Kit 07\kit 07.exe" /s.
            text = (rng.Below(4) == 0 ? L"\"\"" : L"\"") + expected + L"\"" + args;
            break;
        case kUnquotedSpaces:
            expected = SpacedApp(f, i);
            text = expected + args;
            break;
        case kPlaceholder:
            switch (rng.Below(6)) {
                case 0:
                    text = L"%ProgramFiles%" + ProgramFilesApp(i) + args;
                    expected = f.programFiles + ProgramFilesApp(i);
                    break;
                case 1:
                    text = L"\"%ProgramFiles%" + ProgramFilesApp(i) + L"\"" + args;
                    expected = f.programFiles + ProgramFilesApp(i);
                    break;
                case 2:
                    text = L"%CommonProgramFiles%" + CommonApp(i) + args;
                    expected = f.commonProgramFiles + CommonApp(i);
                    break;
                case 3:
                    text = L"%Temp%\\" + TempApp(i) + args;
                    // Stripping and then joining leaves one separator between the folder and the
                    // name.
                    expected = WithoutTrailingBackslash(f.temp) + L"\\" + TempApp(i);
                    break;
                case 4:
                    text = L"%TMP%\\" + TempApp(i) + args;
                    expected = WithoutTrailingBackslash(f.temp) + L"\\" + TempApp(i);
                    break;
                default:
                    text = L"%SystemRoot%\\system32\\svchost.exe -k netsvcs";
                    expected = f.haveSystemFiles ? f.windows + L"\\system32\\svchost.exe" : L"";
                    break;
            }
            break;
        case kPathSearch: {
            const int t = static_cast<int>(rng.Below(kPathEntries));
            const bool withExtension = rng.Below(2) == 0;
            text = Tool(t) + (withExtension ? L".exe" : L"") + args;
            // The expected path has the extension even when the text omits it. For tool 2, PATH
            // holds "C:/vxbench/path/tools 02", yet the result must be "C:\vxbench\path\tools
            // 02\tool02.exe".
            expected = f.pathDirs[static_cast<size_t>(t)] + L"\\" + Tool(t) + L".exe";
            break;
        }
        case kSystem: {
            static const wchar_t* const kSystemLines[][2] = {
                {L"rundll32.exe shell32.dll,Control_RunDLL", L"S\\rundll32.exe"},
                {L"notepad", L"S\\notepad.exe"},
                {L"system32\\cmd.exe /c echo started", L"S\\cmd.exe"},
                {L"SystemRoot\\System32\\svchost.exe -k netsvcs", L"W\\System32\\svchost.exe"},
                {L"%windir%\\regedit.exe", L"W\\regedit.exe"},
                {L"%SYSTEMROOT%\\system32\\notepad.exe", L"W\\system32\\notepad.exe"},
            };
            // The bound must equal the number of rows above.
            const auto& pick = kSystemLines[rng.Below(6)];
            text = pick[0];
            const std::wstring tail = pick[1];
            if (f.haveSystemFiles) {
                // The first letter of the tail selects the folder and is then dropped:
                // "W\regedit.exe" becomes "C:\Windows\regedit.exe" when Windows is in C:\Windows.
                expected = (tail[0] == L'S' ? f.system : f.windows) + tail.substr(1);
            }
            break;
        }
        case kCurrentDir:
            text = L"bin " + Two(i) + L"\\run.exe";
            // Either quoted or prefixed with ".\"; both forms contain a space and depend on the
            // current directory set by MakeFixture.
            text = (rng.Below(2) == 0 ? L"\"" + text + L"\"" : L".\\" + text) + args;
            expected = f.root + L"\\cwd\\bin " + Two(i) + L"\\run.exe";
            break;
        case kOtherForms:
            switch (rng.Below(3)) {
                case 0:
                    text = L"\\??\\" + QuotedApp(f, i) + args;
                    expected = QuotedApp(f, i);
                    break;
                case 1: {
                    std::wstring url = QuotedApp(f, i);
                    std::replace(url.begin(), url.end(), L'\\', L'/');
                    text = L"\"file://" + url + L"\"" + args;
                    expected = QuotedApp(f, i);
                    break;
                }
                default:
                    if (!f.shortNames[static_cast<size_t>(i)].empty()) {
                        text = f.shortNames[static_cast<size_t>(i)] + args;
                        expected = f.longNames[static_cast<size_t>(i)];
                    } else {
                        // Without a short name the line takes the unquoted long form, so the
                        // category keeps its share of the corpus.
                        text = SpacedApp(f, i) + args;
                        expected = SpacedApp(f, i);
                    }
                    break;
            }
            break;
        case kMissing:
            // The expected path stays empty in all five forms, so these lines are not checked. In
            // the first, the text before the first space plus ".exe" names Long.exe, which does
            // exist.
            switch (rng.Below(5)) {
                case 0:
                    text = f.root + L"\\Long Dir Name\\gone " + Two(i) + L"\\my app.exe" + args;
                    break;
                case 1:
                    text = L"\"" + f.root + L"\\Apps\\Removed " + Two(i) + L"\\kit.exe\"" + args;
                    break;
                case 2:
                    text = L"%ProgramFiles%\\Uninstalled " + Two(i) + L"\\app.exe" + args;
                    break;
                case 3:
                    text = L"notinstalled" + Two(i) + args;
                    break;
                default:
                    text = L"%APPDATA%\\Updater\\update.exe" + args;
                    break;
            }
            break;
        case kCategories:
            break;
    }
    return {ToU16(text), ToU16(expected), c};
}

inline std::vector<Line> MakeCorpus(const Fixture& f) {
    // The fixed seed repeats the same choices on every run; the text still varies with the
    // machine's folders.
    Rng rng(0x5eed2026);
    std::vector<Line> corpus;
    corpus.reserve(kLines);
    for (int n = 0; n < kLines; ++n) {
        int pick = static_cast<int>(rng.Below(1000));
        int c = 0;
        // Subtracts weights until the rest falls inside one. A pick of 400 leaves 220, then 40,
        // which is below 180, so it selects kPlaceholder. The bound on c keeps the index inside
        // the table.
        while (c + 1 < kCategories && pick >= kCategoryWeights[c]) {
            pick -= kCategoryWeights[c];
            ++c;
        }
        corpus.push_back(MakeLine(f, static_cast<Category>(c), rng));
    }
    return corpus;
}

}  // namespace VX::CmdLine::TestCorpus
