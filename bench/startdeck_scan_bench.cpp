// A full scan of a seeded machine of about 2,000 entries (1,000 Run values, 300 startup-folder
// files, 300 services, 300 Task Scheduler 1.0 work items) against the bare calls the scan
// must make for it: the six enumerations, the command-line resolution of each entry and the
// version-resource read of each path, in the same run, alternating, medians of three. Then the
// window over the same machine: time to the first row, to the end of the scan, and the
// longest time the window took to answer a message meanwhile, during a scan again over the
// full lists, during Cancel Scan, and the time a close during a scan takes. Also the file-system
// probes per resolved entry. Runs under Wine in the rig's disposable prefix (it changes the
// machine).
#include <windows.h>

#include <mstask.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "startdeck/cmdline/cmd_line_parser.h"
#include "startdeck/cmdline/file_description.h"
#include "startdeck/cmdline/win32_cmdline_env.h"
#include "startdeck/scan/startup_speed_impl.h"
#include "startdeck/sources/folders/run_dir_enumer.h"
#include "startdeck/sources/folders/zx_run_dir_enumer.h"
#include "startdeck/sources/runkeys/run_reg_enumer.h"
#include "startdeck/sources/runkeys/zx_run_reg_enumer.h"
#include "startdeck/sources/services/service_enumer.h"
#include "startdeck/sources/tasks/task_schedular_enumer.h"
#include "startdeck/ui/item_outbox.h"
#include "startdeck/ui/optimize_dlg.h"
#include "tests/rig/test_rig.h"
#include "vx/win/com_ptr.h"
#include "vx/win/u16.h"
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

bool Seed() {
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
    const wchar_t* kRun = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
    for (int i = 0; i < 1000; ++i) {
        std::wstring line;
        switch (i % 5) {
            case 0:
                line = L"\"" + apps[i % 20] + L"\" /background";
                break;
            case 1:
                line = apps[i % 20] + L" -tray -minimized";
                break;
            case 2:
                line = L"%SystemRoot%\\system32\\rundll32.exe shell32.dll,Control_RunDLL";
                break;
            case 3:
                line = L"regedit /s C:\\settings.reg";
                break;
            default:
                line = system + L"\\cmd.exe /c exit";
                break;
        }
        SetString(i % 2 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, kRun,
                  L"Bench Entry " + std::to_wstring(i), line);
    }
    CoInitialize(nullptr);
    const std::wstring folders[] = {KnownFolder(CSIDL_STARTUP), KnownFolder(CSIDL_COMMON_STARTUP)};
    for (int i = 0; i < 300; ++i) {
        const std::wstring base = folders[i % 2] + L"\\Bench " + std::to_wstring(i);
        if (i % 3 == 0) {
            ::CopyFileW(apps[i % 20].c_str(), (base + L".exe").c_str(), FALSE);
            continue;
        }
        VX::Win::ComPtr<IShellLinkW> link;
        VX::Win::ComPtr<IPersistFile> file;
        if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IShellLinkW, link.ReceiveVoid())) &&
            SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.ReceiveVoid()))) {
            link->SetPath(apps[i % 20].c_str());
            link->SetArguments(L"/startup");
            file->Save((base + L".lnk").c_str(), TRUE);
        }
    }
    VX::Win::UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    for (int i = 0; manager && i < 300; ++i) {
        const std::wstring name = L"BenchSvc" + std::to_wstring(i);
        const std::wstring image = L"\"" + apps[i % 20] + L"\" -service";
        VX::Win::UniqueServiceHandle service(::CreateServiceW(
            manager.Get(), name.c_str(), (L"Bench Service " + std::to_wstring(i)).c_str(),
            SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
            SERVICE_ERROR_IGNORE, image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    }
    VX::Win::ComPtr<ITaskScheduler> scheduler;
    if (SUCCEEDED(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ITaskScheduler, scheduler.ReceiveVoid()))) {
        for (int i = 0; i < 300; ++i) {
            VX::Win::ComPtr<ITask> task;
            const std::wstring name = L"Bench Task " + std::to_wstring(i);
            if (FAILED(scheduler->NewWorkItem(name.c_str(), CLSID_CTask, IID_ITask,
                                              reinterpret_cast<IUnknown**>(task.Receive())))) {
                continue;
            }
            task->SetApplicationName(apps[i % 20].c_str());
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // --window: only the window's figures (the scan-against-bare rounds take minutes).
    const bool windowOnly = argc > 1 && std::wstring(argv[1]) == L"--window";
    if (!VX::TestRig::WhyNotInRig().empty()) {
        std::fprintf(stderr, "runs only in the rig's disposable prefix (cmake/wine-run.sh)\n");
        return 2;
    }
    Seed();
    g_finished = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Warm-up of both sides (file cache, COM, service manager).
    CountingEnv counting;
    const Bare counted = BareCalls(counting);

    std::vector<double> bareMs, scanMs;
    long scanItems = 0;
    for (int round = 0; round < (windowOnly ? 0 : 3); ++round) {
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
                scanItems = g_items.load();
            }
        }
    }
    const double bare = Median(bareMs), scan = Median(scanMs);
    std::printf("entries: %ld delivered by the scan, %ld in the bare calls\n", scanItems,
                counted.entries);
    std::printf("full scan %.1f ms, bare calls %.1f ms, ratio %.2f (goal at most 1.3)\n", scan,
                bare, bare > 0 ? scan / bare : 0);
    std::printf("resolution probes: %.2f per resolved entry (%ld probes, %ld entries)\n",
                counted.resolved ? double(counting.probes) / counted.resolved : 0.0,
                counting.probes, counted.resolved);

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
        "window: first row after %.1f ms, scan complete after %.1f ms (%ld + %ld + %ld rows), "
        "longest answer to a message during the scan %.1f ms (goal 50 ms)\n",
        firstRowMs, endMs, rows(1000), rows(1002), rows(1003), scanWorst);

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
