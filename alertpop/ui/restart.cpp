#include "alertpop/ui/restart.h"

#include <windows.h>

namespace VX::AlertUi {

bool StartSuccessor() {
    wchar_t exe[MAX_PATH] = {};
    if (::GetModuleFileNameW(nullptr, exe, MAX_PATH) == 0) {
        return false;
    }
    wchar_t directory[MAX_PATH] = {};
    DWORD n = ::GetCurrentDirectoryW(MAX_PATH, directory);
    wchar_t commandLine[1] = {L'\0'};  // must be writable
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(exe, commandLine, nullptr, nullptr, FALSE, 0, nullptr,
                          (n != 0 && n < MAX_PATH) ? directory : nullptr, &startup, &process)) {
        return false;
    }
    VX::Win::UniqueHandle thread(process.hThread);
    VX::Win::UniqueHandle child(process.hProcess);
    return true;
}

void RestartProgram(SingleInstance& instance) {
    // The successor must find the claim free, or it would end at once as a second
    // instance while this one is still going away.
    instance.Release();
    if (StartSuccessor()) {
        ::TerminateProcess(::GetCurrentProcess(), 1);
    }
    instance.Acquire();
}

}  // namespace VX::AlertUi
