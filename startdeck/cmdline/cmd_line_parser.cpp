/*
 * Turns a command line into the path of an existing file by trying readings in a fixed order: a %
 * placeholder, an absolute path, a join with the current directory, a system prefix, then a folder
 * search for the first token. The first two readings are final, while a failed later one falls
 * through to the next that the options allow. Readings before the search go through one resolver,
 * which probes candidates and stores the long form of a find. The member result buffer is also
 * scratch space for folder queries and for the searched token, so steps clear it before its
 * content counts as a find.
 */
#include "startdeck/cmdline/cmd_line_parser.h"

namespace VX::CmdLine {

namespace {

// The order is the priority: with both app.cmd and app.exe present, "app" gives app.cmd. Entries
// have no dot because ProbeFile writes it.
constexpr const char16_t kExtensions[] = u"bat;cmd;exe;pif";

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}
bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Needs a terminator inside the buffer, so callers force one into the last unit of a queried
// folder before measuring it.
size_t Length(const char16_t* s) {
    size_t n = 0;
    while (s[n] != 0) {
        ++n;
    }
    return n;
}

char16_t FoldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// Case-insensitive for A-Z only; stops at the terminator of s.
bool StartsWithNoCase(const char16_t* s, const char16_t* prefix) {
    for (; *prefix != 0; ++s, ++prefix) {
        if (*s == 0 || FoldAscii(*s) != FoldAscii(*prefix)) {
            return false;
        }
    }
    return true;
}

bool StartsWithTwoBackslashes(const char16_t* s) {
    return s[0] == u'\\' && s[1] == u'\\';
}

// "file://" followed by a drive letter and a colon.
bool IsFileUrlWithDrive(const char16_t* s) {
    // The prefix match proves seven units, so s[7] is at worst the terminator; testing it first
    // keeps the read of s[8] inside the text.
    return StartsWithNoCase(s, u"file://") && s[7] != 0 && s[8] == u':';
}

// Looser than IsFullPath: "C:dir" passes here, since a colon in second place is enough. PATH
// entries need the stricter test.
bool IsAbsoluteStart(const char16_t* s) {
    return (s[0] != 0 && s[1] == u':') || StartsWithTwoBackslashes(s) ||
           StartsWithNoCase(s, u"file://");
}

// A normalised path that names the same place whatever the current directory: "X:\..." or
// "\\...". Excludes "C:dir" (relative to C:'s current directory) and "\dir".
bool IsFullPath(const char16_t* s) {
    return (s[0] != 0 && s[1] == u':' && s[2] == u'\\') || StartsWithTwoBackslashes(s);
}

// The platform ignores trailing blanks and dots of a path's last component when it opens
// it, so "a.exe. " finds a.exe. Cuts them so that a found path is the file's real name. A
// last component made only of dots and blanks (".", "..") is left alone.
void DropIgnoredTail(char16_t* path) {
    const size_t length = Length(path);
    size_t end = length;
    while (end > 0 && (path[end - 1] == u' ' || path[end - 1] == u'.')) {
        --end;
    }
    // The unit before the cut tells a name from a dot-only component: "C:\dir\a.exe. " goes from
    // 14 units to 12, while for "C:\dir\.." the trim stops at the backslash and the path stays
    // whole.
    if (end == length || end == 0 || IsSeparator(path[end - 1]) || path[end - 1] == u':') {
        return;
    }
    path[end] = 0;
}

// Copies len units of src into dst (kPathUnits), collapsing runs of separators into one
// backslash. A leading "\\" is kept; "file://" is dropped, or becomes "\\" before a host.
bool NormalizingCopy(const char16_t* src, size_t len, char16_t* dst) {
    // The copy is bounded by len, not by a terminator, because src is often a slice of a longer
    // line or of the PATH value.
    size_t in = 0;
    size_t out = 0;
    if (len >= 2 && src[0] == u'\\' && src[1] == u'\\') {
        dst[out++] = u'\\';
        dst[out++] = u'\\';
        in = 2;
    } else if (len >= 7 && StartsWithNoCase(src, u"file://")) {
        if (!(len > 8 && src[8] == u':')) {
            dst[out++] = u'\\';
            dst[out++] = u'\\';
        }
        in = 7;
    }
    bool inRun = false;
    for (; in < len; ++in) {
        const char16_t c = src[in];
        if (IsSeparator(c)) {
            if (inRun) {
                continue;
            }
            inRun = true;
        } else {
            inRun = false;
        }
        // This unit and the terminator must both fit, so 259 units pass and a 260th fails.
        // Emptying dst keeps a cut-off path from being probed as if it were the real one.
        if (out + 1 >= kPathUnits) {
            dst[0] = 0;
            return false;
        }
        dst[out++] = IsSeparator(c) ? u'\\' : c;
    }
    dst[out] = 0;
    return true;
}

// Nothing is put between the two parts, so rest must bring its own separator: "C:\Temp\" and
// "\setup.exe -q" give "C:\Temp\setup.exe -q". The arguments travel along in rest and are split
// off later by ResolveAbsolute.
std::u16string FolderWithRest(const char16_t* folder, const char16_t* rest) {
    std::u16string text(folder);
    if (!text.empty() && text.back() == u'\\') {
        text.pop_back();
    }
    text += rest;
    return text;
}

}  // namespace

