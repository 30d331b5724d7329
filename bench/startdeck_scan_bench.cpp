// A full scan of a seeded machine of about 2,000 entries (1,000 Run values, 300 startup-folder
// files, 300 services, 300 Task Scheduler 1.0 work items, 200 entries of the other places)
// against the bare calls that scanning entry by entry makes for it: the seven enumerations, the
// command-line resolution of each entry and the version-resource read of each path, in the same
// run, alternating, medians of three; on a machine whose entries share few files and on one whose
// entries point to 1,000 distinct files. Then the window over the first machine: time to the first
// row, to the end of the scan, and the longest time the window took to answer a message meanwhile,
// during a scan again over the full lists, during Cancel Scan, and the time a close during a scan
// takes. Also the file-system probes per resolved entry. Then startdeck.exe /export of the same
// machine against the window's scan of it (hashing excluded), and the export's SHA-1 throughput
// against the SHA-1 benchmark's own loop (64 KiB reads of one large file) in this process. Runs
// under Wine in the rig's disposable prefix (it changes the machine).
#include <windows.h>

#include <mstask.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "startdeck/cmdline/cmd_line_parser.h"
#include "startdeck/cmdline/file_description.h"
#include "startdeck/cmdline/no_case_less.h"
#include "startdeck/cmdline/scan_resolve_context.h"
#include "startdeck/cmdline/win32_cmdline_env.h"
#include "startdeck/export/csv_export.h"
#include "startdeck/export/export_rows.h"
#include "startdeck/export/export_scan.h"
#include "startdeck/export/file_hash_cache.h"
#include "startdeck/export/file_replacement.h"
#include "startdeck/scan/startup_speed_impl.h"
#include "startdeck/sources/folders/run_dir_enumer.h"
#include "startdeck/sources/folders/zx_run_dir_enumer.h"
#include "startdeck/sources/other/other_enumer.h"
#include "startdeck/sources/other/test/seed_registry.h"
#include "startdeck/sources/runkeys/run_reg_enumer.h"
#include "startdeck/sources/runkeys/zx_run_reg_enumer.h"
#include "startdeck/sources/services/service_enumer.h"
#include "startdeck/sources/tasks/task_schedular_enumer.h"
#include "startdeck/trust/signature_cache.h"
#include "startdeck/ui/item_outbox.h"
#include "startdeck/ui/optimize_dlg.h"
#include "tests/rig/test_rig.h"
#include "vx/hashcalc/memory_sha1_calc.h"
#include "vx/win/com_ptr.h"
#include "vx/win/u16.h"
#include "bench/bare_trust.h"
#include "bench/bench_stats.h"

namespace {

using VX::Bench::Clock;
using VX::Bench::Median;
using VX::Bench::Ms;

std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, path);
    return path;
}

