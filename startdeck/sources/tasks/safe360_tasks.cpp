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

namespace {

// The longest path the file system takes, and so the longest folder worth reading.
constexpr DWORD kLongestPath = 32767;

bool IsFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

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
    const CDirFileList jobs(source, L"\\*.job");
    for (std::size_t i = 0; i < jobs.GetCount(); ++i) {
        const std::wstring& name = jobs.GetName(i);
        const std::wstring target = tasks + name;
        if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        if (!::CopyFileW(jobs.GetFullPath(i).c_str(), target.c_str(), TRUE)) {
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