// env is held by reference and must outlive the parser.
CCmdLineParser::CCmdLineParser(uint8_t options, ICmdLineEnv& env)
    : m_options(options), m_env(env) {}

bool CCmdLineParser::Parse(const char16_t* commandLine) {
    m_result[0] = 0;
    m_arguments.reset();
    // The second clearing matters because a failed search leaves its bare token in m_result, which
    // GetFilePath would otherwise hand out as a path.
    if (commandLine == nullptr || commandLine[0] == 0 || !ParseInner(commandLine)) {
        m_result[0] = 0;
        m_arguments.reset();
        return false;
    }
    return m_result[0] != 0;
}

bool CCmdLineParser::ParseInner(const char16_t* text) {
    while (IsBlank(*text)) {
        ++text;
    }
    bool quoted = false;
    // A run of opening quotes counts as one. The closing quote is looked for by the later steps,
    // and a line of quotes alone fails there because none is left.
    if (*text == u'"') {
        quoted = true;
        while (*text == u'"') {
            ++text;
        }
    }
    const char16_t* extensions = (m_options & CLP_TRY_EXTENSIONS) ? kExtensions : nullptr;
    // Dropped before the tests below, so that the drive path or placeholder behind it is
    // recognised by its own first units.
    if (text[0] == u'\\' && text[1] == u'?' && text[2] == u'?' && text[3] == u'\\') {
        text += 4;
    }
    // Just the drive form loses its prefix here. A host URL stays whole because NormalizingCopy
    // needs the prefix to make a UNC path of it.
    if (IsFileUrlWithDrive(text)) {
        text += 7;
    }

    // An unknown placeholder such as %APPDATA% ends the parse here; it is not tried as a file name
    // in the current directory or on PATH.
    if (*text == u'%') {
        const auto expanded = ExpandPlaceholder(text);
        return expanded && ResolveAbsolute(expanded->c_str(), quoted, extensions);
    }
    if (IsAbsoluteStart(text)) {
        return ResolveAbsolute(text, quoted, extensions);
    }

    // This step comes before the system folders, so a file in the current directory wins over a
    // system file of the same name.
    if (m_options & CLP_CURRENT_DIR) {
        const auto joined = JoinCurrentDirectory(text, quoted);
        if (joined && ResolveAbsolute(joined->c_str(), quoted, extensions)) {
            return true;
        }
    }
    if (!(m_options & CLP_SYSTEM_SEARCH)) {
        return false;
    }
    // The prefix is matched by its letters alone, with no separator required: "system32x.exe" is
    // first tried as "C:\Windows\system32x.exe". A miss must therefore go on to the search, where
    // it is a plain name.
    const auto prefixed = ExpandSystemPrefix(text);
    if (prefixed && ResolveAbsolute(prefixed->c_str(), quoted, extensions)) {
        return true;
    }

    // The token alone, searched in the system folders and PATH.
    const char16_t* end = text;
    if (quoted) {
        while (*end != 0 && *end != u'"') {
            ++end;
        }
        if (*end == 0) {
            return false;
        }
    } else {
        while (*end != 0 && !IsBlank(*end)) {
            ++end;
        }
    }
    // Search takes its token from m_result, so the normalised name is left there rather than
    // passed on.
    if (!NormalizingCopy(text, size_t(end - text), m_result)) {
        return false;
    }
    // A plain relative name: every component holds a unit other than '.'.
    bool componentOk = false;
    // An empty component fails like a dot-only one. In "sub\..\notepad.exe" the flag is set by
    // "sub", reset at the backslash and still false after "..", so the name is refused; "sub\"
    // fails at the terminator.
    for (const char16_t* p = m_result;; ++p) {
        if (*p == u'\\' || *p == 0) {
            if (!componentOk) {
                return false;
            }
            if (*p == 0) {
                break;
            }
            componentOk = false;
        } else if (*p != u'.') {
            componentOk = true;
        }
    }
    if (!Search(extensions)) {
        return false;
    }
    KeepArguments(quoted ? end + 1 : end);
    return true;
}