void SetString(HKEY root, const wchar_t* key, const std::wstring& name, const std::wstring& data) {
    ::SHSetValueW(root, key, name.c_str(), REG_SZ, data.c_str(),
                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

// The machines the scan runs against, each about 2,000 entries: 1,000 Run values, 300
// startup-folder files, 300 services, 300 Task Scheduler 1.0 work items and 200 entries of the
// other places.
enum class Machine {
    // Entries share few files: twenty programs and three system ones, as on a real machine
    // where hundreds of services run svchost.exe.
    SharedFiles,
    // Entries point to 1,000 distinct files: 700 programs in 35 folders (each named by
    // several entries) and the 300 startup-folder files.
    DistinctFiles,
};

// Hard links when the file system has them: distinct files without copying 700 programs.
void PlaceProgram(const std::wstring& from, const std::wstring& to) {
    ::DeleteFileW(to.c_str());
    if (!::CreateHardLinkW(to.c_str(), from.c_str(), nullptr))
        ::CopyFileW(from.c_str(), to.c_str(), FALSE);
}

std::wstring SharedLine(int i, const std::vector<std::wstring>& apps, const std::wstring& system) {
    switch (i % 5) {
        case 0:
            return L"\"" + apps[i % 20] + L"\" /background";
        case 1:
            return apps[i % 20] + L" -tray -minimized";
        case 2:
            return L"%SystemRoot%\\system32\\rundll32.exe shell32.dll,Control_RunDLL";
        case 3:
            return L"regedit /s C:\\settings.reg";
        default:
            return system + L"\\cmd.exe /c exit";
    }
}

// The same forms over distinct programs: quoted, unquoted with blanks, through a
// placeholder, and without its extension.
std::wstring DistinctLine(int i, const std::vector<std::wstring>& programs) {
    const std::wstring& program = programs[i % programs.size()];
    switch (i % 4) {
        case 0:
            return L"\"" + program + L"\" /background";
        case 1:
            return program + L" -tray -minimized";
        case 2: {
            const std::wstring programFiles = KnownFolder(CSIDL_PROGRAM_FILES);
            return L"%ProgramFiles%" + program.substr(programFiles.size()) + L" /s";
        }
        default:
            return program.substr(0, program.size() - 4) + L" /x";
    }
}

// 200 entries across the other places, both hives and views: RunOnce and RunOnceEx, RunServices,
// the 32-bit Run keys, policy Run keys, debuggers and silent-exit monitors of programs, and
// Active Setup components. `line(i)` is the command line of entry i.
template <typename Line>
void SeedOtherPlaces(Line line) {
    using Security::Testing::SetRegText;
    const HKEY lm = HKEY_LOCAL_MACHINE, cu = HKEY_CURRENT_USER;
    const REGSAM k64 = KEY_WOW64_64KEY, k32 = KEY_WOW64_32KEY;
    const std::wstring version = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    const std::wstring nt = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    const std::wstring setup = L"SOFTWARE\\Microsoft\\Active Setup\\Installed Components";
    const struct {
        HKEY root;
        std::wstring key;
        REGSAM view;
        int count;
        bool perSubKey;  // one subkey per entry, holding `value`
        const wchar_t* value;
    } places[] = {
        {lm, version + L"\\RunOnce", k64, 30, false, nullptr},
        {cu, version + L"\\RunOnce", k64, 30, false, nullptr},
        {lm, version + L"\\RunOnceEx\\0001", k64, 10, false, nullptr},
        {lm, version + L"\\RunOnceEx\\0002", k64, 10, false, nullptr},
        {lm, version + L"\\RunServices", k64, 15, false, nullptr},
        {cu, version + L"\\RunServices", k64, 15, false, nullptr},
        {lm, version + L"\\Run", k32, 30, false, nullptr},
        {lm, version + L"\\RunOnce", k32, 10, false, nullptr},
        {lm, version + L"\\Policies\\Explorer\\Run", k64, 10, false, nullptr},
        {cu, version + L"\\Policies\\Explorer\\Run", k64, 10, false, nullptr},
        {lm, nt + L"\\Image File Execution Options", k64, 10, true, L"Debugger"},
        {lm, nt + L"\\SilentProcessExit", k64, 5, true, L"MonitorProcess"},
        {lm, setup, k64, 10, true, L"StubPath"},
        {lm, setup, k32, 5, true, L"StubPath"},
    };
    int entry = 0;
    for (const auto& place : places) {
        for (int i = 0; i < place.count; ++i, ++entry) {
            const std::wstring name = L"Bench Other " + std::to_wstring(entry);
            if (place.perSubKey) {
                SetRegText(place.root,
                           place.key + L"\\bench-other-" + std::to_wstring(entry) + L".exe",
                           place.view, place.value, line(entry));
            } else {
                SetRegText(place.root, place.key, place.view, name, line(entry));
            }
        }
    }
}

// Seeds the machine, or turns the one seeded before into it (same entry names).
bool Seed(Machine machine) {
    const std::wstring windows = KnownFolder(CSIDL_WINDOWS);
    const std::wstring system = KnownFolder(CSIDL_SYSTEM);
    const std::wstring programs = KnownFolder(CSIDL_PROGRAM_FILES);
    // Twenty vendor folders with a program each, so unquoted paths with blanks resolve.
    std::vector<std::wstring> apps;
    for (int i = 0; i < 20; ++i) {
        const std::wstring folder = programs + L"\\Vendor " + std::to_wstring(i) + L" Suite";
        ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        apps.push_back(folder + L"\\agent " + std::to_wstring(i) + L".exe");
        ::CopyFileW((windows + L"\\notepad.exe").c_str(), apps.back().c_str(), FALSE);
    }
    std::vector<std::wstring> distinct;
    if (machine == Machine::DistinctFiles) {
        for (int i = 0; i < 700; ++i) {
            const std::wstring folder =
                programs + L"\\Distinct " + std::to_wstring(i / 20) + L" Suite";
            if (i % 20 == 0)
                ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
            distinct.push_back(folder + L"\\tool " + std::to_wstring(i % 20) + L".exe");
            PlaceProgram(apps[0], distinct.back());
        }
    }
    // The program of entry i of a source (the Run values name each distinct one).
    auto program = [&](int i, int source) {
        return machine == Machine::SharedFiles ? apps[i % 20]
                                               : distinct[(i * 7 + source * 101) % 700];
    };
    const wchar_t* kRun = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    for (int i = 0; i < 1000; ++i) {
        const std::wstring line = machine == Machine::SharedFiles ? SharedLine(i, apps, system)
                                                                  : DistinctLine(i, distinct);
        SetString(i % 2 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, kRun,
                  L"Bench Entry " + std::to_wstring(i), line);
    }
    SeedOtherPlaces([&](int i) {
        return machine == Machine::SharedFiles ? SharedLine(i, apps, system)
                                               : DistinctLine(i * 7 + 3, distinct);
    });
    CoInitialize(nullptr);
    const std::wstring folders[] = {KnownFolder(CSIDL_STARTUP), KnownFolder(CSIDL_COMMON_STARTUP)};
    for (int i = 0; i < 300; ++i) {
        const std::wstring base = folders[i % 2] + L"\\Bench " + std::to_wstring(i);
        if (i % 3 == 0) {
            ::CopyFileW(program(i, 0).c_str(), (base + L".exe").c_str(), FALSE);
            continue;
        }
        VX::Win::ComPtr<IShellLinkW> link;
        VX::Win::ComPtr<IPersistFile> file;
        if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IShellLinkW, link.ReceiveVoid())) &&
            SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.ReceiveVoid()))) {
            link->SetPath(program(i, 0).c_str());
            link->SetArguments(L"/startup");
            file->Save((base + L".lnk").c_str(), TRUE);
        }
    }
    VX::Win::UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    for (int i = 0; manager && i < 300; ++i) {
        const std::wstring name = L"BenchSvc" + std::to_wstring(i);
        const std::wstring image = L"\"" + program(i, 1) + L"\" -service";
        VX::Win::UniqueServiceHandle service(::CreateServiceW(
            manager.Get(), name.c_str(), (L"Bench Service " + std::to_wstring(i)).c_str(),
            SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
            SERVICE_ERROR_IGNORE, image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
        if (!service && ::GetLastError() == ERROR_SERVICE_EXISTS) {
            service.Reset(::OpenServiceW(manager.Get(), name.c_str(), SERVICE_CHANGE_CONFIG));
            ::ChangeServiceConfigW(service.Get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                   SERVICE_NO_CHANGE, image.c_str(), nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
        }
    }
    VX::Win::ComPtr<ITaskScheduler> scheduler;
    if (SUCCEEDED(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ITaskScheduler, scheduler.ReceiveVoid()))) {
        for (int i = 0; i < 300; ++i) {
            VX::Win::ComPtr<ITask> task;
            const std::wstring name = L"Bench Task " + std::to_wstring(i);
            scheduler->Delete(name.c_str());
            if (FAILED(scheduler->NewWorkItem(name.c_str(), CLSID_CTask, IID_ITask,
                                              reinterpret_cast<IUnknown**>(task.Receive())))) {
                continue;
            }
            task->SetApplicationName(program(i, 2).c_str());
            task->SetParameters(L"/task");
            VX::Win::ComPtr<IPersistFile> file;
            if (SUCCEEDED(task->QueryInterface(IID_IPersistFile, file.ReceiveVoid()))) {
                file->Save(nullptr, TRUE);
            }
        }
    }
    ::CoUninitialize();
    return true;
}

// Counts the file-system probes of the resolution.
class CountingEnv final : public VX::CmdLine::ICmdLineEnv {
public:
    long probes = 0;
    std::optional<uint32_t> QueryFileAttributes(const char16_t* p) override {
        ++probes;
        return real_.QueryFileAttributes(p);
    }
    bool QueryLongPathName(const char16_t* p, char16_t* b, size_t c) override {
        ++probes;
        return real_.QueryLongPathName(p, b, c);
    }
    bool QuerySystemDirectory(char16_t* b, size_t c) override {
        return real_.QuerySystemDirectory(b, c);
    }
    bool QueryWindowsDirectory(char16_t* b, size_t c) override {
        return real_.QueryWindowsDirectory(b, c);
    }
    bool QueryProgramFilesDirectory(char16_t* b, size_t c) override {
        return real_.QueryProgramFilesDirectory(b, c);
    }
    bool QueryCommonProgramFilesDirectory(char16_t* b, size_t c) override {
        return real_.QueryCommonProgramFilesDirectory(b, c);
    }
    bool QueryTempDirectory(char16_t* b, size_t c) override {
        return real_.QueryTempDirectory(b, c);
    }
    bool QueryCurrentDirectory(char16_t* b, size_t c) override {
        return real_.QueryCurrentDirectory(b, c);
    }
    std::optional<std::u16string> QueryPathVariable() override { return real_.QueryPathVariable(); }
    std::optional<std::u16string> QueryFirstArgument(const char16_t* l) override {
        return real_.QueryFirstArgument(l);
    }

private:
    VX::CmdLine::CWin32CmdLineEnv real_;
};

struct Bare {
    long entries = 0;
    long resolved = 0;
};

// What a scan must do, without the scan: list, resolve, describe.
Bare BareCalls(VX::CmdLine::ICmdLineEnv& env) {
    Bare bare;
    auto describe = [&](const std::wstring& path) {
        std::wstring description;
        VX::CmdLine::FillDescription(path, description);
        ++bare.entries;
    };
    auto resolve = [&](const std::wstring& line) {
        ++bare.resolved;
        VX::CmdLine::CRunoptCmdLineParser parser(env);
        describe(VX::Win::ToWide(parser.GetPath(VX::Win::ToU16(line).c_str())));
    };
    CRunDirEnumer live;
    live.Enumerate();
    for (size_t i = 0; i < live.GetCount(); ++i)
        describe(live.GetEntry(i).path);
    CZxRunDirEnumer parked;
    parked.Enumerate();
    for (size_t i = 0; i < parked.GetCount(); ++i)
        describe(parked.GetEntry(i).path);
    CRunRegEnumer run;
    run.Enumerate();
    for (size_t i = 0; i < run.GetCount(); ++i)
        resolve(run.GetEntry(i).command);
    CZxRunRegEnumer stored;
    stored.Enumerate();
    for (size_t i = 0; i < stored.GetCount(); ++i)
        resolve(stored.GetEntry(i).command);
    CTaskSchedularEnumer tasks;
    tasks.EnumOnThread();
    for (size_t i = 0; i < tasks.GetCount(); ++i)
        resolve(tasks.GetTask(i).program);
    CServiceEnumer services;
    if (services.Enum(VX::Win::UniqueServiceHandle(
            ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE)))) {
        for (size_t i = 0; i < services.GetCount(); ++i)
            resolve(services.GetAt(i).CommandLine());
    }
    COtherEnumer other;
    other.Enumerate();
    for (size_t i = 0; i < other.GetCount(); ++i)
        resolve(other.GetEntry(i).command);
    return bare;
}

