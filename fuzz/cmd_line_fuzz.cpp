// Feeds arbitrary UTF-16 command lines, with every combination of options, to the
// command-line parser against an in-memory machine whose folders, files and long forms reach
// the 260-unit path limit. Checks what a caller relies on: a terminated result, a path only
// on success, a path that names an existing file, and arguments taken from the line's tail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "startdeck/cmdline/cmd_line_parser.h"
#include "startdeck/cmdline/fake_cmdline_env.h"

namespace {

using VX::CmdLine::CCmdLineParser;
using VX::CmdLine::CRunoptCmdLineParser;
using VX::CmdLine::kResultUnits;
using VX::CmdLine::TestUtil::FakeCmdLineEnv;

// A folder name that makes "C:\<name>\a.exe" exactly `units` long.
std::u16string LongFolder(size_t units) {
    return std::u16string(units - 9, u'L');
}

void AddMachine(FakeCmdLineEnv& env, uint8_t flags) {
    env.AddFile(u"C:\\Program Files\\App\\app.exe");
    env.AddFile(u"C:\\PROGRA~1\\App\\app.exe", u"C:\\Program Files\\App\\app.exe");
    env.AddFile(u"C:\\Program.exe");
    env.AddFile(u"C:\\Windows\\system32\\svchost.exe");
    env.AddFile(u"C:\\Windows\\notepad.exe");
    env.AddFile(u"C:\\Temp\\setup.cmd");
    env.AddFile(u"C:\\Users\\app.exe");
    env.AddFile(u"C:\\Users\\me\\a b.exe");
    env.AddFile(u"\\\\srv\\share\\a.exe");
    env.AddFile(u"C:\\Bin\\tool.pif");
    env.AddFileWithoutLongForm(u"C:\\Bin\\nolong.exe");
    env.AddDirectory(u"C:\\Bin\\dir.exe");
    // Paths of 258, 259 and 260 units: around the limit of every buffer.
    for (size_t units : {258u, 259u, 260u}) {
        env.AddFile(u"C:\\" + LongFolder(units) + u"\\a.exe");
    }
    // A short name whose long form does not fit.
    env.AddFile(u"C:\\LONG~1\\a.exe", u"C:\\" + LongFolder(262) + u"\\a.exe");
    if ((flags & 0x10) != 0) {
        env.pathVariable.reset();
    } else {
        env.pathVariable = u";; C:\\Bin ;C:/" + LongFolder(259) + u";relative;C:\\;";
    }
    if ((flags & 0x20) != 0) {
        env.currentDirectory = u"C:\\" + LongFolder(258);
    }
    if ((flags & 0x40) != 0) {
        env.programFiles.reset();
        env.tempDirectory = u"";
    }
    if ((flags & 0x80) != 0) {
        env.windowsDirectory = u"C:\\" + LongFolder(259) + u"\\";
    }
}

size_t BoundedLength(const char16_t* s, size_t cap) {
    size_t n = 0;
    while (n < cap && s[n] != 0) {
        ++n;
    }
    return n;
}

bool EndsWith(const std::u16string& text, const char16_t* tail) {
    const std::u16string t(tail);
    return t.size() <= text.size() && text.compare(text.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The last byte chooses options and machine; the bytes before it are the line.
    const uint8_t flags = data[size - 1];
    const uint8_t options = flags & 0x0F;
    // The line in a heap block of exactly its length plus the terminator, so that
    // AddressSanitizer catches a read past its end.
    const size_t units = (size - 1) / 2;
    std::vector<char16_t> line(units + 1, 0);
    std::memcpy(line.data(), data, units * 2);
    const std::u16string text(line.data());

    FakeCmdLineEnv env;
    AddMachine(env, flags);

    CCmdLineParser parser(options, env);
    const bool ok = parser.Parse(line.data());
    const char16_t* path = parser.GetFilePath();
    const size_t length = BoundedLength(path, kResultUnits);
    if (length == kResultUnits || ok != (length != 0)) {
        std::abort();
    }
    if (!ok && parser.GetArguments() != nullptr) {
        std::abort();
    }
    if (ok) {
        const auto attributes = env.QueryFileAttributes(path);
        if (!attributes || (*attributes & VX::CmdLine::kAttrDirectory) != 0) {
            std::abort();
        }
        // Arguments come from the line's tail, except that a placeholder's folder may hold
        // blanks and so give some of them.
        const char16_t* arguments = parser.GetArguments();
        const bool placeholder = text.find(u'%') != std::u16string::npos;
        if (arguments != nullptr &&
            (*arguments == 0 || (options & VX::CmdLine::CLP_KEEP_ARGUMENTS) == 0 ||
             (!placeholder && !EndsWith(text, arguments)))) {
            std::abort();
        }
    }
    // A parser serves many lines in turn: a second parse must not see the first one's state.
    const std::u16string first(path);
    const bool again = parser.Parse(line.data());
    if (again != ok || first != parser.GetFilePath()) {
        std::abort();
    }

    CRunoptCmdLineParser runopt(env);
    const std::u16string resolved = runopt.GetPath(line.data());
    CCmdLineParser all(15, env);
    if (all.Parse(line.data()) && resolved != all.GetFilePath()) {
        std::abort();
    }
    return 0;
}
