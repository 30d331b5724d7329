#include "startdeck/sources/tasks/task_schedular_oper.h"

#include <string>
#include <string_view>

#include "startdeck/sources/tasks/sharing_retry.h"
#include "startdeck/sources/tasks/task_interface_choice.h"
#include "startdeck/sources/tasks/task_key_split.h"
#include "startdeck/sources/tasks/task_scheduler_v1.h"
#include "startdeck/sources/tasks/task_scheduler_v2.h"
#include "startdeck/sources/tasks/windows_folder.h"
#include "startdeck/sources/tasks/windows_version.h"
#include "vx/win/bstr.h"
#include "vx/win/com_init.h"
#include "vx/win/com_ptr.h"

using VX::Win::ComPtr;

namespace {

// The folder and the name of a 2.0 key, and the folder opened through a connected service.
// COM (multithreaded) must be initialised by the caller and outlive the result.
HRESULT OpenV2Folder(const wchar_t* key, ComPtr<ITaskFolder>* folder, VX::Win::ScopedBstr* name) {
    std::wstring folderPath;
    std::wstring taskName;
    if (!key || !SplitTaskV2Key(key, folderPath, taskName)) {
        return E_INVALIDARG;
    }
    InitializeTaskSchedulerSecurity();
    ComPtr<ITaskService> service;
    HRESULT hr = ConnectTaskService(&service);
    if (FAILED(hr)) {
        return hr;
    }
    hr = GetTaskFolder(service.Get(), folderPath.c_str(), folder);
    if (FAILED(hr)) {
        return hr;
    }
    *name = VX::Win::ScopedBstr(taskName);
    return name->Get() ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

bool CTaskSchedularOper::EnableTask(const wchar_t* key, BOOL enable, std::int32_t scheduler) {
    switch (ChooseTaskInterface(TaskOperation::Change, WindowsMajorVersion(), scheduler)) {
        case TaskInterface::V1:
            return EnableV1(key, enable);
        case TaskInterface::V2:
            return EnableV2(key, enable);
        case TaskInterface::V1File:
        case TaskInterface::None:
            break;
    }
    return false;
}

bool CTaskSchedularOper::RemoveTask(const wchar_t* key, std::int32_t scheduler) {
    switch (ChooseTaskInterface(TaskOperation::Clean, WindowsMajorVersion(), scheduler)) {
        case TaskInterface::V1File:
            return RemoveV1File(key);
        case TaskInterface::V2:
            return RemoveV2(key);
        case TaskInterface::V1:
        case TaskInterface::None:
            break;
    }
    return false;
}

bool CTaskSchedularOper::EnableV1(const wchar_t* key, BOOL enable) {
    if (!key) {
        return false;
    }
    VX::Win::ScopedCoInit com(COINIT_APARTMENTTHREADED);
    if (!com.Succeeded()) {
        return false;
    }
    ComPtr<ITaskScheduler> scheduler;
    ComPtr<ITask> task;
    if (FAILED(CreateTaskScheduler(&scheduler)) ||
        FAILED(ActivateWorkItem(scheduler.Get(), key, &task))) {
        return false;
    }
    DWORD flags = 0;
    if (FAILED(task->GetFlags(&flags))) {
        return false;
    }
    flags =
        enable ? (flags & ~static_cast<DWORD>(TASK_FLAG_DISABLED)) : (flags | TASK_FLAG_DISABLED);
    if (FAILED(task->SetFlags(flags))) {
        return false;
    }
    // The change reaches the work item's own .job file only here.
    ComPtr<IPersistFile> file;
    return SUCCEEDED(task.As(&file)) &&
           SUCCEEDED(RetryWhileShared([&] { return file->Save(nullptr, TRUE); }));
}

bool CTaskSchedularOper::EnableV2(const wchar_t* key, BOOL enable) {
    VX::Win::ScopedCoInit com(COINIT_MULTITHREADED);
    if (!com.Succeeded()) {
        return false;
    }
    ComPtr<ITaskFolder> folder;
    VX::Win::ScopedBstr name;
    ComPtr<IRegisteredTask> task;
    return SUCCEEDED(OpenV2Folder(key, &folder, &name)) &&
           SUCCEEDED(folder->GetTask(name.Get(), task.Receive())) &&
           SUCCEEDED(task->put_Enabled(enable ? VARIANT_TRUE : VARIANT_FALSE));
}

bool CTaskSchedularOper::RemoveV1File(const wchar_t* key) {
    // A work item name is a file name in the tasks folder: anything that would lead out of
    // that folder is refused.
    if (!key || !*key || std::wstring_view(key).find_first_of(L"\\/:") != std::wstring_view::npos) {
        return false;
    }
    const std::wstring windows = SystemWindowsFolder();
    if (windows.empty()) {
        return false;
    }
    const std::wstring file = windows + L"\\Tasks\\" + key;
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return false;
    }
    return SUCCEEDED(
        RetryWhileShared([&] { return LastErrorResult(::DeleteFileW(file.c_str())); }));
}

bool CTaskSchedularOper::RemoveV2(const wchar_t* key) {
    VX::Win::ScopedCoInit com(COINIT_MULTITHREADED);
    if (!com.Succeeded()) {
        return false;
    }
    ComPtr<ITaskFolder> folder;
    VX::Win::ScopedBstr name;
    return SUCCEEDED(OpenV2Folder(key, &folder, &name)) &&
           SUCCEEDED(folder->DeleteTask(name.Get(), 0));
}