std::atomic<long> g_items{0};
HANDLE g_finished = nullptr;
void CopyItem(const StartupItem* item) {
    Security::ItemCopy copy(Security::ItemOutbox::NewCopy(*item));  // the window's copy
    g_items.fetch_add(1);
}
void Finished() {
    ::SetEvent(g_finished);
}

// Answer time of the window: another thread sends it WM_NULL again and again. Reset starts
// a new stretch of measurement.
struct Prober {
    HWND window = nullptr;
    std::atomic<bool> stop{false};
    std::atomic<double> worstMs{0};
    static DWORD WINAPI Run(void* p) {
        auto* self = static_cast<Prober*>(p);
        while (!self->stop.load()) {
            const auto start = Clock::now();
            ::SendMessageTimeoutW(self->window, WM_NULL, 0, 0, SMTO_BLOCK, 600000, nullptr);
            const double ms = Ms(Clock::now() - start);
            if (ms > self->worstMs.load())
                self->worstMs.store(ms);
            ::Sleep(1);
        }
        return 0;
    }
    double Take() { return worstMs.exchange(0); }
};

// The window thread's own view: the longest single dispatch, by message.
struct Dispatches {
    double worstMs = 0;
    UINT worstMessage = 0;
    long slow = 0;  // over 20 ms
    long notices = 0;
    double noticeMs = 0;
};

