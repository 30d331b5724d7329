// Seeds a Wine prefix with a small demo machine for scripts/run: Run values of both hives,
// startup-folder shortcuts and a program file, two services, two Task Scheduler 1.0 work
// items, one entry already disabled in the store, one that 360safe disabled, and a few of the
// other places (a policy Run value, a debugger for a program, a second Winlogon shell). With the
// programs the build signs with throw-away certificates beside it (trust_fixtures), also
// entries whose publisher shows: one verified (its test root made trusted in the prefix), one
// whose signature does not verify started for the whole machine from Users\Public, and a
// debugger on the on-screen keyboard. Every step overwrites what an earlier run made, so running
// it twice changes nothing.
#include <windows.h>

#include <mstask.h>
#include <wincrypt.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <string>

#include "vx/win/com_ptr.h"
#include "vx/win/crypt_handles.h"
#include "vx/win/scoped_handle.h"

namespace {

constexpr wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

bool SetString(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& data) {
    return ::SHSetValueW(root, key, name, REG_SZ, data.c_str(),
                         static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, path);
    return path;
}

bool MakeShortcut(const std::wstring& file, const std::wstring& target, const wchar_t* args) {
    VX::Win::ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  link.ReceiveVoid()))) {
        return false;
    }
    link->SetPath(target.c_str());
    link->SetArguments(args);
    VX::Win::ComPtr<IPersistFile> persist;
    if (FAILED(link->QueryInterface(IID_IPersistFile, persist.ReceiveVoid()))) {
        return false;
    }
    return SUCCEEDED(persist->Save(file.c_str(), TRUE));
}

bool MakeService(const wchar_t* name, const wchar_t* display, DWORD start,
                 const std::wstring& image) {
    VX::Win::UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) {
        return false;
    }
    VX::Win::UniqueServiceHandle service(::OpenServiceW(manager.Get(), name, SERVICE_ALL_ACCESS));
    if (!service) {
        service.Reset(::CreateServiceW(manager.Get(), name, display, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, start, SERVICE_ERROR_IGNORE,
                                       image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    }
    return static_cast<bool>(service);
}

bool MakeWorkItem(const wchar_t* name, const std::wstring& program, const wchar_t* parameters,
                  const wchar_t* comment, bool disabled) {
    VX::Win::ComPtr<ITaskScheduler> scheduler;
    if (FAILED(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskScheduler, scheduler.ReceiveVoid()))) {
        return false;
    }
    scheduler->Delete(name);
    VX::Win::ComPtr<ITask> task;
    if (FAILED(scheduler->NewWorkItem(name, CLSID_CTask, IID_ITask,
                                      reinterpret_cast<IUnknown**>(task.Receive())))) {
        return false;
    }
    task->SetApplicationName(program.c_str());
    task->SetParameters(parameters);
    task->SetComment(comment);
    task->SetFlags(disabled ? TASK_FLAG_DISABLED : 0);
    VX::Win::ComPtr<IPersistFile> persist;
    if (FAILED(task->QueryInterface(IID_IPersistFile, persist.ReceiveVoid()))) {
        return false;
    }
    return SUCCEEDED(persist->Save(nullptr, TRUE));
}

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