bool CCmdLineParser::ResolveAbsolute(const char16_t* text, bool quoted,
                                     const char16_t* extensions) {
    // Expanded text starts with whatever folder the environment gave, so it has to pass this test
    // too.
    if (!IsAbsoluteStart(text)) {
        return false;
    }
    m_result[0] = 0;
    char16_t candidate[kPathUnits];
    const char16_t* argumentsAt = nullptr;
    if (quoted) {
        const char16_t* quote = text;
        while (*quote != 0 && *quote != u'"') {
            ++quote;
        }
        if (*quote == 0) {
            return false;
        }
        // ProbeFile may add an extension to candidate or cut its tail, so the long form has to be
        // taken after it, from the changed text.
        if (NormalizingCopy(text, size_t(quote - text), candidate) &&
            ProbeFile(candidate, extensions) && SetLongForm(candidate)) {
            argumentsAt = quote;
            while (*argumentsAt == u'"') {
                ++argumentsAt;
            }
        }
    } else {
        // Each prefix ends where a run of blanks begins; the longest existing one wins.
        const char16_t* end = text;
        // The loop goes on after a find, and a later find overwrites it. For "C:\Program
        // Files\Gone\gone.exe -q" the first prefix, "C:\Program", finds C:\Program.exe; the two
        // longer ones find nothing, so the arguments are "Files\Gone\gone.exe -q".
        while (true) {
            while (*end != 0 && !IsBlank(*end)) {
                ++end;
            }
            // Longer prefixes would not fit either, so the loop stops and an earlier find stands.
            if (!NormalizingCopy(text, size_t(end - text), candidate)) {
                break;
            }
            // A find without a long form leaves the earlier find and its arguments.
            if (ProbeFile(candidate, extensions) && SetLongForm(candidate)) {
                argumentsAt = end;
            }
            if (*end == 0) {
                break;
            }
            while (IsBlank(*end)) {
                ++end;
            }
        }
    }
    if (m_result[0] == 0 || argumentsAt == nullptr) {
        m_result[0] = 0;
        return false;
    }
    KeepArguments(argumentsAt);
    return true;
}