// Serves this thread's messages until `done` holds (checked after every message).
template <typename F>
void ServeUntil(F done, Dispatches& stats) {
    while (!done()) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG msg;
        while (!done() && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            const auto start = Clock::now();
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
            const double ms = Ms(Clock::now() - start);
            if (ms > stats.worstMs) {
                stats.worstMs = ms;
                stats.worstMessage = msg.message;
            }
            stats.slow += ms > 20 ? 1 : 0;
            if (msg.message == Security::WM_STARTUP_ITEM) {
                ++stats.notices;
                stats.noticeMs += ms;
            }
        }
    }
}

void Click(HWND window, int id) {
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// Trust calls that find no signature without reading anything: the window's scan with checks
// that cost next to nothing.
class InstantTrustCalls final : public Security::Trust::TrustCalls {
public:
    Security::Trust::VerifyFacts VerifyEmbedded(const std::wstring&, HANDLE) override { return {}; }
    Security::Trust::VerifyFacts VerifyCatalogMember(
        const Security::Trust::CatalogMember&) override {
        return {};
    }
    bool CatalogsInstalled() override { return false; }
    BOOL AcquireContext2(HCATADMIN*, const wchar_t*) override { return Fail(); }
    BOOL AcquireContext(HCATADMIN*) override { return Fail(); }
    BOOL CalcHashFromFileHandle2(HCATADMIN, HANDLE, DWORD*, BYTE*) override { return Fail(); }
    BOOL CalcHashFromFileHandle(HANDLE, DWORD*, BYTE*) override { return Fail(); }
    HCATINFO EnumCatalogFromHash(HCATADMIN, BYTE*, DWORD, HCATINFO*) override { return nullptr; }
    BOOL CatalogInfoFromContext(HCATINFO, CATALOG_INFO*) override { return Fail(); }
    BOOL ReleaseCatalogContext(HCATADMIN, HCATINFO) override { return TRUE; }
    BOOL ReleaseContext(HCATADMIN) override { return TRUE; }

private:
    static BOOL Fail() {
        ::SetLastError(ERROR_PROC_NOT_FOUND);
        return FALSE;
    }
};

// The bare WinVerifyTrust of each file, as the checks call it (no revocation, no network), one
// after another on this thread.
double BareVerifyMs(const std::vector<std::wstring>& files) {
    const auto start = Clock::now();
    for (const std::wstring& file : files) {
        VX::Bench::BareVerify(file);
    }
    return Ms(Clock::now() - start);
}

}  // namespace

