// startdeck.exe /export, /compare and /? end to end under Wine: the program started with
// redirected std handles as a scheduled job or a script starts it, against entries seeded in
// the rig's prefix. The export of the seeded machine is left in VX_ARTIFACTS for the host's own
// CSV and JSON readers (read_startdeck_export.py, run by ctest after this test).
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>
#include <mstask.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "startdeck/export/csv_export.h"
#include "startdeck/export/export_command.h"
#include "startdeck/export/export_commands.h"
#include "startdeck/export/json_export.h"
#include "startdeck/sources/services/service_test_util.h"
#include "startdeck/sources/store/test_folders.h"
#include "startdeck/trust/test/signed_fixtures.h"
#include "tests/e2e/program_under_test.h"
#include "tests/rig/test_rig.h"
#include "tests/rig/wait.h"
#include "vx/win/com_init.h"
#include "vx/win/com_ptr.h"
#include "vx/win/scoped_handle.h"
#include "vx/win/u16.h"

namespace {

using Security::Export::ExportRow;
using VX::TestRig::KnownFolder;
using VX::Win::UniqueHandle;

// Limit for one whole run of the program. A run that passes it is killed and reported as not
// ended, which is how the quiet pipe test tells a stall.
constexpr DWORD kWaitMs = 120000;
constexpr wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// Windows' own switches for Run values. A switch has the name of the Run value it belongs to and
// sits under the same root.
constexpr wchar_t kApprovedRun[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// The same kind of switch for files of the startup folder, named after the file with its
// extension.
constexpr wchar_t kApprovedFolder[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

// The buffer needs no first measuring call: UTF-8 gives at most one UTF-16 unit for each byte. A
// two-byte letter becomes one unit, a four-byte emoji two. Empty input converts to 0 units and so
// to an empty string.
std::wstring Utf8ToWide(const std::string& bytes) {
    std::wstring text(bytes.size(), L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                        text.data(), static_cast<int>(text.size()));
    text.resize(n > 0 ? n : 0);
    return text;
}

// The other way round, for gtest messages. Four bytes a unit is ample: a single unit takes at most
// three bytes and a surrogate pair four for its two units. The string is then cut to what was
// written.
std::string Narrow(const std::wstring& text) {
    std::string bytes(text.size() * 4, '\0');
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                              static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(n > 0 ? n : 0);
    return bytes;
}

// Splits at CR LF only; a lone line feed stays inside its line. "a\r\nb\r\n" gives two lines, with
// no empty one after the last break, and a last line without a break still counts. Empty text
// gives no lines, so a size of 1 means exactly one line was printed.
std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(L"\r\n", start);
        lines.push_back(text.substr(start, end == std::wstring::npos ? end : end - start));
        start = end == std::wstring::npos ? text.size() : end + 2;
    }
    return lines;
}

// The defaults describe a run that did not happen: not ended, and a code that equals none of the
// exit codes the tests expect, so a failed start cannot pass for a result.
struct Outcome {
    bool ended = false;
    DWORD code = ~0u;
    std::wstring out;
    std::wstring err;
};

// Reads until ReadFile fails, which it does once the last write end of the pipe is closed. The
// bytes are gathered undecoded, because a block of 4096 may end in the middle of a UTF-8
// character.
std::string ReadAll(HANDLE pipe) {
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    return bytes;
}

// startdeck.exe (the program itself, beside the test binaries' folder) with `arguments`, its
// standard output and error redirected into pipes, as a scheduled job or a script runs it.
Outcome RunStartdeck(const std::wstring& arguments) {
    // The first program of the prefix that needs the desktop starts Wine's desktop process
    // and hands it its standard error, which would then keep the pipe below open for good:
    // this process starts the desktop first.
    ::GetDesktopWindow();
    Outcome outcome;
    // Makes all four pipe ends inheritable; the two read ends are taken out again below, so that
    // the child receives just the ends it writes to.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    UniqueHandle outRead, outWrite, errRead, errWrite;
    if (!::CreatePipe(outRead.Receive(), outWrite.Receive(), &inherit, 0) ||
        !::CreatePipe(errRead.Receive(), errWrite.Receive(), &inherit, 0)) {
        return outcome;
    }
    ::SetHandleInformation(outRead.Get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead.Get(), HANDLE_FLAG_INHERIT, 0);
    const std::wstring exe = VX::TestRig::BinaryDirectory() + L"..\\startdeck.exe";
    // A string of its own and not a constant, since CreateProcessW may write into the command line
    // buffer. The quotes keep a path with spaces in one piece as the first argument.
    std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Without this flag the two handles set below would be ignored. They reach the child because
    // CreateProcessW is called with handle inheritance on.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outWrite.Get();
    startup.hStdError = errWrite.Get();
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          nullptr, &startup, &info)) {
        ADD_FAILURE() << "CreateProcessW failed: " << ::GetLastError();
        return outcome;
    }
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    // This process has to let go of its copies of the write ends before it reads: the pipes end
    // only when the last writer is gone, and with these two open the joins below would wait for
    // good.
    outWrite.Reset();
    errWrite.Reset();
    std::string out, err;
    // One thread for each pipe, both running while the process is waited for. Read one after the
    // other, a child that fills the pipe not being read would block in its write and never exit.
    std::thread readErr([&] { err = ReadAll(errRead.Get()); });
    std::thread readOut([&] { out = ReadAll(outRead.Get()); });
    // A run past the limit is terminated, which closes its write ends and so lets the readers
    // finish. `ended` stays false then, and tells this case from a program that exited by itself.
    outcome.ended = ::WaitForSingleObject(process.Get(), kWaitMs) == WAIT_OBJECT_0;
    if (!outcome.ended) {
        ::TerminateProcess(process.Get(), 99);
    }
    // The threads fill `out` and `err`, so both have to be joined before the texts are decoded
    // below.
    readOut.join();
    readErr.join();
    ::GetExitCodeProcess(process.Get(), &outcome.code);
    outcome.out = Utf8ToWide(out);
    outcome.err = Utf8ToWide(err);
    return outcome;
}

