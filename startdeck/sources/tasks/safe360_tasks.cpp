#include "startdeck/sources/tasks/safe360_tasks.h"

#include <windows.h>
#include <shlwapi.h>

#include <cwchar>

#include "startdeck/sources/dir_file_list.h"
#include "startdeck/sources/tasks/sharing_retry.h"
#include "startdeck/sources/tasks/task_interface_choice.h"
#include "startdeck/sources/tasks/task_operation_request.h"
#include "startdeck/sources/tasks/task_schedular_oper.h"
#include "startdeck/sources/tasks/windows_folder.h"
#include "startdeck/sources/whole_copy.h"
#include "vx/win/scoped_handle.h"

namespace {

// The longest path the file system takes, and so the longest folder worth reading.
constexpr DWORD kLongestPath = 32767;

// A work item file's flags: a 32-bit field at byte 48 of its fixed-length header.
constexpr LONG kJobFlagsOffset = 48;
constexpr DWORD kJobFlagDisabled = 0x4;  // TASK_FLAG_DISABLED

bool IsFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool MarkWorkItemDisabled(const std::wstring& path) {
    VX::Win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD flags = 0;
    DWORD done = 0;
    if (!file ||
        ::SetFilePointer(file.Get(), kJobFlagsOffset, nullptr, FILE_BEGIN) ==
            INVALID_SET_FILE_POINTER ||
        !::ReadFile(file.Get(), &flags, sizeof(flags), &done, nullptr) || done != sizeof(flags)) {
        return false;
    }
    flags |= kJobFlagDisabled;
    return ::SetFilePointer(file.Get(), kJobFlagsOffset, nullptr, FILE_BEGIN) !=
               INVALID_SET_FILE_POINTER &&
           ::WriteFile(file.Get(), &flags, sizeof(flags), &done, nullptr) && done == sizeof(flags);
}

std::optional<std::wstring> Read360SafeFolder() {
    // One unit more than the read may fill, so the text is terminated whatever is stored.
    std::wstring buffer(kLongestPath + 1, L'\0');
    DWORD type = 0;
    DWORD bytes = kLongestPath * sizeof(wchar_t);
    const LSTATUS status = ::SHGetValueW(
        HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\360safe.exe",
        L"Path", &type, buffer.data(), &bytes);
    if (status != ERROR_SUCCESS || type != REG_SZ) {
        return std::nullopt;
    }
    buffer.resize(bytes / sizeof(wchar_t));
    buffer.resize(wcslen(buffer.c_str()));
    return buffer;
}

bool Is360SafeInstalled() {
    const std::optional<std::wstring> folder = Read360SafeFolder();
    return folder && IsFile(*folder + L"\\360safe.exe");
}

void BringBack360DisabledTasks() {
    const std::wstring windows = WindowsFolder();
    if (windows.empty()) {
        return;
    }
    const std::wstring tasks = windows + L"\\Tasks\\";
    const std::wstring source = windows + L"\\Tasks\\360Disabled";
    RemovePartialCopies(windows + L"\\Tasks");
    const CDirFileList jobs(source, L"\\*.job");
    for (std::size_t i = 0; i < jobs.GetCount(); ++i) {
        const std::wstring& name = jobs.GetName(i);
        const std::wstring target = tasks + name;
        // The copy is a task only once it is whole and marked disabled, so a scan cut at any
        // point never leaves a task that 360safe disabled enabled. The scheduler then saves it
        // in its own form below.
        if (!CopyWhole(jobs.GetFullPath(i), target, MarkWorkItemDisabled)) {
            continue;
        }
        CTaskSchedularOper operation;
        TaskOperationRequest request;
        request.key = name.c_str();
        request.enable = FALSE;
        request.scheduler = TASK_API_V1;
        request.operation = &operation;
        if (!RunTaskOperation(EnableTask, request)) {
            RetryWhileShared([&] { return LastErrorResult(::DeleteFileW(target.c_str())); });
        }
    }
}