struct ScanFigures {
    double scanMs = 0;
    double bareMs = 0;
    long scanItems = 0;
    Bare counted;
    long probes = 0;        // direct resolution: file-system calls
    long contextCalls = 0;  // resolution through one scan's context
};

// The full scan against the bare calls of resolving and describing entry by entry, in the
// same run, alternating which goes first; medians of the rounds.
ScanFigures MeasureScan(int rounds) {
    ScanFigures figures;
    // Warm-up of both sides (file cache, COM, service manager).
    CountingEnv counting;
    figures.counted = BareCalls(counting);
    figures.probes = counting.probes;
    VX::CmdLine::CScanResolveContext context;
    BareCalls(context);
    figures.contextCalls = context.GetCalls().Total();

    std::vector<double> bareMs, scanMs;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            const bool scanFirst = round % 2 == 1;
            const bool doScan = (side == 0) == scanFirst;
            if (!doScan) {
                VX::CmdLine::CWin32CmdLineEnv env;
                const auto start = Clock::now();
                BareCalls(env);
                bareMs.push_back(Ms(Clock::now() - start));
            } else {
                Security::StartupSpeedImpl impl;
                impl.setItemCallback(&CopyItem);
                impl.setFinishedCallback(&Finished);
                g_items = 0;
                const auto start = Clock::now();
                impl.thread().start();
                ::WaitForSingleObject(g_finished, INFINITE);
                scanMs.push_back(Ms(Clock::now() - start));
                impl.thread().join();
                figures.scanItems = g_items.load();
            }
        }
    }
    figures.bareMs = Median(bareMs);
    figures.scanMs = Median(scanMs);
    return figures;
}

void PrintScan(const char* machine, const ScanFigures& f, const char* goal) {
    const long resolved = f.counted.resolved;
    std::printf("%s:\n", machine);
    std::printf("  entries: %ld delivered by the scan, %ld in the bare calls\n", f.scanItems,
                f.counted.entries);
    std::printf("  full scan %.1f ms, bare calls %.1f ms, ratio %.2f (%s)\n", f.scanMs, f.bareMs,
                f.bareMs > 0 ? f.scanMs / f.bareMs : 0, goal);
    std::printf(
        "  resolution: %.2f file-system calls per resolved entry entry by entry (%ld), "
        "%.2f with one scan's context (%ld); %ld entries\n",
        resolved ? double(f.probes) / resolved : 0.0, f.probes,
        resolved ? double(f.contextCalls) / resolved : 0.0, f.contextCalls, resolved);
}

// When the last WindowScanMs saw the button read "Scan".
double g_scanEndMs = 0;

// The window's scan: from the window's making (which starts it) to the button's "Scan" and the
// last publisher shown (the export waits for the signature checks too). `checks` null: the
// window's own.
double WindowScanMs(long* rows, std::shared_ptr<Security::ItemChecks> checks = nullptr,
                    double* worstAnswerMs = nullptr) {
    auto dialog = std::make_unique<CVexilOptimizeDlg>(nullptr, nullptr, std::move(checks));
    Prober prober;
    HANDLE probe = nullptr;
    const auto start = Clock::now();
    if (!dialog->CreateModeless()) {
        return -1;
    }
    if (worstAnswerMs != nullptr) {
        prober.window = dialog->Hwnd();
        probe = ::CreateThread(nullptr, 0, &Prober::Run, &prober, 0, nullptr);
    }
    Dispatches dispatches;
    ServeUntil([&] { return dialog->ItemText(1005, 32) == L"Scan"; }, dispatches);
    g_scanEndMs = Ms(Clock::now() - start);
    ServeUntil([&] { return !dialog->ChecksRunning(); }, dispatches);
    const double ms = Ms(Clock::now() - start);
    if (probe != nullptr) {
        prober.stop = true;
        ServeUntil([&] { return ::WaitForSingleObject(probe, 0) == WAIT_OBJECT_0; }, dispatches);
        ::CloseHandle(probe);
        *worstAnswerMs = prober.Take();
    }
    *rows = 0;
    for (int id : {1000, 1002, 1003, 1010}) {
        *rows += static_cast<long>(
            ::SendMessageW(::GetDlgItem(dialog->Hwnd(), id), LVM_GETITEMCOUNT, 0, 0));
    }
    return ms;
}