std::optional<std::u16string> CCmdLineParser::ExpandPlaceholder(const char16_t* text) {
    enum class Folder { Windows, ProgramFiles, CommonProgramFiles, Temp };
    struct Placeholder {
        const char16_t* name;
        size_t length;
        Folder folder;
    };
    // Each length counts both percent signs and says how much of the text the folder replaces: 8
    // for "%windir%\regedit.exe" leaves "\regedit.exe". The closing sign is part of the match, so
    // "%windir" alone expands to nothing.
    static constexpr Placeholder kPlaceholders[] = {
        {u"%SystemRoot%", 12, Folder::Windows},
        {u"%windir%", 8, Folder::Windows},
        {u"%ProgramFiles%", 14, Folder::ProgramFiles},
        {u"%CommonProgramFiles%", 20, Folder::CommonProgramFiles},
        {u"%Temp%", 6, Folder::Temp},
        {u"%Tmp%", 5, Folder::Temp},
    };
    for (const Placeholder& p : kPlaceholders) {
        if (!StartsWithNoCase(text, p.name)) {
            continue;
        }
        m_result[0] = 0;
        bool ok = false;
        switch (p.folder) {
            case Folder::Windows:
                ok = m_env.QueryWindowsDirectory(m_result, kPathUnits);
                break;
            case Folder::ProgramFiles:
                ok = m_env.QueryProgramFilesDirectory(m_result, kPathUnits);
                break;
            case Folder::CommonProgramFiles:
                ok = m_env.QueryCommonProgramFilesDirectory(m_result, kPathUnits);
                break;
            case Folder::Temp:
                ok = m_env.QueryTempDirectory(m_result, kPathUnits);
                break;
        }
        m_result[kPathUnits - 1] = 0;
        // Giving up here keeps an unknown folder from turning "%windir%\regedit.exe" into
        // "\regedit.exe".
        if (!ok || m_result[0] == 0) {
            m_result[0] = 0;
            return std::nullopt;
        }
        auto expanded = FolderWithRest(m_result, text + p.length);
        m_result[0] = 0;
        return expanded;
    }
    return std::nullopt;
}

std::optional<std::u16string> CCmdLineParser::ExpandSystemPrefix(const char16_t* text) {
    m_result[0] = 0;
    size_t length = 0;
    bool ok = false;
    if (StartsWithNoCase(text, u"SystemRoot")) {
        length = 10;
        ok = m_env.QueryWindowsDirectory(m_result, kPathUnits);
    } else if (StartsWithNoCase(text, u"system32")) {
        length = 8;
        ok = m_env.QuerySystemDirectory(m_result, kPathUnits);
    }
    m_result[kPathUnits - 1] = 0;
    // Text with neither prefix also leaves here, because ok is still false.
    if (!ok || m_result[0] == 0) {
        m_result[0] = 0;
        return std::nullopt;
    }
    auto expanded = FolderWithRest(m_result, text + length);
    m_result[0] = 0;
    return expanded;
}

// Resolves dots in the first token, then appends the rest of the line unchanged, so that
// ResolveAbsolute can still try longer prefixes of an unquoted name with blanks.
std::optional<std::u16string> CCmdLineParser::JoinCurrentDirectory(const char16_t* text,
                                                                   bool quoted) {
    m_result[0] = 0;
    const bool ok = m_env.QueryCurrentDirectory(m_result, kPathUnits);
    m_result[kPathUnits - 1] = 0;
    std::u16string path(ok ? m_result : u"");
    m_result[0] = 0;
    if (!ok || path.empty()) {
        return std::nullopt;
    }
    // "C:\" becomes "C:", which gets one backslash back before the next name and has none that
    // ".." could cut, so a step above the root fails.
    if (path.back() == u'\\') {
        path.pop_back();
    }

    const char16_t* end = text;
    if (quoted) {
        while (*end != 0 && *end != u'"') {
            ++end;
        }
        if (*end == 0) {
            return std::nullopt;
        }
    } else {
        while (*end != 0 && !IsBlank(*end)) {
            ++end;
        }
    }
    char16_t token[kPathUnits];
    if (!NormalizingCopy(text, size_t(end - text), token) || token[0] == 0) {
        return std::nullopt;
    }

    // A separator is noted first and written just before the next name. From "C:\Users\me", the
    // token "sub\..\local.exe" adds "\sub", cuts it again at "..\", then adds "\local.exe".
    bool separatorPending = true;
    for (size_t i = 0; token[i] != 0;) {
        if (path.size() >= kPathUnits) {
            return std::nullopt;
        }
        if (token[i] == u'.' && token[i + 1] == u'.' && token[i + 2] == u'\\') {
            const size_t cut = path.rfind(u'\\');
            if (cut == std::u16string::npos) {
                return std::nullopt;
            }
            path.resize(cut);
            separatorPending = true;
            i += 3;
        } else if (token[i] == u'.' && IsSeparator(token[i + 1])) {
            separatorPending = true;
            i += 2;
        } else if (token[i] == u'\\') {
            separatorPending = true;
            ++i;
        } else {
            if (separatorPending) {
                path += u'\\';
                separatorPending = false;
            }
            path += token[i];
            ++i;
        }
    }
    // A token that ends in a separator, such as "sub\", names no file.
    if (separatorPending) {
        return std::nullopt;
    }
    // For a quoted line this starts with the closing quote, which ResolveAbsolute needs to find
    // the end of the path.
    path += end;
    return path;
}

