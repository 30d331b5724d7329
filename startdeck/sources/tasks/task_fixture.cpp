#include "startdeck/sources/tasks/task_fixture.h"

#include <mstask.h>

#include "startdeck/sources/tasks/task_operation_request.h"
#include "startdeck/sources/tasks/task_schedular_enumer.h"
#include "startdeck/sources/tasks/task_schedular_oper.h"
#include "startdeck/sources/tasks/task_scheduler_v1.h"
#include "startdeck/sources/tasks/windows_folder.h"
#include "vx/win/com_init.h"
#include "vx/win/com_ptr.h"
#include "tests/rig/wait.h"
#include "vx/win/scoped_handle.h"

namespace TaskTest {

using VX::Win::ComPtr;

std::wstring TasksFolder() {
    return WindowsFolder() + L"\\Tasks";
}

namespace {

void DeleteFilesIn(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    VX::Win::UniqueFindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!find) {
        return;
    }
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            const std::wstring file = folder + L"\\" + found.cFileName;
            // The scheduler service may be reading the file just now.
            EXPECT_TRUE(VX::TestRig::Eventually([&] {
                return ::DeleteFileW(file.c_str()) != FALSE;
            })) << "cannot delete "
                << ::GetLastError();
        }
    } while (::FindNextFileW(find.Get(), &found));
}

}  // namespace

void ClearV1Tasks() {
    DeleteFilesIn(TasksFolder() + L"\\360Disabled");
    DeleteFilesIn(TasksFolder());
}

void CreateV1Task(const std::wstring& name, const std::wstring& application,
                  const std::wstring& parameters, DWORD flags, const wchar_t* comment) {
    VX::Win::ScopedCoInit com(COINIT_APARTMENTTHREADED);
    ComPtr<ITaskScheduler> scheduler;
    ASSERT_HRESULT_SUCCEEDED(CreateTaskScheduler(&scheduler));
    ComPtr<ITask> task;
    ASSERT_HRESULT_SUCCEEDED(scheduler->NewWorkItem(name.c_str(), CLSID_CTask, __uuidof(ITask),
                                                    reinterpret_cast<IUnknown**>(task.Receive())));
    ASSERT_HRESULT_SUCCEEDED(task->SetApplicationName(application.c_str()));
    ASSERT_HRESULT_SUCCEEDED(task->SetParameters(parameters.c_str()));
    ASSERT_HRESULT_SUCCEEDED(task->SetFlags(flags));
    if (comment) {
        ASSERT_HRESULT_SUCCEEDED(task->SetComment(comment));
    }
    ComPtr<IPersistFile> file;
    ASSERT_HRESULT_SUCCEEDED(task.As(&file));
    ASSERT_HRESULT_SUCCEEDED(file->Save(nullptr, TRUE));
}

DWORD V1Flags(const std::wstring& name) {
    VX::Win::ScopedCoInit com(COINIT_APARTMENTTHREADED);
    ComPtr<ITaskScheduler> scheduler;
    ComPtr<ITask> task;
    DWORD flags = 0;
    if (FAILED(CreateTaskScheduler(&scheduler)) ||
        FAILED(ActivateWorkItem(scheduler.Get(), name, &task)) || FAILED(task->GetFlags(&flags))) {
        return ~0u;
    }
    return flags;
}

bool MoveFileWhenFree(const std::wstring& from, const std::wstring& to) {
    return VX::TestRig::Eventually([&] { return ::MoveFileW(from.c_str(), to.c_str()) != FALSE; });
}

bool FileExists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WriteFile(const std::wstring& path, const std::string& bytes) {
    VX::Win::UniqueHandle file;
    ASSERT_TRUE(VX::TestRig::Eventually([&] {
        file.Reset(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.IsValid();
    }));
    DWORD written = 0;
    ASSERT_TRUE(
        ::WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

std::vector<TaskInfo> ListTasks(bool* result) {
    CTaskSchedularEnumer enumer;
    const bool ok = enumer.EnumOnThread();
    if (result) {
        *result = ok;
    }
    std::vector<TaskInfo> tasks;
    for (std::size_t i = 0; i < enumer.GetCount(); ++i) {
        tasks.push_back(enumer.GetTask(i));
    }
    return tasks;
}

const TaskInfo* Find(const std::vector<TaskInfo>& tasks, const std::wstring& key,
                     std::int32_t scheduler) {
    for (const TaskInfo& t : tasks) {
        if (t.key == key && t.scheduler == scheduler) {
            return &t;
        }
    }
    return nullptr;
}

std::vector<std::wstring> Keys(const std::vector<TaskInfo>& tasks, std::int32_t scheduler) {
    std::vector<std::wstring> keys;
    for (const TaskInfo& t : tasks) {
        if (t.scheduler == scheduler) {
            keys.push_back(t.key);
        }
    }
    return keys;
}

bool Change(const std::wstring& key, bool enable, std::int32_t scheduler) {
    CTaskSchedularOper operation;
    TaskOperationRequest request;
    request.key = key.c_str();
    request.enable = enable;
    request.scheduler = scheduler;
    request.operation = &operation;
    return RunTaskOperation(EnableTask, request);
}

bool Clean(const std::wstring& key, std::int32_t scheduler) {
    CTaskSchedularOper operation;
    TaskOperationRequest request;
    request.key = key.c_str();
    request.scheduler = scheduler;
    request.operation = &operation;
    return RunTaskOperation(RemoveTask, request);
}

TaskSim::SimAction Exec(const std::wstring& path, const std::wstring& arguments) {
    return TaskSim::SimAction{0, path, arguments};
}

void TaskFixture::SetUp() {
    ASSERT_TRUE(server_.Ok());
    ClearV1Tasks();
    ASSERT_TRUE(TaskSim::ClearTree());
}

void TaskFixture::TearDown() {
    EXPECT_EQ(TaskSim::ObjectCount(), 0) << "stand-in objects left alive";
}

}  // namespace TaskTest