// Creates the key when it is missing. The size counts bytes with the terminating null: the 12
// characters of C:\vx\on.exe make 13 * 2 = 26. A failed ASSERT leaves this helper only; the test
// is marked as failed but goes on.
void SetText(HKEY root, const wchar_t* key, const std::wstring& name, const std::wstring& data) {
    ASSERT_EQ(::SHSetValueW(root, key, name.c_str(), REG_SZ, data.c_str(),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// Writes 12 bytes, the state first and the other eleven zero. The export test passes 2 for the
// entry it names switched on and 3 for the one it names switched off.
void SetSwitch(HKEY root, const wchar_t* key, const std::wstring& name, BYTE state) {
    const BYTE bytes[12] = {state};
    ASSERT_EQ(::SHSetValueW(root, key, name.c_str(), REG_BINARY, bytes, sizeof(bytes)),
              ERROR_SUCCESS);
}

// A folder under the temp path, made when it is missing. One from an earlier run is kept with its
// files, so a test that depends on a file being absent or new has to delete or overwrite it.
std::wstring Folder(const std::wstring& name) {
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + name;
    ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    return folder;
}

// The folder ctest keeps artefacts in (VX_ARTIFACTS, a host path, seen through drive Z:).
std::wstring Artifacts() {
    wchar_t folder[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"VX_ARTIFACTS", folder, MAX_PATH);
    // The call returns 0 when the variable is not set, and the size it would need when the buffer
    // is too small; both cases fall back to a temp folder, so the test also runs outside ctest.
    if (n == 0 || n >= MAX_PATH) {
        return Folder(L"vx export artifacts");
    }
    // The host path /build/out becomes Z:\build\out.
    std::wstring path = std::wstring(L"Z:") + folder;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// Reads an export back with the program's own parsers, chosen by the file's extension. `rows` is
// what the tests look at; a text that does not parse records a failure with the parser's message
// and returns false, so that the caller's ASSERT stops the test.
bool ReadRows(const std::wstring& file, std::vector<ExportRow>& rows) {
    UniqueHandle handle(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    if (!handle) {
        return false;
    }
    std::string bytes(::GetFileSize(handle.Get(), nullptr), '\0');
    DWORD got = 0;
    ::ReadFile(handle.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    std::u16string error;
    // The length is checked first because size() - 5 is unsigned and would wrap for a shorter
    // name. Whatever does not end in .json is read as CSV.
    const bool json = file.size() > 5 && file.substr(file.size() - 5) == L".json";
    const bool read = json ? Security::Export::ParseJson(bytes, rows, error)
                           : Security::Export::ParseCsv(bytes, rows, error);
    EXPECT_TRUE(read) << Narrow(VX::Win::ToWide(error));
    return read;
}

// Returns the first row of that name, or null. The pointer goes into `rows`, so it holds only as
// long as the vector is not changed.
const ExportRow* FindRow(const std::vector<ExportRow>& rows, const std::wstring& name) {
    for (const ExportRow& row : rows) {
        if (row.name == VX::Win::ToU16(name)) {
            return &row;
        }
    }
    return nullptr;
}

// A Task Scheduler 1.0 work item; its parameters set anew when it exists.
void SetV1Task(const std::wstring& name, const std::wstring& application,
               const std::wstring& parameters) {
    // Declared first so that it is destroyed last, after the interface pointers below have gone
    // out of scope.
    VX::Win::ScopedCoInit com(COINIT_APARTMENTTHREADED);
    VX::Win::ComPtr<ITaskScheduler> scheduler;
    ASSERT_HRESULT_SUCCEEDED(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                                IID_ITaskScheduler, scheduler.ReceiveVoid()));
    VX::Win::ComPtr<ITask> task;
    // Activate opens a work item that exists, which is how a second call in the same test changes
    // /old to /new. It fails when there is none, and only then is a new item made.
    if (FAILED(scheduler->Activate(name.c_str(), IID_ITask,
                                   reinterpret_cast<IUnknown**>(task.Receive())))) {
        ASSERT_HRESULT_SUCCEEDED(scheduler->NewWorkItem(
            name.c_str(), CLSID_CTask, IID_ITask, reinterpret_cast<IUnknown**>(task.Receive())));
    }
    ASSERT_HRESULT_SUCCEEDED(task->SetApplicationName(application.c_str()));
    ASSERT_HRESULT_SUCCEEDED(task->SetParameters(parameters.c_str()));
    // The settings above exist in memory only until IPersistFile saves them; a null name writes
    // the item to its own file.
    VX::Win::ComPtr<IPersistFile> file;
    ASSERT_HRESULT_SUCCEEDED(task->QueryInterface(IID_IPersistFile, file.ReceiveVoid()));
    // The scheduler service may be reading the file just now.
    EXPECT_TRUE(VX::TestRig::Eventually([&] { return SUCCEEDED(file->Save(nullptr, TRUE)); }));
}

// Run value names that begin like spreadsheet formulas (read_startdeck_export.py knows them).
constexpr const wchar_t* kFormulaNames[] = {L"=cmd|' /C calc'!A0", L"+1", L"-2", L"@SUM(A1)"};

// The machine the host's readers check (read_startdeck_export.py knows these names): texts
// with commas, quotes, line breaks and non-Latin letters; names that begin like formulas;
// Windows' switch both ways; a file the host hashes itself.
// Who signed each entry's file, end to end: a program signed for a root the machine trusts, one
// whose root it does not know, a DLL that rundll32 runs, an unsigned program started for the
// whole machine from Users\Public; then the signed program swapped for an unsigned one under
// its name, which /compare reports as a lost signature.
TEST(StartdeckExportTest, ExportTellsWhoSignedEachFileAndCompareSeesASignatureGo) {
    std::wstring why;
    // Has to come before the first export: trusted.exe counts as verified only once its root is
    // trusted on this machine.
    ASSERT_TRUE(Security::Trust::TestSupport::TrustTestRoot(why)) << Narrow(why);
    using Security::Trust::TestSupport::Fixture;
    const std::wstring folder = Folder(L"vx signed");
    const std::wstring signedTool = folder + L"\\signed tool.exe";
    const std::wstring hosted = folder + L"\\hosted.dll";
    wchar_t users[MAX_PATH] = {};
    // The call returns 0 when PUBLIC is not set, and the test cannot name the folder without it.
    ASSERT_GT(::GetEnvironmentVariableW(L"PUBLIC", users, MAX_PATH), 0u);
    const std::wstring planted = std::wstring(users) + L"\\vx_planted.exe";
    ASSERT_TRUE(::CopyFileW(Fixture(L"trusted.exe").c_str(), signedTool.c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW(Fixture(L"trusted.exe").c_str(), hosted.c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW(Fixture(L"unsigned.exe").c_str(), planted.c_str(), FALSE));
    SetText(HKEY_CURRENT_USER, kRun, L"VxSigned", L"\"" + signedTool + L"\" /tray");
    SetText(HKEY_CURRENT_USER, kRun, L"VxForeign", L"\"" + Fixture(L"untrusted.exe") + L"\"");
    // The command's program is rundll32, but the row is expected to tell the signer of the DLL and
    // to name the DLL under Runs. The DLL is a copy of trusted.exe, since its signature is what
    // counts here.
    SetText(HKEY_CURRENT_USER, kRun, L"VxHosted", L"rundll32.exe \"" + hosted + L"\",Start");
    // Under HKEY_LOCAL_MACHINE, unlike the other three: the expected note needs a command that
    // runs for the whole machine from a folder meant for all users.
    SetText(HKEY_LOCAL_MACHINE, kRun, L"VxPlanted", L"\"" + planted + L"\"");

    const std::wstring before = folder + L"\\before.csv";
    const std::wstring after = folder + L"\\after.json";
    Outcome outcome = RunStartdeck(L"/export \"" + before + L"\"");
    ASSERT_EQ(outcome.code, 0u) << Narrow(outcome.err);
    std::vector<ExportRow> rows;
    ASSERT_TRUE(ReadRows(before, rows));

    // The signature is given by its beginning, as a reason follows "Not verified: ". `runs` is
    // empty where the command starts the file itself, and `notable` says whether the Notes column
    // has to hold something.
    const struct {
        const wchar_t* name;
        std::u16string publisher;
        std::u16string signaturePrefix;
        std::u16string runs;
        bool notable;
    } cases[] = {
        {L"VxSigned", u"Startdeck Test Publisher", u"Verified", u"", false},
        {L"VxForeign", u"Startdeck Unknown Publisher", u"Not verified: ", u"", false},
        {L"VxHosted", u"Startdeck Test Publisher", u"Verified", VX::Win::ToU16(hosted), false},
        {L"VxPlanted", u"", u"Unsigned", u"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        const ExportRow* row = FindRow(rows, c.name);
        ASSERT_NE(row, nullptr);
        // These columns are checked for presence before they are dereferenced below; an empty text
        // counts as present.
        ASSERT_TRUE(row->publisher && row->signature && row->runs && row->notes);
        EXPECT_EQ(*row->publisher, c.publisher);
        // rfind with position 0 can match only at the start, so a result of 0 means the text
        // begins with the prefix.
        EXPECT_EQ(row->signature->rfind(c.signaturePrefix, 0), 0u)
            << Narrow(VX::Win::ToWide(*row->signature));
        EXPECT_EQ(*row->runs, c.runs);
        // Works both ways: VxPlanted has to have a note, and a note on one of the other three is a
        // failure too.
        EXPECT_EQ(row->notes->empty(), !c.notable) << Narrow(VX::Win::ToWide(*row->notes));
    }

    // Another file under the signed program's name: the same path, no signature.
    ASSERT_TRUE(::CopyFileW(Fixture(L"unsigned.exe").c_str(), signedTool.c_str(), FALSE));
    // The second export is JSON and the first CSV, so the comparison also crosses the two formats.
    outcome = RunStartdeck(L"/export \"" + after + L"\"");
    ASSERT_EQ(outcome.code, 0u) << Narrow(outcome.err);
    outcome = RunStartdeck(L"/compare \"" + before + L"\" \"" + after + L"\"");
    EXPECT_EQ(outcome.code, static_cast<DWORD>(Security::Export::kExitChanged))
        << Narrow(outcome.err);
    const std::vector<std::wstring> lines = Lines(outcome.out);
    // Looks the line up by its quoted name, so this test does not depend on the order of the
    // output or on other lines in it.
    const auto lost = std::find_if(lines.begin(), lines.end(), [](const std::wstring& line) {
        return line.find(L"\"VxSigned\"") != std::wstring::npos;
    });
    ASSERT_NE(lost, lines.end()) << Narrow(outcome.out);
    EXPECT_NE(lost->find(L"signature Verified -> Unsigned (no longer signed)"), std::wstring::npos)
        << Narrow(*lost);

    // The tests work on one registry, and values left here would turn up in the scans of later
    // ones.
    for (const wchar_t* name : {L"VxSigned", L"VxForeign", L"VxHosted"}) {
        ::SHDeleteValueW(HKEY_CURRENT_USER, kRun, name);
    }
    ::SHDeleteValueW(HKEY_LOCAL_MACHINE, kRun, L"VxPlanted");
}

TEST(StartdeckExportTest, ExportOfASeededMachineForTheHostsReaders) {
    const std::wstring artifacts = Artifacts();
    const std::wstring csv = artifacts + L"\\startdeck_export.csv";
    const std::wstring json = artifacts + L"\\startdeck_export.json";
    const std::wstring hashed = artifacts + L"\\startdeck_export_hashed.exe";
    ::DeleteFileW(csv.c_str());
    ::DeleteFileW(json.c_str());
    // A program that is there in every prefix, copied beside the exports so that the host can
    // reach the bytes and compute the same hash.
    const std::wstring notepad = KnownFolder(CSIDL_WINDOWS) + L"\\notepad.exe";
    ASSERT_TRUE(::CopyFileW(notepad.c_str(), hashed.c_str(), FALSE));

    // Commas and quotes in one command line: a CSV field with these has to be quoted and its
    // quotes doubled, or the columns after it shift.
    SetText(HKEY_LOCAL_MACHINE, kRun, L"Vx, comma",
            L"\"C:\\Program Files\\Vx Tool\\tool.exe\" /x,\"y\"");
    SetText(HKEY_LOCAL_MACHINE, kRun, L"Vx \"quoted\" name", L"C:\\vx\\q.exe \"a \"\"b\"\"\"");
    // Holds both CR LF and a lone line feed, so a reader that takes each line of the file for a
    // record would break this one apart.
    SetText(HKEY_LOCAL_MACHINE, kRun, L"Vx line\r\nbreak\nand more", L"C:\\vx\\line.exe");
    // Accented Latin, Japanese and Greek letters, and an emoji outside the basic plane, which
    // UTF-16 stores as a surrogate pair and UTF-8 as four bytes.
    SetText(HKEY_LOCAL_MACHINE, kRun,
            L"Vx \u00dcn\u00efc\u00f6d\u00e9 \u65e5\u672c\u8a9e \u0395\u03bb\u03bb\u03b7\u03bd"
            L"\u03b9\u03ba\u03ac \U0001F680",
            L"C:\\vx\\\u00fcn\u00ef\\\u65e5\u672c.exe /\u03c9");
    SetText(HKEY_LOCAL_MACHINE, kRun, L"Vx hashed", L"\"" + hashed + L"\" /hash");
    // Names a spreadsheet program would take for formulas.
    for (const wchar_t* name : kFormulaNames) {
        SetText(HKEY_LOCAL_MACHINE, kRun, name, L"C:\\vx\\formula.exe");
    }
    // A switch with state 2 beside its value, both machine-wide; the next pair is the user's, with
    // state 3. Value and switch have to share root and name to belong together.
    SetText(HKEY_LOCAL_MACHINE, kRun, L"Vx switched on", L"C:\\vx\\on.exe");
    SetSwitch(HKEY_LOCAL_MACHINE, kApprovedRun, L"Vx switched on", 2);
    SetText(HKEY_CURRENT_USER, kRun, L"Vx switched off", L"C:\\vx\\off.exe");
    SetSwitch(HKEY_CURRENT_USER, kApprovedRun, L"Vx switched off", 3);
    const std::wstring startupFile = L"Vx, startup \u00fc.exe";
    ASSERT_TRUE(::CopyFileW(notepad.c_str(),
                            (KnownFolder(CSIDL_STARTUP) + L"\\" + startupFile).c_str(), FALSE));
    // The file lies in the user's startup folder, so its switch goes under HKEY_CURRENT_USER.
    SetSwitch(HKEY_CURRENT_USER, kApprovedFolder, startupFile, 7);
    VX::ServiceTest::ServiceSettings wanted(L"VxExportSvc", SERVICE_WIN32_OWN_PROCESS,
                                            SERVICE_AUTO_START);
    // The texts are set before TestService is constructed from `wanted`, so that the service
    // starts out with them.
    wanted.displayName = L"Vx service, \"quoted\" \u2013 \u03a9mega";
    wanted.description = L"first line\r\nsecond, line";
    wanted.imagePath = L"\"C:\\vx svc\\svc.exe\" -k";
    VX::ServiceTest::TestService service(wanted);
    ASSERT_TRUE(service.Created());

    // The machine is scanned once for each format, and a good export says so on standard output
    // alone.
    for (const std::wstring& file : {csv, json}) {
        const Outcome outcome = RunStartdeck(L"/export \"" + file + L"\"");
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.code, 0u) << Narrow(outcome.err);
        EXPECT_EQ(outcome.err, L"");
        const auto lines = Lines(outcome.out);
        ASSERT_EQ(lines.size(), 1u) << Narrow(outcome.out);
        EXPECT_EQ(lines[0].rfind(L"exported ", 0), 0u) << Narrow(lines[0]);
        // The line has to end with the path exactly as it was given on the command line.
        EXPECT_EQ(lines[0].substr(lines[0].size() - file.size()), file);
    }
    // Two scans of one machine, one file of each kind: the same rows.
    std::vector<ExportRow> fromCsv, fromJson;
    ASSERT_TRUE(ReadRows(csv, fromCsv));
    ASSERT_TRUE(ReadRows(json, fromJson));
    // Compares the rows as a whole, in order, so a column lost or altered by one of the two
    // formats shows up even when no line here names it.
    EXPECT_EQ(fromCsv, fromJson);
    // Found only if both kinds of line break came through the CSV unchanged.
    EXPECT_NE(FindRow(fromCsv, L"Vx line\r\nbreak\nand more"), nullptr);
    // The names have to come back as they were seeded, without the mark the CSV puts before them.
    for (const wchar_t* name : kFormulaNames) {
        EXPECT_NE(FindRow(fromCsv, name), nullptr) << Narrow(name);
    }
    // The CSV's text marks are no change: its reader takes them away.
    const Outcome compared = RunStartdeck(L"/compare \"" + csv + L"\" \"" + json + L"\"");
    EXPECT_EQ(compared.code, 0u) << Narrow(compared.err);
    EXPECT_EQ(compared.out, L"");
    EXPECT_EQ(compared.err, L"");
}

TEST(StartdeckExportTest, CompareFindsAnAddedRunValueADisabledServiceAndAChangedTaskOnly) {
    const std::wstring folder = Folder(L"vx compare");
    const std::wstring before = folder + L"\\before.csv";
    const std::wstring after = folder + L"\\after.json";
    const std::wstring windows = KnownFolder(CSIDL_WINDOWS);
    const std::wstring notepad = windows + L"\\notepad.exe";
    ::SHDeleteValueW(HKEY_CURRENT_USER, kRun, L"VxCompareAdded");  // from an earlier run
    // Stays as it is through the whole test; the exact comparison of the output below fails if it
    // is reported.
    SetText(HKEY_LOCAL_MACHINE, kRun, L"VxCompareKeep", L"\"" + notepad + L"\" /keep");
    VX::ServiceTest::ServiceSettings wanted(L"VxCompareSvc", SERVICE_WIN32_OWN_PROCESS,
                                            SERVICE_AUTO_START);
    VX::ServiceTest::TestService service(wanted);
    ASSERT_TRUE(service.Created());
    // Sets /old even when an earlier run left the task with /new, so the change below is a real
    // one each time.
    SetV1Task(L"VxCompare", notepad, L"/old");

    Outcome outcome = RunStartdeck(L"/export \"" + before + L"\"");
    ASSERT_EQ(outcome.code, 0u) << Narrow(outcome.err);

    SetText(HKEY_CURRENT_USER, kRun, L"VxCompareAdded", L"C:\\vx\\added.exe /new");
    {
        VX::Win::UniqueServiceHandle manager(
            ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        // Opened with the one right the change needs. The block closes both service handles before
        // the second export starts.
        VX::Win::UniqueServiceHandle handle(
            ::OpenServiceW(manager.Get(), service.Name().c_str(), SERVICE_CHANGE_CONFIG));
        // Going from automatic start to start on demand is what the comparison reports as enabled
        // Yes -> No. SERVICE_NO_CHANGE and the null pointers leave the rest of the service alone,
        // so no second difference appears.
        ASSERT_TRUE(::ChangeServiceConfigW(handle.Get(), SERVICE_NO_CHANGE, SERVICE_DEMAND_START,
                                           SERVICE_NO_CHANGE, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr));
    }
    SetV1Task(L"VxCompare", notepad, L"/new");

    outcome = RunStartdeck(L"/export \"" + after + L"\"");
    ASSERT_EQ(outcome.code, 0u) << Narrow(outcome.err);

    // The whole output in its order: the startup entry, then the task, then the service. It is
    // compared as one vector, so a line too many fails as surely as one missing. The task is
    // listed under its file name, with .job added to the name it was made with.
    const std::vector<std::wstring> expected = {
        L"added Startup \"VxCompareAdded\" at HKEY_CURRENT_USER\\" + std::wstring(kRun) +
            L": C:\\vx\\added.exe /new",
        L"changed Task \"VxCompare.job\" at " + windows +
            L"\\Tasks\\VxCompare.job: command line \"" + notepad + L" /old\" -> \"" + notepad +
            L" /new\"",
        L"changed Service \"" + service.Name() +
            L"\" at HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + service.Name() +
            L": enabled Yes -> No",
    };
    // Two exports, and the first against the machine as it is now.
    for (const std::wstring& arguments :
         {L"/compare \"" + before + L"\" \"" + after + L"\"", L"/compare \"" + before + L"\""}) {
        SCOPED_TRACE(Narrow(arguments));
        outcome = RunStartdeck(arguments);
        // 2 is the exit code for differences found; 0 means none, and 1 is what the test of wrong
        // use expects.
        EXPECT_EQ(outcome.code, 2u) << Narrow(outcome.err);
        EXPECT_EQ(outcome.err, L"");
        const auto lines = Lines(outcome.out);
        EXPECT_EQ(lines, expected) << Narrow(outcome.out);
    }
    // Two comparisons without a difference: the later export against the machine, which has not
    // changed since, and the first export against itself. Both have to print nothing.
    for (const std::wstring& arguments :
         {L"/compare \"" + after + L"\"", L"/compare \"" + before + L"\" \"" + before + L"\""}) {
        outcome = RunStartdeck(arguments);
        EXPECT_EQ(outcome.code, 0u) << Narrow(arguments) << Narrow(outcome.err);
        EXPECT_EQ(outcome.out, L"") << Narrow(arguments);
    }
}

// A program given a debugger through Image File Execution Options: the debugger starts
// instead of it, a place malware uses to stay. Compare reports it as added, and nothing else.
TEST(StartdeckExportTest, CompareReportsANewImageFileDebuggerAsAdded) {
    const std::wstring ifeo =
        L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options";
    const std::wstring key = ifeo + L"\\vxcompare-target.exe";
    ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());  // from an earlier run
    // This export is the baseline, so it is taken after the key has been deleted; with the key
    // still there nothing would be new.
    const std::wstring before = Folder(L"vx compare ifeo") + L"\\before.json";
    Outcome outcome = RunStartdeck(L"/export \"" + before + L"\"");
    ASSERT_EQ(outcome.code, 0u) << Narrow(outcome.err);

    // Writing the value also creates the program's key under Image File Execution Options.
    SetText(HKEY_LOCAL_MACHINE, key.c_str(), L"Debugger", L"C:\\vx\\debugger.exe -p");
    // With one file the comparison scans the machine itself, so the key has to exist until this
    // run is over. It is deleted before the checks, so a failed one does not leave it behind.
    outcome = RunStartdeck(L"/compare \"" + before + L"\"");
    ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    EXPECT_EQ(outcome.code, 2u) << Narrow(outcome.err);
    // The name is that of the program's key, and the location goes on to the value, Debugger.
    // Comparing all lines also proves that nothing else was reported.
    EXPECT_EQ(
        Lines(outcome.out),
        std::vector<std::wstring>{L"added Other \"vxcompare-target.exe\" at HKEY_LOCAL_MACHINE\\" +
                                  key + L"\\Debugger: C:\\vx\\debugger.exe -p"})
        << Narrow(outcome.out);
}

// Names and sizes of the files in a folder.
std::map<std::wstring, DWORD> Listing(const std::wstring& folder) {
    // A map sorts by name, so two listings compare equal whatever order the file system returns.
    // Folders are in it too, the entries . and .. among them. A missing folder gives an empty map.
    std::map<std::wstring, DWORD> files;
    WIN32_FIND_DATAW found;
    VX::Win::UniqueFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (find) {
        do {
            files[found.cFileName] = found.nFileSizeLow;
        } while (::FindNextFileW(find.Get(), &found));
    }
    return files;
}

// Replaces a file of that name from an earlier run. The handle closes on return, so the program
// can open the file afterwards.
void WriteBytes(const std::wstring& path, const std::string& bytes) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(
        ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

// A file of `size` bytes that takes no room on the disk (Wine's files are sparse anyway).
void WriteSparse(const std::wstring& path, std::uint64_t size) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    DWORD done = 0;
    ::DeviceIoControl(file.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &done, nullptr);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    // Moving the position past the end and setting the end there gives the file its size without
    // writing a byte.
    ASSERT_TRUE(::SetFilePointerEx(file.Get(), end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::SetEndOfFile(file.Get()));
}

// The system's words for an error as one line, without the closing period.
std::wstring SystemText(DWORD error) {
    wchar_t text[512] = {};
    // Without IGNORE_INSERTS a message with placeholders such as %1 would want arguments that are
    // not given here.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               error, 0, text, 512, nullptr);
    // Strips from the end only: "Not found.\r\n" becomes "Not found", and a period inside the text
    // stays. If FormatMessageW fails n is 0, the loop is skipped and the result is empty.
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L'.' ||
                     text[n - 1] == L' ')) {
        --n;
    }
    return std::wstring(text, n);
}

TEST(StartdeckExportTest, WrongUseEndsWithOneAndOneLineAndWritesNothing) {
    const std::wstring folder = Folder(L"vx wrong use");
    // An earlier export open in a spreadsheet program, which shares it for reading only.
    const std::wstring held = folder + L"\\held.csv";
    // Written before the handle below is opened, because that handle then refuses every writer.
    WriteBytes(held, "an earlier export");
    UniqueHandle holding(::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holding);
    ::CreateDirectoryW((folder + L"\\folder.csv").c_str(), nullptr);
    // A byte order mark and the full header of 15 columns without rows: a valid, empty export.
    // Given as the first file of a comparison, it leaves only the second one to complain about.
    WriteBytes(folder + L"\\header.csv",
               "\xEF\xBB\xBFList,Name,Display name,Enabled,Description,Path,Command line,"
               "Location,File exists,SHA-1,Windows switch,Publisher,Signature,Runs,Notes\r\n");
    // The header is wrong although it uses two names of real columns.
    WriteBytes(folder + L"\\garbage.csv", "Name,Path\r\nx,y\r\n");
    // Ends inside the array, so the parser runs out of text where it expects an entry.
    WriteBytes(folder + L"\\garbage.json", "{\"entries\": [");
    // Names with a C1 control and a direction mark, which Windows allows in file names.
    WriteBytes(folder + L"\\garbage\u0085\u202e.csv", "Name,Path\r\n");
    // One byte above the limit, the smallest size that has to be refused.
    WriteSparse(folder + L"\\big.csv", Security::Export::kMaxExportFileBytes + 1);
    // A pipe named like an export: reading it would wait for its server.
    const std::wstring pipe = L"\\\\.\\pipe\\vx wrong use.csv";
    // This test writes nothing into the pipe, so the program has to find out that the name is not
    // a file before it reads from it.
    UniqueHandle server(::CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                           4096, 4096, 0, nullptr));
    ASSERT_TRUE(server) << ::GetLastError();
    // Taken after the last file has been prepared; each case is held against it.
    const auto before = Listing(folder);
    // Opens a quote that each case closes after its file name: with "\\a.csv\"" added, the
    // argument is one quoted path even though the folder has spaces.
    const std::wstring f = L"\"" + folder;

    const struct {
        std::wstring arguments;
        std::wstring reason;  // the start of the line
    } cases[] = {
        {L"/export", L"/export takes one file"},
        {L"/export " + f + L"\\a.csv\" " + f + L"\\b.csv\"", L"/export takes one file"},
        {L"/export " + f + L"\\out.txt\"",
         L"\"" + folder + L"\\out.txt\": an export file's name ends in .csv or .json"},
        {L"/export " + f + L"\\missing\\out.csv\"", L"cannot write \"" + folder +
                                                        L"\\missing\\out.csv\": " +
                                                        SystemText(ERROR_PATH_NOT_FOUND)},
        {L"/export " + f + L"\\folder.csv\"",
         L"cannot write \"" + folder + L"\\folder.csv\": it is a folder"},
        {L"/export " + f + L"\\held.csv\"", L"cannot write \"" + folder + L"\\held.csv\": "},
        {L"/exprot " + f + L"\\a.csv\"", L"unknown argument \"/exprot\""},
        {L"/compare", L"/compare takes one or two exports"},
        {L"/compare a.csv b.csv c.csv", L"/compare takes one or two exports"},
        {L"/compare " + f + L"\\missing.csv\"", L"cannot read \"" + folder + L"\\missing.csv\": "},
        {L"/compare " + f + L"\\garbage.csv\"",
         L"\"" + folder + L"\\garbage.csv\": line 1: the header is not that of a startdeck export"},
        {L"/compare " + f + L"\\header.csv\" " + f + L"\\garbage.json\"",
         L"\"" + folder + L"\\garbage.json\": line 1: the text ends where a value should be"},
        {L"/compare " + f + L"\\big.csv\"",
         L"cannot read \"" + folder + L"\\big.csv\": it is larger than 256 MiB"},
        {L"/compare " + f + L"\\header.csv\" " + f + L"\\big.csv\"",
         L"cannot read \"" + folder + L"\\big.csv\": it is larger than 256 MiB"},
        {L"/compare " + f + L"\\folder.csv\"", L"cannot read \"" + folder + L"\\folder.csv\": "},
        {L"/compare \"" + pipe + L"\"", L"cannot read \"" + pipe + L"\": it is not a file"},
        // Texts from the command line, each on the one line in stored order.
        {L"\"/exp\tort\u2066\"", L"unknown argument \"/exp\\x09ort\\u2066\""},
        {L"/export \"out\u2028.txt\"",
         L"\"out\\u2028.txt\": an export file's name ends in .csv or .json"},
        {L"/export " + f + L"\\missing\\a\u202e.csv\"", L"cannot write \"" + folder +
                                                            L"\\missing\\a\\u202E.csv\": " +
                                                            SystemText(ERROR_PATH_NOT_FOUND)},
        {L"/compare " + f + L"\\missing\u0085.csv\"",
         L"cannot read \"" + folder + L"\\missing\\x85.csv\": "},
        {L"/compare " + f + L"\\garbage\u0085\u202e.csv\"",
         L"\"" + folder +
             L"\\garbage\\x85\\u202E.csv\": line 1: the header is not that of a startdeck export"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.arguments));
        const Outcome outcome = RunStartdeck(c.arguments);
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.code, 1u);
        EXPECT_EQ(outcome.out, L"");
        // Exactly one line, and nothing on standard output, so a script can tell the message from
        // a result.
        const auto lines = Lines(outcome.err);
        ASSERT_EQ(lines.size(), 1u) << Narrow(outcome.err);
        EXPECT_EQ(lines[0].rfind(c.reason, 0), 0u) << Narrow(lines[0]);
        // A reason that stops at the colon leaves the system's own words open, but some text has
        // to follow it.
        if (c.reason.ends_with(L": ")) {
            EXPECT_GT(lines[0].size(), c.reason.size()) << "the system's reason follows";
        }
        // Checked after each case and not once at the end, so a file left behind, or a changed
        // size of the held export, is pinned on the command that caused it.
        EXPECT_EQ(Listing(folder), before) << "nothing written";
    }
    holding.Reset();

    // Asking for help is no wrong use: the code is 0 and the text goes to standard output.
    const Outcome usage = RunStartdeck(L"/?");
    EXPECT_EQ(usage.code, 0u);
    EXPECT_EQ(usage.err, L"");
    EXPECT_NE(usage.out.find(L"startdeck /export FILE"), std::wstring::npos) << Narrow(usage.out);
    EXPECT_NE(usage.out.find(L"startdeck /compare OLD [NEW]"), std::wstring::npos);
}

// Values the Run listing passes over, a shortcut that does not load, a program held open
// without sharing and a command that names a folder: the export goes on, and writes what
// could be read.
TEST(StartdeckExportTest, AnEntryThatCannotBeReadDoesNotStopTheExport) {
    const std::wstring folder = Folder(L"vx unreadable");
    const std::wstring program = folder + L"\\held.exe";
    ASSERT_TRUE(::CopyFileW((KnownFolder(CSIDL_WINDOWS) + L"\\notepad.exe").c_str(),
                            program.c_str(), FALSE));
    // Opened with no sharing, so the program cannot open the file to read it, though it can still
    // see that it is there. That is why its row is expected with File exists set and no hash.
    UniqueHandle holding(
        ::CreateFileW(program.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holding);
    SetText(HKEY_LOCAL_MACHINE, kRun, L"VxOdd 1 before", L"C:\\vx\\before.exe");
    // A number and, below, three raw bytes: neither is a text that could be a command line, and
    // both have to be missing from the rows.
    const DWORD number = 7;
    ASSERT_EQ(::SHSetValueW(HKEY_LOCAL_MACHINE, kRun, L"VxOdd 2 number", REG_DWORD, &number,
                            sizeof(number)),
              ERROR_SUCCESS);
    const BYTE bytes[] = {1, 2, 3};
    ASSERT_EQ(
        ::SHSetValueW(HKEY_LOCAL_MACHINE, kRun, L"VxOdd 3 bytes", REG_BINARY, bytes, sizeof(bytes)),
        ERROR_SUCCESS);
    SetText(HKEY_LOCAL_MACHINE, kRun, L"VxOdd 4 held", L"\"" + program + L"\" /run");
    // The path exists but is a folder, so File exists has to be false for it.
    SetText(HKEY_LOCAL_MACHINE, kRun, L"VxOdd 5 folder", KnownFolder(CSIDL_WINDOWS));
    // Has the extension of a shortcut but not the content of one.
    WriteBytes(KnownFolder(CSIDL_STARTUP) + L"\\VxBroken.lnk", "not a shortcut at all");

    const std::wstring csv = folder + L"\\machine.csv";
    const Outcome outcome = RunStartdeck(L"/export \"" + csv + L"\"");
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.code, 0u) << Narrow(outcome.err);
    std::vector<ExportRow> rows;
    ASSERT_TRUE(ReadRows(csv, rows));

    // The entries expected in the export. The names are numbered so that the odd values lie
    // between good ones, and the rows after them show that the listing went on.
    const struct {
        const wchar_t* name;
        std::optional<bool> fileExists;
    } listed[] = {
        {L"VxOdd 1 before", false},
        {L"VxOdd 4 held", true},
        {L"VxOdd 5 folder", false},
    };
    for (const auto& l : listed) {
        const ExportRow* row = FindRow(rows, l.name);
        ASSERT_NE(row, nullptr) << Narrow(l.name);
        EXPECT_EQ(row->fileExists, l.fileExists) << Narrow(l.name);
        // Empty and not absent: the column is there, without a hash in it.
        EXPECT_EQ(row->sha1, u"") << Narrow(l.name) << ": nothing could be read";
    }
    EXPECT_EQ(FindRow(rows, L"VxOdd 4 held")->path, VX::Win::ToU16(program));
    for (const wchar_t* passedOver : {L"VxOdd 2 number", L"VxOdd 3 bytes", L"VxBroken.lnk"}) {
        EXPECT_EQ(FindRow(rows, passedOver), nullptr) << Narrow(passedOver);
    }
}

// A console of this test process's own, made once (under Wine a second FreeConsole and
// AllocConsole end the process); its std handles stay where ctest reads them.
bool OwnConsole() {
    // A static local is initialised once, so later calls only return the stored result and touch
    // no console.
    static const bool made = [] {
        // Kept before the console is changed, because AllocConsole points the three std handles at
        // the new console; putting them back keeps the test's output where it went before.
        const HANDLE handles[] = {::GetStdHandle(STD_INPUT_HANDLE),
                                  ::GetStdHandle(STD_OUTPUT_HANDLE),
                                  ::GetStdHandle(STD_ERROR_HANDLE)};
        ::FreeConsole();
        const bool allocated = ::AllocConsole() != FALSE;
        ::SetStdHandle(STD_INPUT_HANDLE, handles[0]);
        ::SetStdHandle(STD_OUTPUT_HANDLE, handles[1]);
        ::SetStdHandle(STD_ERROR_HANDLE, handles[2]);
        return allocated;
    }();
    return made;
}

// Started from cmd or PowerShell, the program has no std handles of its own: it writes into
// the console of the process that started it.
TEST(StartdeckExportTest, WithoutStdHandlesItWritesIntoTheParentsConsole) {
    ASSERT_TRUE(OwnConsole()) << ::GetLastError();
    // CONOUT$ opens the screen of the console itself, wherever the std handles of this process
    // point.
    UniqueHandle screen(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
    CONSOLE_SCREEN_BUFFER_INFO buffer{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(screen.Get(), &buffer));
    // An 80 by 25 buffer has 2000 cells. All of them are blanked first, so that any text found
    // later was written by the program.
    const DWORD cells = static_cast<DWORD>(buffer.dwSize.X) * buffer.dwSize.Y;
    DWORD done = 0;
    ::FillConsoleOutputCharacterW(screen.Get(), L' ', cells, COORD{0, 0}, &done);
    ::SetConsoleCursorPosition(screen.Get(), COORD{0, 0});

    const std::wstring exe = VX::TestRig::BinaryDirectory() + L"..\\startdeck.exe";
    std::wstring commandLine = L"\"" + exe + L"\" /?";
    // No std handles at all, as cmd starts a program built for windows.
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // The flag is set and the three handles stay null, so the child starts without any. Handle
    // inheritance is off as well, and the parent's console is the only place left to write to.
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                 nullptr, nullptr, &startup, &info));
    UniqueHandle process(info.hProcess);
    UniqueHandle thread(info.hThread);
    ASSERT_EQ(::WaitForSingleObject(process.Get(), kWaitMs), WAIT_OBJECT_0);
    DWORD code = ~0u;
    ::GetExitCodeProcess(process.Get(), &code);
    EXPECT_EQ(code, 0u);

    // The cells come back as one run of characters without line breaks, each row padded with
    // spaces to its full width. The phrase looked for begins its text, so it lies within one row.
    std::wstring text(cells, L' ');
    DWORD read = 0;
    ASSERT_TRUE(
        ::ReadConsoleOutputCharacterW(screen.Get(), text.data(), cells, COORD{0, 0}, &read));
    // Only for the failure message, which leaves out the blank rest of the screen.
    const size_t end = text.find_last_not_of(L' ');
    EXPECT_NE(text.find(L"startdeck /export FILE"), std::wstring::npos)
        << Narrow(text.substr(0, end == std::wstring::npos ? 0 : end + 1));
}

// ---- What another user of the machine could make of an administrator's export

bool KeyExists(HKEY root, const wchar_t* key) {
    // Closes the key again on return, so the check itself keeps nothing open.
    VX::Win::UniqueKey opened;
    return ::RegOpenKeyExW(root, key, 0, KEY_READ, opened.Receive()) == ERROR_SUCCESS;
}

// /export and /compare change nothing on the machine but the file written: nothing of
// 360safe's is brought into the store (a folder any user may create under the common
// application data would otherwise plant a program there), no store folder or key is made.
TEST(StartdeckExportTest, ExportAndCompareChangeNothingOnTheMachine) {
    // The store's folders, the user's and the common one, and its two keys are removed first;
    // whatever exists after a run was then made by that run.
    const std::wstring userOrmex = KnownFolder(CSIDL_APPDATA) + L"\\Ormex";
    const std::wstring commonOrmex = KnownFolder(CSIDL_COMMON_APPDATA) + L"\\Ormex";
    TestFolders::RemoveTree(userOrmex);
    TestFolders::RemoveTree(commonOrmex);
    ::SHDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Ormex");
    ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Ormex");
    for (const int csidl : {CSIDL_APPDATA, CSIDL_COMMON_APPDATA}) {
        const std::wstring planted = KnownFolder(csidl) + L"\\360safe\\360Disabled";
        // 0 is returned only when the folder is newly made; one that exists already gives an error
        // code. The test therefore needs the cleanup at its end to pass a second time.
        ASSERT_EQ(0, ::SHCreateDirectoryExW(nullptr, planted.c_str(), nullptr));
        TestFolders::WriteFile(planted + L"\\VxPlanted.exe", "planted");
    }
    // A subkey of Run, planted under both roots with the same value, as the folders above are
    // planted in both places.
    const std::wstring disabled360 = std::wstring(kRun) + L"\\360Disabled";
    SetText(HKEY_LOCAL_MACHINE, disabled360.c_str(), L"VxPlantedValue", L"rem C:\\vx\\p.exe");
    SetText(HKEY_CURRENT_USER, disabled360.c_str(), L"VxPlantedValue", L"rem C:\\vx\\p.exe");
    const std::wstring file = Folder(L"vx unchanged") + L"\\machine.json";

    // The order matters: the comparison reads the file the export has just written. Code 0 for it
    // also shows that the machine did not change between the two.
    for (const std::wstring& arguments :
         {L"/export \"" + file + L"\"", L"/compare \"" + file + L"\""}) {
        SCOPED_TRACE(Narrow(arguments));
        const Outcome outcome = RunStartdeck(arguments);
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.code, 0u) << Narrow(outcome.err) << Narrow(outcome.out);
        EXPECT_FALSE(VX::TestRig::PathExists(userOrmex));
        EXPECT_FALSE(VX::TestRig::PathExists(commonOrmex));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Ormex"));
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Ormex"));
    }
    std::vector<ExportRow> rows;
    ASSERT_TRUE(ReadRows(file, rows));
    // What was planted is not listed either, neither the file nor the value.
    EXPECT_EQ(FindRow(rows, L"VxPlanted.exe"), nullptr);
    EXPECT_EQ(FindRow(rows, L"VxPlantedValue"), nullptr);
    ::SHDeleteKeyW(HKEY_CURRENT_USER, disabled360.c_str());
    ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, disabled360.c_str());
    TestFolders::RemoveTree(KnownFolder(CSIDL_APPDATA) + L"\\360safe");
    TestFolders::RemoveTree(KnownFolder(CSIDL_COMMON_APPDATA) + L"\\360safe");
}