// Expects m_result to hold a normalised relative name. Looks in the system directory, then the
// Windows directory, then the PATH entries in order.
bool CCmdLineParser::Search(const char16_t* extensions) {
    const char16_t* tokenStart = m_result;
    while (IsSeparator(*tokenStart)) {
        ++tokenStart;
    }
    const std::u16string token(tokenStart);

    // Builds dir\token into candidate and probes it.
    char16_t candidate[kPathUnits];
    auto tryDirectory = [&](const char16_t* dir, size_t dirLength) {
        if (dirLength == 0) {
            return false;
        }
        const bool slash = dir[dirLength - 1] != u'\\';
        const size_t total = dirLength + (slash ? 1 : 0) + token.size();
        // The longest candidate is 258 units: a directory of 252, a backslash and "t.exe" pass,
        // and a directory of 253 is refused.
        if (total + 1 > kPathUnits - 1) {
            return false;
        }
        size_t n = 0;
        for (size_t i = 0; i < dirLength; ++i) {
            candidate[n++] = dir[i];
        }
        if (slash) {
            candidate[n++] = u'\\';
        }
        for (char16_t c : token) {
            candidate[n++] = c;
        }
        candidate[n] = 0;
        return ProbeFile(candidate, extensions);
    };
    // The first directory holding the file decides. Without its long form there is no full
    // path to give, and the result still holds the bare token: fail.
    auto found = [&]() {
        if (SetLongForm(candidate)) {
            return true;
        }
        m_result[0] = 0;
        return false;
    };

    char16_t dir[kPathUnits];
    dir[0] = 0;
    // A folder that can't be queried costs just its own step; the search goes on with the next
    // one.
    if (m_env.QuerySystemDirectory(dir, kPathUnits)) {
        dir[kPathUnits - 1] = 0;
        if (tryDirectory(dir, Length(dir))) {
            return found();
        }
    }
    dir[0] = 0;
    if (m_env.QueryWindowsDirectory(dir, kPathUnits)) {
        dir[kPathUnits - 1] = 0;
        if (tryDirectory(dir, Length(dir))) {
            return found();
        }
    }

    const std::optional<std::u16string> pathVariable = m_env.QueryPathVariable();
    if (!pathVariable) {
        return false;
    }
    const std::u16string& value = *pathVariable;
    size_t pos = 0;
    while (pos < value.size()) {
        while (pos < value.size() && (value[pos] == u';' || IsBlank(value[pos]))) {
            ++pos;
        }
        if (pos >= value.size()) {
            break;
        }
        size_t end = value.find(u';', pos);
        if (end == std::u16string::npos) {
            end = value.size();
        }
        // A relative entry would give a path relative to whatever directory is current.
        if (NormalizingCopy(value.data() + pos, end - pos, dir) && IsFullPath(dir) &&
            tryDirectory(dir, Length(dir))) {
            return found();
        }
        pos = end;
    }
    return false;
}

bool CCmdLineParser::IsFile(const char16_t* path) {
    const auto attributes = m_env.QueryFileAttributes(path);
    return attributes && (*attributes & kAttrDirectory) == 0;
}