// The prefix's machine ROOT store takes the build's throw-away test root.
bool TrustRoot(const std::wstring& derFile) {
    VX::Win::UniqueHandle file(::CreateFileW(derFile.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
    BYTE der[8192];
    DWORD size = 0;
    if (!file || !::ReadFile(file.Get(), der, sizeof(der), &size, nullptr) || size == 0) {
        return false;
    }
    VX::Win::UniqueCertStore root(
        ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT"));
    return root && ::CertAddEncodedCertificateToStore(root.Get(), X509_ASN_ENCODING, der, size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
}

// Entries whose publisher the window shows, from the signed programs of the build.
bool SeedSigned(const std::wstring& fixtures) {
    if (::GetFileAttributesW((fixtures + L"trusted.exe").c_str()) == INVALID_FILE_ATTRIBUTES) {
        return true;  // a build without them: nothing to show
    }
    const std::wstring vendor = KnownFolder(CSIDL_PROGRAM_FILES) + L"\\Vexil Demo";
    wchar_t users[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(L"PUBLIC", users, MAX_PATH) == 0) {
        return false;
    }
    const std::wstring publicFolder = users;
    ::CreateDirectoryW(vendor.c_str(), nullptr);
    bool ok = TrustRoot(fixtures + L"test_root.der");
    ok &= ::CopyFileW((fixtures + L"trusted.exe").c_str(), (vendor + L"\\agent.exe").c_str(),
                      FALSE) != FALSE;
    ok &= ::CopyFileW((fixtures + L"untrusted.exe").c_str(),
                      (publicFolder + L"\\updater.exe").c_str(), FALSE) != FALSE;
    ok &= SetString(HKEY_LOCAL_MACHINE, kRun, L"Vexil Agent",
                    L"\"" + vendor + L"\\agent.exe\" /background");
    ok &= SetString(HKEY_LOCAL_MACHINE, kRun, L"Quick Updater",
                    L"\"" + publicFolder + L"\\updater.exe\"");
    ok &= SetString(HKEY_LOCAL_MACHINE,
                    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution "
                    L"Options\\osk.exe",
                    L"Debugger", L"\"" + vendor + L"\\agent.exe\"");
    return ok;
}

}  // namespace

int wmain() {
    if (FAILED(::CoInitialize(nullptr))) {
        return 1;
    }
    const std::wstring system = KnownFolder(CSIDL_SYSTEM);
    const std::wstring windows = KnownFolder(CSIDL_WINDOWS);
    bool ok = true;

    ok &= SetString(HKEY_LOCAL_MACHINE, kRun, L"Vexil Tray",
                    L"\"" + windows + L"\\notepad.exe\" /tray");
    ok &= SetString(HKEY_LOCAL_MACHINE, kRun, L"Console Helper", L"cmd.exe /c exit");
    ok &= SetString(HKEY_CURRENT_USER, kRun, L"Mine Sweeper", L"winemine");
    // Already disabled in the store, and one that 360safe disabled in its own key.
    ok &= SetString(HKEY_LOCAL_MACHINE, L"Software\\Ormex\\run\\Disable\\hklm", L"Old Updater",
                    system + L"\\regedit.exe /s");
    ok &= SetString(HKEY_CURRENT_USER,
                    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\360Disabled",
                    L"Legacy Sync", L"rem " + system + L"\\taskmgr.exe");

    // The other places, listed only: none that Wine itself runs when the prefix starts.
    ok &= SetString(HKEY_CURRENT_USER,
                    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run",
                    L"Policy Agent", system + L"\\regedit.exe /s C:\\policy.reg");
    ok &= SetString(HKEY_LOCAL_MACHINE,
                    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution "
                    L"Options\\vexil-updater.exe",
                    L"Debugger", L"\"" + windows + L"\\notepad.exe\"");
    ok &=
        SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                  L"Shell", L"explorer.exe," + system + L"\\winemine.exe");

    ok &= MakeShortcut(KnownFolder(CSIDL_STARTUP) + L"\\Notes.lnk", windows + L"\\notepad.exe",
                       L"C:\\readme.txt");
    ok &= MakeShortcut(KnownFolder(CSIDL_COMMON_STARTUP) + L"\\Task Manager.lnk",
                       system + L"\\taskmgr.exe", L"");
    ok &= ::CopyFileW((system + L"\\winemine.exe").c_str(),
                      (KnownFolder(CSIDL_COMMON_STARTUP) + L"\\Mines.exe").c_str(), FALSE) != FALSE;

    ok &= MakeService(L"VexilDemoGuard", L"Vexil Demo Guard", SERVICE_AUTO_START,
                      L"\"" + system + L"\\winemine.exe\" -service");
    ok &= MakeService(L"VexilDemoUpdate", L"Vexil Demo Updater", SERVICE_DEMAND_START,
                      system + L"\\regedit.exe /update");

    ok &= MakeWorkItem(L"Vexil Nightly Scan", windows + L"\\notepad.exe", L"/scan",
                       L"Scans the disks at night", false);
    ok &= MakeWorkItem(L"Vexil Weekly Report", system + L"\\cmd.exe", L"/c exit", L"", true);

    ok &= SeedSigned(OwnFolder() + L"trust_fixtures\\");

    ::CoUninitialize();
    std::fputs(ok ? "demo machine seeded\n" : "demo machine seeded with failures\n", stdout);
    return ok ? 0 : 1;
}
