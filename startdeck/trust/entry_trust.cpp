#include "startdeck/trust/entry_trust.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "startdeck/cmdline/cmd_line_parser.h"
#include "startdeck/scan/machine_wide.h"
#include "startdeck/trust/host_program.h"

namespace Security::Trust {

namespace {

using VX::CmdLine::CCmdLineParser;
using VX::CmdLine::ICmdLineEnv;

std::int32_t StatusOf(SignatureState state) {
    switch (state) {
        case SignatureState::Verified:
            return SignatureVerified;
        case SignatureState::NotVerified:
            return SignatureNotVerified;
        case SignatureState::Unsigned:
            return SignatureUnsigned;
        case SignatureState::NotChecked:
        default:
            return SignatureNotChecked;
    }
}

// The item's texts are wchar_t (UTF-16 on Windows, UTF-32 where this is tested natively); the
// resolver's are char16_t.
std::u16string ToU16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        const auto unit = static_cast<std::uint32_t>(c);
        if (sizeof(wchar_t) > 2 && unit > 0xFFFF && unit <= 0x10FFFF) {
            out += char16_t(0xD800 + ((unit - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((unit - 0x10000) & 0x3FF));
        } else {
            out += char16_t(unit);
        }
    }
    return out;
}

std::wstring ToWide(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (sizeof(wchar_t) > 2 && c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() &&
            text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            const std::uint32_t unit = 0x10000 + ((std::uint32_t(c) - 0xD800) << 10) +
                                       (std::uint32_t(text[i + 1]) - 0xDC00);
            out += static_cast<wchar_t>(unit);
            ++i;
        } else {
            out += static_cast<wchar_t>(c);
        }
    }
    return out;
}

template <typename Char>
Char Fold(Char c) {
    return (c >= Char('A') && c <= Char('Z')) ? Char(c + 32) : c;
}

template <typename Char>
bool SameNoCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) {
            return false;
        }
    }
    return true;
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix) {
    return text.size() >= suffix.size() &&
           SameNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::size_t FindNoCase(std::wstring_view text, std::wstring_view part) {
    if (part.size() > text.size()) {
        return std::wstring_view::npos;
    }
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (SameNoCase(text.substr(i, part.size()), part)) {
            return i;
        }
    }
    return std::wstring_view::npos;
}

// ---- the checked file ----

// A shortcut's arguments: its command line is the target, one blank, then the arguments.
std::u16string ShortcutArguments(const StartupItem& item) {
    const std::wstring_view line = item.commandLine;
    if (line.size() > item.target.size() && line.compare(0, item.target.size(), item.target) == 0) {
        return ToU16(line.substr(item.target.size() + 1));
    }
    return {};
}

// The text after the program in the entry's command line, as the resolver splits it: one
// parse, with the options the scan resolved the program with. A line that resolves to another
// file than the program (a value whose text is not the command line it starts) gives none.
std::u16string CommandArguments(const StartupItem& item, std::u16string_view program,
                                ICmdLineEnv& env) {
    if (item.commandLine.empty()) {
        return {};
    }
    CCmdLineParser parser(VX::CmdLine::CLP_CURRENT_DIR | VX::CmdLine::CLP_SYSTEM_SEARCH |
                              VX::CmdLine::CLP_TRY_EXTENSIONS | VX::CmdLine::CLP_KEEP_ARGUMENTS,
                          env);
    const std::u16string line = ToU16(item.commandLine);
    if (!parser.Parse(line.c_str()) ||
        !SameNoCase(std::u16string_view(parser.GetFilePath()), program)) {
        return {};
    }
    const char16_t* arguments = parser.GetArguments();
    return arguments ? std::u16string(arguments) : std::u16string();
}

// ---- paths ----