// startdeck.exe /export FILE.csv as the command runs it, without the hashing: the scan, the
// rows, the text, the file written whole. The items are left for the hashing measurement.
struct ExportSteps {
    double scanMs = 0;   // from the start to the scan's end
    double writeMs = 0;  // the rows, their text and the file written whole
};

double ExportMs(const std::wstring& file, std::vector<StartupItem>& items,
                ExportSteps* steps = nullptr) {
    const auto start = Clock::now();
    Security::Export::FileReplacement out(file);
    if (out.Begin() != ERROR_SUCCESS || !Security::Export::RunScan(nullptr, items)) {
        return -1;
    }
    const auto scanned = Clock::now();
    const auto rows = Security::Export::RowsOf(items, nullptr);
    if (out.Commit(Security::Export::FormatCsv(rows)) != ERROR_SUCCESS) {
        return -1;
    }
    const auto end = Clock::now();
    if (steps != nullptr) {
        steps->scanMs = Ms(scanned - start);
        steps->writeMs = Ms(end - scanned);
    }
    return Ms(end - start);
}

struct Hashing {
    double ms = 0;
    long files = 0;
    double mib = 0;
};

// The export's hashing of the scanned items: each existing file once.
Hashing ExportHashing(const std::vector<StartupItem>& items) {
    Security::Export::FileHashCache hashes;
    const auto start = Clock::now();
    Security::Export::RowsOf(items, &hashes);
    return {Ms(Clock::now() - start), hashes.FilesRead(),
            static_cast<double>(hashes.BytesRead()) / (1 << 20)};
}

// Opening and closing each file the hashing reads, without reading it: what a file costs
// before its first byte.
double OpenCloseMs(const std::vector<StartupItem>& items) {
    std::map<std::wstring, bool, VX::CmdLine::NoCaseLess> seen;
    const auto start = Clock::now();
    for (const StartupItem& item : items) {
        if (item.path.empty() || item.fileMissing || !seen.emplace(item.path, true).second) {
            continue;
        }
        VX::Win::UniqueHandle handle(::CreateFileW(
            item.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    }
    return Ms(Clock::now() - start);
}

// The SHA-1 benchmark's loop (bench/sha1_bench.cpp): one file read in 64 KiB pieces.
double Sha1LoopMs(const std::wstring& file) {
    const auto start = Clock::now();
    VX::Win::UniqueHandle handle(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, 0, nullptr));
    std::vector<BYTE> buffer(65536);
    VX::HashCalc::CMemorySHA1Calc sha1;
    DWORD got = 0;
    while (
        ::ReadFile(handle.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) &&
        got > 0) {
        sha1.Update(buffer.data(), got);
    }
    uint8_t digest[20];
    sha1.Final(digest);
    return Ms(Clock::now() - start);
}

void MeasureExport(int rounds) {
    const std::wstring folder = KnownFolder(CSIDL_LOCAL_APPDATA);
    const std::wstring csv = folder + L"\\bench export.csv";
    std::vector<StartupItem> items;
    long rows = 0;
    ExportMs(csv, items);  // warm-up of both
    WindowScanMs(&rows);
    std::vector<double> exportMs, windowMs, scanMs, writeMs;
    std::string rounds_;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (round % 2 == 0)) {
                ExportSteps steps;
                exportMs.push_back(ExportMs(csv, items, &steps));
                scanMs.push_back(steps.scanMs);
                writeMs.push_back(steps.writeMs);
            } else {
                windowMs.push_back(WindowScanMs(&rows));
            }
        }
        char text[64];
        std::snprintf(text, sizeof(text), " %.0f/%.0f", exportMs.back(), windowMs.back());
        rounds_ += text;
    }
    const double e = Median(exportMs);
    const double w = Median(windowMs);
    std::printf("export of the same machine (startdeck /export, CSV, hashing excluded):\n");
    std::printf(
        "  %zu entries exported in %.1f ms (scan %.1f, rows and file %.1f), the window's scan "
        "of %ld rows %.1f ms, ratio %.2f (goal at most 1.1); rounds export/window ms:%s\n",
        items.size(), e, Median(scanMs), Median(writeMs), rows, w, w > 0 ? e / w : 0,
        rounds_.c_str());
    // On a busy machine a round's time is mostly what other processes left: the best rounds
    // show the work itself.
    const double bestExport = *std::min_element(exportMs.begin(), exportMs.end());
    const double bestWindow = *std::min_element(windowMs.begin(), windowMs.end());
    std::printf("  best rounds: export %.1f ms, window %.1f ms, ratio %.2f\n", bestExport,
                bestWindow, bestWindow > 0 ? bestExport / bestWindow : 0);

    // Hashing: the export's, against the SHA-1 benchmark's loop over as many bytes in one file.
    ExportHashing(items);  // warm-up: the files in the cache
    std::vector<double> hashMs, openMs;
    Hashing hashing;
    for (int round = 0; round < rounds; ++round) {
        hashing = ExportHashing(items);
        hashMs.push_back(hashing.ms);
        openMs.push_back(OpenCloseMs(items));
    }
    const std::wstring big = folder + L"\\bench sha1.bin";
    const size_t bytes = std::max<size_t>(static_cast<size_t>(hashing.mib * (1 << 20)), 64 << 20);
    {
        VX::Win::UniqueHandle handle(::CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr,
                                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        std::vector<BYTE> chunk(1 << 20);
        uint32_t x = 42;
        for (BYTE& b : chunk) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<BYTE>(x >> 24);
        }
        DWORD written = 0;
        for (size_t done = 0; done < bytes; done += chunk.size()) {
            ::WriteFile(handle.Get(), chunk.data(), static_cast<DWORD>(chunk.size()), &written,
                        nullptr);
        }
    }
    Sha1LoopMs(big);  // warm-up
    std::vector<double> loopMs;
    for (int round = 0; round < rounds; ++round) {
        loopMs.push_back(Sha1LoopMs(big));
    }
    ::DeleteFileW(big.c_str());
    // Best of the rounds, as the SHA-1 benchmark takes its figure.
    const double bestHashMs = *std::min_element(hashMs.begin(), hashMs.end());
    const double bestLoopMs = *std::min_element(loopMs.begin(), loopMs.end());
    const double exportRate = hashing.mib / (bestHashMs / 1000);
    const double loopRate = (static_cast<double>(bytes) / (1 << 20)) / (bestLoopMs / 1000);
    std::printf(
        "  hashing (best of %d): %ld distinct files for %zu entries, %.1f MiB in %.1f ms = "
        "%.1f MiB/s; the SHA-1 benchmark's loop on one file of %.0f MiB: %.1f MiB/s (%s); "
        "ratio %.2f\n",
        rounds, hashing.files, items.size(), hashing.mib, bestHashMs, exportRate,
        static_cast<double>(bytes) / (1 << 20), loopRate,
        VX::HashCalc::CMemorySHA1Calc::UsesShaInstructions() ? "SHA instructions" : "portable",
        loopRate > 0 ? exportRate / loopRate : 0);
    std::printf("  opening and closing those files alone: %.1f ms\n",
                *std::min_element(openMs.begin(), openMs.end()));
}