// A Run value naming a pipe whose server (this test) never writes: the first read of it would
// block for good. The export and the comparison end, and list the entry without what a read
// would have given.
TEST(StartdeckExportTest, ARunValueNamingAQuietPipeStallsNothing) {
    // The process id keeps the pipe apart from that of another test process running at the same
    // time.
    const std::wstring name = L"\\\\.\\pipe\\vx-quiet-" + std::to_wstring(::GetCurrentProcessId());
    std::vector<UniqueHandle> instances;
    // Each client that opens the pipe takes up one instance, so several are kept ready: the
    // program may open the name more than once and still gets a connection that stays silent.
    for (int i = 0; i < 8; ++i) {
        instances.emplace_back(
            ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                               PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
        ASSERT_TRUE(instances.back().IsValid()) << ::GetLastError();
    }
    SetText(HKEY_CURRENT_USER, kRun, L"VxQuietPipe", name);
    const std::wstring file = Folder(L"vx quiet pipe") + L"\\machine.json";
    for (const std::wstring& arguments :
         {L"/export \"" + file + L"\"", L"/compare \"" + file + L"\""}) {
        SCOPED_TRACE(Narrow(arguments));
        const Outcome outcome = RunStartdeck(arguments);
        // If a read blocked, RunStartdeck would give up after its limit and leave `ended` false.
        ASSERT_TRUE(outcome.ended) << "still running after " << kWaitMs << " ms";
        EXPECT_EQ(outcome.code, 0u) << Narrow(outcome.err) << Narrow(outcome.out);
    }
    std::vector<ExportRow> rows;
    ASSERT_TRUE(ReadRows(file, rows));
    const ExportRow* row = FindRow(rows, L"VxQuietPipe");
    ASSERT_NE(row, nullptr);
    // The command line comes from the registry and so is complete; description and hash would have
    // come from reading the file and are empty.
    EXPECT_EQ(row->commandLine, VX::Win::ToU16(name));
    EXPECT_EQ(row->description, u"");
    EXPECT_EQ(row->sha1, u"");
    ::SHDeleteValueW(HKEY_CURRENT_USER, kRun, L"VxQuietPipe");
}

// The names that begin with sdx, which is how the test recognises the export's temporary file. An
// empty result means none is left.
std::vector<std::wstring> TempFiles(const std::wstring& folder) {
    std::vector<std::wstring> names;
    for (const std::wstring& name : TestFolders::Entries(folder)) {
        if (name.rfind(L"sdx", 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// The export's temporary file, held from its making to its rename: whoever may write the
// target's folder can neither read, delete, rename nor replace it during the scan, and an
// export that is killed leaves none behind.
TEST(StartdeckExportTest, TheTemporaryFileIsHeldAndGoesWithAKilledExport) {
    const std::wstring folder = Folder(L"vx export held");
    // Files from an earlier run would spoil the count of exactly one further down.
    for (const std::wstring& name : TempFiles(folder)) {
        ::DeleteFileW((folder + L"\\" + name).c_str());
    }
    const std::wstring target = folder + L"\\machine.json";
    ::DeleteFileW(target.c_str());
    // The test copy holds its scan before the first source until let go.
    const std::wstring gate = L"vx-export-gate-" + std::to_wstring(::GetCurrentProcessId());
    // Starts at 0 and is not released in this test, so the program stays held in its scan until it
    // is killed. Semaphore and event are made before the program starts, so that it finds them by
    // name.
    UniqueHandle semaphore(::CreateSemaphoreW(nullptr, 0, 1000, gate.c_str()));
    // The program signals this event when it has reached the gate before its first source, which
    // tells the test that the scan is held.
    UniqueHandle held(::CreateEventW(nullptr, TRUE, FALSE, (gate + L"-0").c_str()));
    ASSERT_TRUE(semaphore.IsValid() && held.IsValid());
    ::SetEnvironmentVariableW(L"VX_SCAN_GATE", gate.c_str());
    VX::E2E::ProgramUnderTest program;
    // The result is kept in a variable and checked only after VX_SCAN_GATE has been cleared, so
    // that no program started later by this process inherits the gate.
    const bool started =
        program.Start(L"startdeck-gated\\startdeck.exe", L"/export \"" + target + L"\"");
    ::SetEnvironmentVariableW(L"VX_SCAN_GATE", nullptr);
    ASSERT_TRUE(started);
    ASSERT_EQ(::WaitForSingleObject(held.Get(), kWaitMs), WAIT_OBJECT_0);

    const std::vector<std::wstring> temps = TempFiles(folder);
    // Exactly one: the temporary file already exists while the scan is still held.
    ASSERT_EQ(temps.size(), 1u);
    const std::wstring temp = folder + L"\\" + temps[0];
    // Asks for reading and shares everything itself, so a refusal can only come from how the
    // program holds the file.
    UniqueHandle opened(::CreateFileW(temp.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(opened.IsValid());
    EXPECT_FALSE(::DeleteFileW(temp.c_str()));
    EXPECT_FALSE(::MoveFileExW(temp.c_str(), (temp + L".moved").c_str(), 0));
    TestFolders::WriteFile(folder + L"\\planted.tmp", "planted");
    // A rename onto the temporary file would swap its content for someone else's, so this has to
    // fail like the direct attempts above.
    EXPECT_FALSE(::MoveFileExW((folder + L"\\planted.tmp").c_str(), temp.c_str(),
                               MOVEFILE_REPLACE_EXISTING));

    program.Kill();
    EXPECT_TRUE(program.WaitExit(kWaitMs));
    // Polled, since the file may vanish a moment after the process has ended.
    EXPECT_TRUE(VX::TestRig::Eventually([&] { return TempFiles(folder).empty(); }))
        << Narrow(TempFiles(folder).front());
    // The target gets its name only by the final rename, so a killed export leaves no half-written
    // file under it.
    EXPECT_FALSE(VX::TestRig::PathExists(target));
}

}  // namespace