// A path as compared: "\\?\" and "\??\" taken off, '/' as '\', "." and ".." folded away, no
// trailing backslash, ASCII lower case.
std::wstring ComparablePath(std::wstring_view path) {
    for (const std::wstring_view prefix :
         {std::wstring_view(L"\\\\?\\"), std::wstring_view(L"\\??\\")}) {
        if (path.substr(0, prefix.size()) == prefix) {
            path.remove_prefix(prefix.size());
            if (path.size() >= 4 && SameNoCase(path.substr(0, 4), std::wstring_view(L"UNC\\"))) {
                path.remove_prefix(4);
                // \\?\UNC\server\share is \\server\share
                std::wstring unc = L"\\\\";
                unc += path;
                return ComparablePath(unc);
            }
            break;
        }
    }
    std::wstring lead;  // "c:" or "\\" (a share)
    if (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') &&
        (path[1] == L'\\' || path[1] == L'/')) {
        lead = L"\\\\";
        path.remove_prefix(2);
    }
    std::vector<std::wstring_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(L"\\/", start);
        if (end == std::wstring_view::npos) {
            end = path.size();
        }
        const std::wstring_view part = path.substr(start, end - start);
        if (part == L"..") {
            if (parts.size() > 1) {  // never above the drive or share
                parts.pop_back();
            }
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::wstring out = lead;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += L'\\';
        }
        out += parts[i];
    }
    for (wchar_t& c : out) {
        c = Fold(c);
    }
    return out;
}

// The part of `path` below `folder` (both comparable), or nullopt when it is not below it.
std::optional<std::wstring_view> Below(std::wstring_view path, std::wstring_view folder) {
    if (folder.empty() || path.size() <= folder.size() + 1 ||
        path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != L'\\') {
        return std::nullopt;
    }
    return path.substr(folder.size() + 1);
}

// ---- the notes ----

bool NotVerifiedFile(const StartupItem& item, const Signature& signature) {
    return !item.checkedFile.empty() && (signature.state == SignatureState::NotVerified ||
                                         signature.state == SignatureState::Unsigned);
}

std::wstring StateWord(const Signature& signature) {
    return signature.state == SignatureState::Unsigned ? L"Unsigned" : L"Not verified";
}

// Programs the logon screen starts before anyone has logged on (the accessibility tools).
constexpr std::array<std::wstring_view, 7> kLogonScreenPrograms{
    L"sethc.exe",   L"utilman.exe",       L"osk.exe",      L"narrator.exe",
    L"magnify.exe", L"displayswitch.exe", L"atbroker.exe",
};

constexpr std::wstring_view kImageOptions =
    L"\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\";

// The program an image debugger value is set on: "...\Image File Execution Options\<program>
// \Debugger", in either registry view. Empty for any other place.
std::wstring_view DebuggedProgram(const StartupItem& item) {
    if (item.kind != Other) {
        return {};
    }
    const std::wstring_view where = item.where;
    const std::size_t at = FindNoCase(where, kImageOptions);
    if (at == std::wstring_view::npos) {
        return {};
    }
    const std::wstring_view rest = where.substr(at + kImageOptions.size());
    const std::size_t slash = rest.find(L'\\');
    if (slash == std::wstring_view::npos || slash == 0 ||
        !SameNoCase(rest.substr(slash + 1), std::wstring_view(L"Debugger"))) {
        return {};
    }
    return rest.substr(0, slash);
}

bool IsLogonScreenProgram(std::wstring_view program) {
    for (const std::wstring_view name : kLogonScreenPrograms) {
        if (SameNoCase(program, name)) {
            return true;
        }
    }
    return false;
}

// What a system place does with the file it names, for the places where an unverified file
// is notable whoever starts it; empty for other places.
std::wstring_view SystemPlace(const StartupItem& item) {
    if (item.kind != Other) {
        return {};
    }
    const std::wstring_view where = item.where;
    if (FindNoCase(where, L"\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\") !=
        std::wstring_view::npos) {
        return L"started by Winlogon at every logon";
    }
    if (EndsWithNoCase(where, L"\\Microsoft\\Windows NT\\CurrentVersion\\Windows\\AppInit_DLLs")) {
        return L"loaded into every program that loads user32";
    }
    if (EndsWithNoCase(where, L"\\Control\\Session Manager\\BootExecute")) {
        return L"run by the session manager before Windows starts";
    }
    return {};
}

void AddNote(std::wstring& notes, const std::wstring& note) {
    if (!notes.empty()) {
        notes += L"; ";
    }
    notes += note;
}

}  // namespace

