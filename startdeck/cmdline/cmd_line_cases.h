#pragma once

// Command lines with the path and arguments they resolve to, and the machine they assume.
// Run against the in-memory machine and, on Windows, against real files. Texts use folder
// tokens so that each machine fills in its own folders:
//   {R} fixture root ("C:" on the in-memory machine)   {U} current directory ({R}\Users\me)
//   {W} Windows directory   {S} system directory   {P} program files
//   {C} common program files   {T} temp folder, no trailing backslash
//   {~} short (8.3) form of {R}\Program Files

#include <ostream>
#include <string>

namespace VX::CmdLine::TestCases {

struct Folders {
    std::u16string root;
    std::u16string windows;
    std::u16string system;
    std::u16string programFiles;
    std::u16string commonProgramFiles;
    std::u16string temp;
    std::u16string current;
    std::u16string shortProgramFiles;
};

// Replaces every folder token; other text is kept as written.
inline std::u16string Expand(const char16_t* text, const Folders& f) {
    std::u16string out;
    if (text == nullptr) {
        return out;
    }
    for (const char16_t* p = text; *p != 0; ++p) {
        if (p[0] == u'{' && p[1] != 0 && p[2] == u'}') {
            const std::u16string* folder = nullptr;
            switch (p[1]) {
                case u'R':
                    folder = &f.root;
                    break;
                case u'W':
                    folder = &f.windows;
                    break;
                case u'S':
                    folder = &f.system;
                    break;
                case u'P':
                    folder = &f.programFiles;
                    break;
                case u'C':
                    folder = &f.commonProgramFiles;
                    break;
                case u'T':
                    folder = &f.temp;
                    break;
                case u'U':
                    folder = &f.current;
                    break;
                case u'~':
                    folder = &f.shortProgramFiles;
                    break;
                default:
                    break;
            }
            if (folder != nullptr) {
                out += *folder;
                p += 2;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

enum class Kind { File, Directory };

struct Entry {
    const char16_t* path;
    Kind kind;
};

// clang-format off
inline constexpr Entry kMachine[] = {
    {u"{R}\\Program Files\\App\\app.exe", Kind::File},
    {u"{R}\\Program.exe", Kind::File},
    {u"{P}\\App\\app.exe", Kind::File},
    {u"{C}\\Shared\\s.exe", Kind::File},
    {u"{W}\\regedit.exe", Kind::File},
    {u"{S}\\svchost.exe", Kind::File},
    {u"{S}\\rundll32.exe", Kind::File},
    {u"{S}\\notepad.exe", Kind::File},
    {u"{S}\\x.exe", Kind::File},
    {u"{T}\\setup.exe", Kind::File},
    {u"{R}\\dir\\a.exe", Kind::File},
    {u"\\\\server\\share\\a.exe", Kind::File},
    {u"{R}\\Tools\\app.cmd", Kind::File},
    {u"{R}\\Tools\\app.exe", Kind::File},
    {u"{R}\\Tools\\app.old.exe", Kind::File},
    {u"{R}\\Tools\\Thing", Kind::Directory},
    {u"{R}\\Tools\\pack.exe", Kind::Directory},
    {u"{R}\\Users\\app.exe", Kind::File},
    {u"{U}\\local.exe", Kind::File},
    {u"{U}\\sub\\tool.exe", Kind::File},
    {u"{R}\\Bin\\binonly.exe", Kind::File},
    {u"{R}\\D\\Tools\\pathtool.exe", Kind::File},
    {u"{R}\\D\\Tools\\tool.exe", Kind::File},
};
// clang-format on

// "sub" and "C:sub" are relative entries (the current directory holds sub\tool.exe).
inline constexpr const char16_t* kPathVariable = u" ;;sub;C:sub;{R}\\Bin;; {R}/D/Tools//;";

struct Case {
    const char16_t* line;
    const char16_t* path;       // empty: nothing resolves
    const char16_t* arguments;  // null: none kept
};

// Names a case by its line in test reports (ASCII; other units as '?').
inline void PrintTo(const Case& c, std::ostream* os) {
    *os << '"';
    for (const char16_t* p = c.line; *p != 0; ++p) {
        *os << (*p < 0x80 ? char(*p) : '?');
    }
    *os << '"';
}

// clang-format off
inline constexpr Case kCases[] = {
    // Quotes, one or several, around an absolute path.
    {u"\"{R}\\Program Files\\App\\app.exe\" -x", u"{R}\\Program Files\\App\\app.exe", u"-x"},
    {u"  \"\"\"{R}\\Program Files\\App\\app.exe\"\"  -x y", u"{R}\\Program Files\\App\\app.exe", u"-x y"},
    {u"\"{R}\\Program Files\\App\\app.exe\"", u"{R}\\Program Files\\App\\app.exe", nullptr},
    // Unquoted: the longest existing prefix wins; a shorter one is used when it is the only one.
    {u"{R}\\Program Files\\App\\app.exe /s", u"{R}\\Program Files\\App\\app.exe", u"/s"},
    {u"{R}\\Program Files\\Gone\\gone.exe -q", u"{R}\\Program.exe", u"Files\\Gone\\gone.exe -q"},
    {u"{R}\\Program Files\\App\\app\t\t-x", u"{R}\\Program Files\\App\\app.exe", u"-x"},
    // Placeholders, in any case; folders with and without a trailing backslash.
    {u"%SystemRoot%\\system32\\svchost.exe -k netsvcs", u"{W}\\system32\\svchost.exe", u"-k netsvcs"},
    {u"%SYSTEMROOT%\\System32\\svchost.exe", u"{W}\\System32\\svchost.exe", nullptr},
    {u"%windir%\\regedit.exe", u"{W}\\regedit.exe", nullptr},
    {u"\"%ProgramFiles%\\App\\app.exe\" /a", u"{P}\\App\\app.exe", u"/a"},
    {u"%commonprogramfiles%\\Shared\\s", u"{C}\\Shared\\s.exe", nullptr},
    {u"%TEMP%\\setup.exe", u"{T}\\setup.exe", nullptr},
    {u"%tmp%\\setup.exe", u"{T}\\setup.exe", nullptr},
    {u"%APPDATA%\\x.exe", u"", nullptr},
    {u"%windir", u"", nullptr},
    // Prefixes that are dropped or turned into a UNC path.
    {u"\\??\\{S}\\x.exe", u"{S}\\x.exe", nullptr},
    {u"file://{R}/dir/a.exe arg", u"{R}\\dir\\a.exe", u"arg"},
    {u"FILE://{R}/dir//a.exe", u"{R}\\dir\\a.exe", nullptr},
    {u"file://server/share/a.exe", u"\\\\server\\share\\a.exe", nullptr},
    {u"\\\\server\\\\share//a.exe", u"\\\\server\\share\\a.exe", nullptr},
    {u"{R}\\\\dir//a.exe", u"{R}\\dir\\a.exe", nullptr},
    // System prefixes.
    {u"system32\\svchost.exe -k x", u"{S}\\svchost.exe", u"-k x"},
    {u"SystemRoot\\System32\\svchost.exe", u"{W}\\System32\\svchost.exe", nullptr},
    // Current directory joins.
    {u"..\\app.exe", u"{R}\\Users\\app.exe", nullptr},
    {u"local /x", u"{U}\\local.exe", u"/x"},
    {u".\\local.exe", u"{U}\\local.exe", nullptr},
    {u"sub\\..\\local.exe", u"{U}\\local.exe", nullptr},
    {u"\"sub\\tool.exe\" -v", u"{U}\\sub\\tool.exe", u"-v"},
    {u"sub\\", u"", nullptr},
    // Search in the system directory, the Windows directory and PATH.
    {u"rundll32.exe shell32.dll,Control_RunDLL", u"{S}\\rundll32.exe", u"shell32.dll,Control_RunDLL"},
    {u"notepad", u"{S}\\notepad.exe", nullptr},
    {u"\"notepad.exe\"   /p", u"{S}\\notepad.exe", u"/p"},
    {u"regedit", u"{W}\\regedit.exe", nullptr},
    {u"binonly", u"{R}\\Bin\\binonly.exe", nullptr},
    {u"pathtool -a", u"{R}\\D\\Tools\\pathtool.exe", u"-a"},
    {u"nowhere.exe", u"", nullptr},
    // Relative PATH entries are skipped: they would give a path relative to the current one.
    {u"tool.exe -v", u"{R}\\D\\Tools\\tool.exe", u"-v"},
    // Trailing blanks and dots, which the platform ignores when it opens a file, are not part
    // of the file's name.
    {u"{R}\\dir\\a.exe  ", u"{R}\\dir\\a.exe", nullptr},
    {u"{R}\\dir\\a.exe. -y", u"{R}\\dir\\a.exe", u"-y"},
    {u"\"{R}\\dir\\a.exe . \" -y", u"{R}\\dir\\a.exe", u"-y"},
    {u"{~}\\App\\app.exe.. -z", u"{R}\\Program Files\\App\\app.exe", u"-z"},
    {u"local.exe. /x", u"{U}\\local.exe", u"/x"},
    {u"notepad.exe.  /p", u"{S}\\notepad.exe", u"/p"},
    // Extensions: a dotted name is never extended; cmd comes before exe.
    {u"{R}\\Tools\\app -q", u"{R}\\Tools\\app.cmd", u"-q"},
    {u"{R}\\Tools\\app.old", u"", nullptr},
    // A directory never counts as the file.
    {u"{R}\\Tools\\Thing", u"", nullptr},
    {u"{R}\\Tools\\pack.exe", u"", nullptr},
    // Written form kept; short names given back long.
    {u"{R}/PROGRAM FILES/APP/APP.EXE", u"{R}\\PROGRAM FILES\\APP\\APP.EXE", nullptr},
    {u"{~}\\App\\app.exe", u"{R}\\Program Files\\App\\app.exe", nullptr},
    {u"\"{~}\\App\\app.exe\" -z", u"{R}\\Program Files\\App\\app.exe", u"-z"},
    // Nothing to resolve, or malformed.
    {u"\"{R}\\Program Files\\App\\app.exe -x", u"", nullptr},
    {u"", u"", nullptr},
    {u" \t  ", u"", nullptr},
    {u"\"\"\"", u"", nullptr},
    {u"%", u"", nullptr},
    {u"C:", u"", nullptr},
    {u"\\\\", u"", nullptr},
    {u"file://", u"", nullptr},
    {u"\\??\\", u"", nullptr},
    {u"\\", u"", nullptr},
};
// clang-format on

}  // namespace VX::CmdLine::TestCases