// candidate must have room for kPathUnits units. On success it holds the name that was found, with
// any added extension; on failure it is as it came in.
bool CCmdLineParser::ProbeFile(char16_t* candidate, const char16_t* extensions) {
    if (IsFile(candidate)) {
        DropIgnoredTail(candidate);
        return true;
    }
    const size_t length = Length(candidate);
    size_t nameStart = 0;
    bool haveBackslash = false;
    for (size_t i = 0; i < length; ++i) {
        if (candidate[i] == u'\\') {
            nameStart = i + 1;
            haveBackslash = true;
        }
    }
    if (!haveBackslash) {
        for (size_t i = 0; i < length; ++i) {
            if (candidate[i] == u'/') {
                nameStart = i + 1;
            }
        }
    }
    // Dots in folder names don't count: "C:\my.dir\app" still gets extensions, "C:\Tools\app.old"
    // does not.
    for (size_t i = nameStart; i < length; ++i) {
        if (candidate[i] == u'.') {
            return false;
        }
    }
    if (extensions == nullptr) {
        return false;
    }
    for (const char16_t* ext = extensions; *ext != 0;) {
        size_t extLength = 0;
        while (ext[extLength] != 0 && ext[extLength] != u';') {
            ++extLength;
        }
        // Leaves room for the terminator: a name of 255 units takes ".exe" and reaches 259, one of
        // 256 does not.
        if (length + 1 + extLength < kPathUnits) {
            candidate[length] = u'.';
            for (size_t i = 0; i < extLength; ++i) {
                candidate[length + 1 + i] = ext[i];
            }
            candidate[length + 1 + extLength] = 0;
            if (IsFile(candidate)) {
                return true;
            }
        }
        ext += extLength;
        if (*ext == u';') {
            ++ext;
        }
    }
    // The tries overwrote the terminator of the bare name.
    candidate[length] = 0;
    return false;
}

bool CCmdLineParser::SetLongForm(const char16_t* candidate) {
    bool hasTilde = false;
    for (const char16_t* p = candidate; *p != 0; ++p) {
        hasTilde = hasTilde || *p == u'~';
    }
    const size_t length = Length(candidate);
    // A path without a tilde can't hold a generated short name like PROGRA~1, so it is kept as
    // written, letter case included.
    if (IsAbsoluteStart(candidate) && !hasTilde && length < kResultUnits) {
        for (size_t i = 0; i <= length; ++i) {
            m_result[i] = candidate[i];
        }
        return true;
    }
    // A local buffer, so that a failed query leaves an earlier find in m_result untouched; the
    // prefix loop in ResolveAbsolute relies on that.
    char16_t longForm[kPathUnits];
    if (!m_env.QueryLongPathName(candidate, longForm, kPathUnits)) {
        return false;
    }
    longForm[kPathUnits - 1] = 0;
    const size_t longLength = Length(longForm);
    for (size_t i = 0; i <= longLength; ++i) {
        m_result[i] = longForm[i];
    }
    return true;
}

void CCmdLineParser::KeepArguments(const char16_t* pos) {
    if (!(m_options & CLP_KEEP_ARGUMENTS)) {
        return;
    }
    while (IsBlank(*pos)) {
        ++pos;
    }
    // Blanks alone leave no arguments, so GetArguments gives null rather than an empty text. The
    // copy is needed because pos can point into an expanded string that is gone when Parse
    // returns.
    if (*pos != 0) {
        m_arguments.emplace(pos);
    }
}

CRunoptCmdLineParser::CRunoptCmdLineParser(ICmdLineEnv& env)
    : m_env(env),
      m_parser(CLP_CURRENT_DIR | CLP_SYSTEM_SEARCH | CLP_TRY_EXTENSIONS | CLP_KEEP_ARGUMENTS, env) {
}

std::u16string CRunoptCmdLineParser::GetPath(const char16_t* commandLine) {
    if (m_parser.Parse(commandLine)) {
        return m_parser.GetFilePath();
    }
    // This text has not been checked against the disk: it may name a missing file or still hold a
    // placeholder. A null line is passed on as an empty one.
    return m_env.QueryFirstArgument(commandLine ? commandLine : u"").value_or(std::u16string());
}

}  // namespace VX::CmdLine