void FillCheckedFile(StartupItem& item, ICmdLineEnv& env) {
    item.host.clear();
    const bool shortcut = !item.target.empty();
    const std::wstring& program = shortcut ? item.target : item.path;
    item.checkedFile = program;
    if (program.empty()) {
        return;
    }
    const std::u16string program16 = ToU16(program);
    // Without arguments FindHostTarget only looks at the program's name and folder: entries
    // that start no host cost no parse.
    if (!FindHostTarget(program16, u"", env)) {
        return;
    }
    const std::u16string arguments =
        shortcut ? ShortcutArguments(item) : CommandArguments(item, program16, env);
    const std::optional<HostTarget> found = FindHostTarget(program16, arguments, env);
    if (!found) {
        return;  // not reached: the same program was a host a moment ago
    }
    item.host = ToWide(found->host);
    item.checkedFile = ToWide(found->target);
}

bool InWritableFolder(const std::wstring& file, const WritableFolders& folders) {
    if (file.empty()) {
        return false;
    }
    const std::wstring path = ComparablePath(file);
    for (const std::wstring& tree : folders.trees) {
        if (Below(path, ComparablePath(tree))) {
            return true;
        }
    }
    for (const std::wstring& root : folders.roots) {
        const std::optional<std::wstring_view> rest = Below(path, ComparablePath(root));
        if (rest && rest->find(L'\\') == std::wstring_view::npos) {
            return true;
        }
    }
    return false;
}

ItemTrust JudgeItem(const StartupItem& item, const Signature& signature,
                    const WritableFolders& folders) {
    ItemTrust trust;
    trust.signature = StatusOf(signature.state);
    trust.publisher = signature.publisher;
    trust.reason = signature.reason;
    trust.windowsEntry = !item.checkedFile.empty() && signature.state == SignatureState::Verified &&
                         signature.windowsPublisher && signature.microsoftRoot;

    const bool notVerified = NotVerifiedFile(item, signature);
    if (notVerified && IsMachineWide(item) && InWritableFolder(item.checkedFile, folders)) {
        AddNote(trust.notes,
                StateWord(signature) +
                    L", in a folder any user can write, started for the whole machine");
    }
    const std::wstring_view debugged = DebuggedProgram(item);
    if (!debugged.empty() && IsLogonScreenProgram(debugged)) {
        AddNote(trust.notes, L"Runs in place of " + std::wstring(debugged) +
                                 L", which the logon screen can start");
    }
    const std::wstring_view place = SystemPlace(item);
    if (notVerified && !place.empty()) {
        AddNote(trust.notes, StateWord(signature) + L", " + std::wstring(place));
    }
    // A notable row is never hidden as Windows' own: a debugger on sethc.exe that starts the
    // system's own cmd.exe is the row to see.
    if (!trust.notes.empty()) {
        trust.windowsEntry = false;
    }
    return trust;
}

std::wstring PublisherText(const ItemTrust& trust) {
    switch (trust.signature) {
        case SignatureVerified:
            return L"(Verified) " + trust.publisher;
        case SignatureNotVerified:
            return L"(Not verified) " + trust.publisher;
        default:
            return {};
    }
}

std::wstring SignatureText(const ItemTrust& trust) {
    switch (trust.signature) {
        case SignatureVerified:
            return L"Verified";
        case SignatureNotVerified:
            return trust.reason.empty() ? L"Not verified" : L"Not verified: " + trust.reason;
        case SignatureUnsigned:
            return L"Unsigned";
        case SignatureNotChecked:
            return L"Not checked";
        default:
            return {};
    }
}

}  // namespace Security::Trust
