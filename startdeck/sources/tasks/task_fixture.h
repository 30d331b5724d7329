// Shared pieces of the task tests: real 1.0 work items in the prefix's tasks folder, the 2.0
// stand-in registered for the test, and the listing as the scan runs it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startdeck/sources/tasks/task_info.h"
#include "startdeck/sources/tasks/windows_folder.h"
#include "tasksim/client/task_sim_tree.h"

namespace TaskTest {

// C:\windows\Tasks (no trailing backslash).
std::wstring TasksFolder();
// Deletes every file of the tasks folder and of its 360Disabled folder.
void ClearV1Tasks();
// A real work item `name`.job through Task Scheduler 1.0.
void CreateV1Task(const std::wstring& name, const std::wstring& application,
                  const std::wstring& parameters, DWORD flags, const wchar_t* comment = nullptr);
// The stored flags of work item `name` (without .job); ~0 when it cannot be read.
DWORD V1Flags(const std::wstring& name);
bool FileExists(const std::wstring& path);
// MoveFileW, waiting while the scheduler service reads the file.
bool MoveFileWhenFree(const std::wstring& from, const std::wstring& to);
void WriteFile(const std::wstring& path, const std::string& bytes);

// The listing on its own worker thread, as the scan runs it.
std::vector<TaskInfo> ListTasks(bool* result = nullptr);
const TaskInfo* Find(const std::vector<TaskInfo>& tasks, const std::wstring& key,
                     std::int32_t scheduler);
std::vector<std::wstring> Keys(const std::vector<TaskInfo>& tasks, std::int32_t scheduler);

// Change or Clean through a worker thread as the window runs them.
bool Change(const std::wstring& key, bool enable, std::int32_t scheduler);
bool Clean(const std::wstring& key, std::int32_t scheduler);

// An exec action.
TaskSim::SimAction Exec(const std::wstring& path, const std::wstring& arguments = L"");

// Each test starts with no work items, an empty 2.0 tree and the stand-in registered, and
// must leave no stand-in object alive.
class TaskFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TaskSim::ScopedServerRegistration server_;
};

}  // namespace TaskTest