// The window's signature checks: from its making to the last publisher shown, against the
// window's scan with checks that cost next to nothing plus the bare WinVerifyTrust calls on the
// entries' distinct files, in the same run, alternating; medians. The checks overlap the scan,
// so they may cost at most what they cost alone.
void MeasureChecks(int rounds) {
    std::vector<StartupItem> items;
    Security::Export::RunScan(nullptr, items);
    std::map<std::wstring, bool, VX::CmdLine::NoCaseLess> seen;
    std::vector<std::wstring> files;
    for (const StartupItem& item : items) {
        if (!item.checkedFile.empty() && seen.emplace(item.checkedFile, true).second) {
            files.push_back(item.checkedFile);
        }
    }
    auto instant = [] {
        return std::make_shared<Security::ItemChecks>(
            std::make_shared<Security::Trust::SignatureCache>(
                std::make_shared<InstantTrustCalls>()));
    };
    long rows = 0;
    double worst = 0;
    BareVerifyMs(files);  // warm-up
    std::vector<double> aloneMs, bareMs, checkedMs, worstMs, tailMs;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == (round % 2 == 0)) {
                // The prober's messages cost the window as much on both sides.
                double ignored = 0;
                aloneMs.push_back(WindowScanMs(&rows, instant(), &ignored));
                bareMs.push_back(BareVerifyMs(files));
            } else {
                checkedMs.push_back(WindowScanMs(&rows, nullptr, &worst));
                worstMs.push_back(worst);
                tailMs.push_back(checkedMs.back() - g_scanEndMs);
            }
        }
    }
    const double alone = Median(aloneMs), bare = Median(bareMs), checked = Median(checkedMs);
    std::printf(
        "signature checks in the window (%ld rows, %zu distinct files): scan to the last "
        "publisher %.1f ms, scan alone %.1f ms + bare WinVerifyTrust %.1f ms = %.1f ms, ratio "
        "%.2f (goal at most 1.0); last publisher %.1f ms after the scan's end; longest "
        "answer meanwhile %.1f ms (goal 100 ms)\n",
        rows, files.size(), checked, alone, bare, alone + bare,
        alone + bare > 0 ? checked / (alone + bare) : 0, Median(tailMs),
        *std::max_element(worstMs.begin(), worstMs.end()));
}

int wmain(int argc, wchar_t** argv) {
    // --window: only the window's figures (the scan-against-bare rounds take minutes);
    // --export: only the export's.
    const bool windowOnly = argc > 1 && std::wstring(argv[1]) == L"--window";
    const bool exportOnly = argc > 1 && std::wstring(argv[1]) == L"--export";
    if (!VX::TestRig::WhyNotInRig().empty()) {
        std::fprintf(stderr, "runs only in the rig's disposable prefix (cmake/wine-run.sh)\n");
        return 2;
    }
    g_finished = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (exportOnly) {
        Seed(Machine::SharedFiles);
        MeasureExport(5);
        return 0;
    }
    if (!windowOnly) {
        Seed(Machine::DistinctFiles);
        PrintScan("machine whose entries point to 1,000 distinct files", MeasureScan(3),
                  "must not exceed 1.0");
    }
    Seed(Machine::SharedFiles);
    PrintScan("machine whose entries share few files", MeasureScan(windowOnly ? 0 : 3),
              "goal at most 0.5");
    if (!windowOnly) {
        MeasureExport(5);
    }

    MeasureChecks(5);

    // The window over the same machine, its Startup tab shown.
    auto dialog = std::make_unique<CVexilOptimizeDlg>();
    const auto opened = Clock::now();
    if (!dialog->CreateModeless()) {
        std::fprintf(stderr, "the window could not be made\n");
        return 1;
    }
    HWND window = dialog->Hwnd();
    Prober prober;
    prober.window = window;
    HANDLE thread = ::CreateThread(nullptr, 0, &Prober::Run, &prober, 0, nullptr);
    HWND list = ::GetDlgItem(window, 1000);
    auto rows = [&](int id) {
        return static_cast<long>(::SendMessageW(::GetDlgItem(window, id), LVM_GETITEMCOUNT, 0, 0));
    };
    auto scanEnded = [&] { return dialog->ItemText(1005, 32) == L"Scan"; };
    double firstRowMs = -1;
    Dispatches first;
    ServeUntil(
        [&] {
            if (firstRowMs < 0 && ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > 0)
                firstRowMs = Ms(Clock::now() - opened);
            return scanEnded();
        },
        first);
    const double endMs = Ms(Clock::now() - opened);
    const double scanWorst = prober.Take();
    std::printf(
        "window thread: longest dispatch %.1f ms (message 0x%x), %ld over 20 ms; %ld row "
        "notices, %.1f ms in all\n",
        first.worstMs, first.worstMessage, first.slow, first.notices, first.noticeMs);
    std::printf(
        "window: first row after %.1f ms, scan complete after %.1f ms (%ld + %ld + %ld + %ld "
        "rows), longest answer to a message during the scan %.1f ms (goal 50 ms)\n",
        firstRowMs, endMs, rows(1000), rows(1002), rows(1003), rows(1010), scanWorst);

    // Scan again with the full Startup list shown: its rows go, the new scan's come.
    ::SendMessageW(list, LVM_ENSUREVISIBLE, rows(1000) / 2, FALSE);
    Dispatches rescan;
    ServeUntil([&] { return prober.worstMs.load() > 0; }, rescan);
    prober.Take();
    const auto rescanStart = Clock::now();
    Click(window, 1005);
    ServeUntil([&] { return dialog->ItemText(1005, 32) == L"Cancel Scan"; }, rescan);
    ServeUntil(scanEnded, rescan);
    std::printf(
        "rescan with %ld rows shown: complete after %.1f ms, longest answer %.1f ms (goal 100 "
        "ms), longest dispatch %.1f ms (message 0x%x)\n",
        rows(1000), Ms(Clock::now() - rescanStart), prober.Take(), rescan.worstMs,
        rescan.worstMessage);

    // Cancel Scan once the new scan has delivered some rows.
    auto scanStarted = [&] { return dialog->ItemText(1005, 32) == L"Cancel Scan"; };
    Dispatches cancel;
    Click(window, 1005);
    ServeUntil(scanStarted, cancel);
    ServeUntil([&] { return rows(1000) > 200 || scanEnded(); }, cancel);
    prober.Take();
    const auto cancelStart = Clock::now();
    Click(window, 1005);
    ServeUntil(scanEnded, cancel);
    std::printf(
        "cancel after %ld rows: the button read \"Scan\" after %.1f ms, longest answer %.1f ms "
        "(goal 100 ms)\n",
        rows(1000), Ms(Clock::now() - cancelStart), prober.Take());

    // Close in the middle of a scan.
    Dispatches closing;
    Click(window, 1005);
    ServeUntil(scanStarted, closing);
    ServeUntil([&] { return rows(1000) > 200 || scanEnded(); }, closing);
    prober.stop = true;
    ServeUntil([&] { return ::WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, closing);
    ::CloseHandle(thread);
    const auto closeStart = Clock::now();
    dialog.reset();
    std::printf("close during a scan: the window and its scan gone after %.1f ms (goal 2000 ms)\n",
                Ms(Clock::now() - closeStart));
    return 0;
}
