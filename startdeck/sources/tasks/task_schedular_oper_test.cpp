#include "startdeck/sources/tasks/task_schedular_oper.h"

#include <mstask.h>

#include "startdeck/sources/tasks/task_fixture.h"
#include "startdeck/sources/tasks/task_operation_request.h"

namespace TaskTest {
namespace {

using TaskSim::AddTask;
using TaskSim::SimTask;
using TaskSim::TaskEnabled;
using TaskSim::TaskExists;

constexpr wchar_t kNotepad[] = L"C:\\windows\\notepad.exe";

class TaskOperTest : public TaskFixture {};

TEST_F(TaskOperTest, WorkItemDisabledAndEnabledKeepingItsOtherFlags) {
    constexpr DWORD kOthers =
        TASK_FLAG_HIDDEN | TASK_FLAG_RUN_ONLY_IF_LOGGED_ON | TASK_FLAG_DELETE_WHEN_DONE;
    CreateV1Task(L"Flags", kNotepad, L"", kOthers);

    ASSERT_TRUE(Change(L"Flags.job", false, TASK_API_V1));
    EXPECT_EQ(V1Flags(L"Flags"), kOthers | TASK_FLAG_DISABLED);
    ASSERT_TRUE(Change(L"Flags.job", false, TASK_API_V1));  // already disabled: stays so
    EXPECT_EQ(V1Flags(L"Flags"), kOthers | TASK_FLAG_DISABLED);
    ASSERT_TRUE(Change(L"Flags.job", true, TASK_API_V1));
    EXPECT_EQ(V1Flags(L"Flags"), kOthers);

    // The listing sees what was saved.
    ASSERT_TRUE(Change(L"Flags.job", false, TASK_API_V1));
    const auto tasks = ListTasks();
    ASSERT_TRUE(Find(tasks, L"Flags.job", TASK_API_V1));
    EXPECT_FALSE(Find(tasks, L"Flags.job", TASK_API_V1)->enabled);

    EXPECT_FALSE(Change(L"Missing.job", false, TASK_API_V1));
}

TEST_F(TaskOperTest, RegisteredTaskInNestedFolderDisabledThere) {
    const std::wstring key = L"\\Microsoft\\Windows\\Defrag\\ScheduledDefrag";
    ASSERT_TRUE(AddTask(key, SimTask{true, false, {}, {Exec(kNotepad)}}));
    ASSERT_TRUE(AddTask(L"\\ScheduledDefrag", SimTask{true, false, {}, {Exec(kNotepad)}}));

    ASSERT_TRUE(Change(key, false, TASK_API_V2));
    EXPECT_EQ(TaskEnabled(key), false);
    EXPECT_EQ(TaskEnabled(L"\\ScheduledDefrag"), true);
    const auto tasks = ListTasks();
    ASSERT_TRUE(Find(tasks, key, TASK_API_V2));
    EXPECT_FALSE(Find(tasks, key, TASK_API_V2)->enabled);

    ASSERT_TRUE(Change(key, true, TASK_API_V2));
    EXPECT_EQ(TaskEnabled(key), true);
}

TEST_F(TaskOperTest, SchedulerValueOfTheRecordChoosesTheInterface) {
    CreateV1Task(L"Both", kNotepad, L"", 0);
    ASSERT_TRUE(AddTask(L"\\Both", SimTask{true, false, {}, {Exec(kNotepad)}}));

    // Scheduler 1 (and any value but 2) goes through 1.0 and leaves the 2.0 task alone.
    ASSERT_TRUE(Change(L"Both.job", false, TASK_API_V1));
    EXPECT_EQ(V1Flags(L"Both"), static_cast<DWORD>(TASK_FLAG_DISABLED));
    EXPECT_EQ(TaskEnabled(L"\\Both"), true);
    ASSERT_TRUE(Change(L"Both.job", true, 0));
    EXPECT_EQ(V1Flags(L"Both"), 0u);

    // Scheduler 2 goes through 2.0 and leaves the work item alone.
    ASSERT_TRUE(Change(L"\\Both", false, TASK_API_V2));
    EXPECT_EQ(TaskEnabled(L"\\Both"), false);
    EXPECT_EQ(V1Flags(L"Both"), 0u);

    // Clean: 1 deletes the file, 2 the registered task, anything else nothing.
    EXPECT_FALSE(Clean(L"Both.job", 0));
    EXPECT_FALSE(Clean(L"\\Both", 3));
    ASSERT_TRUE(Clean(L"\\Both", TASK_API_V2));
    EXPECT_FALSE(TaskExists(L"\\Both"));
    EXPECT_TRUE(FileExists(TasksFolder() + L"\\Both.job"));
    ASSERT_TRUE(Clean(L"Both.job", TASK_API_V1));
    EXPECT_FALSE(FileExists(TasksFolder() + L"\\Both.job"));
}

TEST_F(TaskOperTest, WorkItemFileRemovedOnceAndOnlyInsideTheTasksFolder) {
    CreateV1Task(L"Gone", kNotepad, L"", 0);
    ASSERT_TRUE(Clean(L"Gone.job", TASK_API_V1));
    EXPECT_FALSE(FileExists(TasksFolder() + L"\\Gone.job"));
    EXPECT_FALSE(Clean(L"Gone.job", TASK_API_V1));

    // A name of 250 characters makes a path beyond 260: found whole, not cut.
    const std::wstring longName = std::wstring(246, L'n') + L".job";
    WriteFile(TasksFolder() + L"\\" + longName, "x");
    WriteFile(TasksFolder() + L"\\" + longName.substr(0, 230), "cut");
    ASSERT_TRUE(Clean(longName, TASK_API_V1));
    EXPECT_FALSE(FileExists(TasksFolder() + L"\\" + longName));
    EXPECT_TRUE(FileExists(TasksFolder() + L"\\" + longName.substr(0, 230)));

    // Keys that would lead out of the folder, and the folder itself.
    const std::wstring outside = WindowsFolder() + L"\\outside.job";
    WriteFile(outside, "x");
    EXPECT_FALSE(Clean(L"..\\outside.job", TASK_API_V1));
    EXPECT_FALSE(Clean(outside, TASK_API_V1));
    EXPECT_FALSE(Clean(L"", TASK_API_V1));
    EXPECT_TRUE(FileExists(outside));
    ::DeleteFileW(outside.c_str());
}

TEST_F(TaskOperTest, BadRegisteredTaskKeysFail) {
    ASSERT_TRUE(AddTask(L"\\A\\T", SimTask{true, false, {}, {Exec(kNotepad)}}));
    for (const wchar_t* key : {L"", L"T", L"\\", L"\\A\\", L"\\Missing\\T", L"\\A\\Missing"}) {
        EXPECT_FALSE(Change(key, false, TASK_API_V2)) << key;
        EXPECT_FALSE(Clean(key, TASK_API_V2)) << key;
    }
    EXPECT_EQ(TaskEnabled(L"\\A\\T"), true);

    // A null key fails without touching anything.
    CTaskSchedularOper operation;
    EXPECT_FALSE(operation.EnableTask(nullptr, FALSE, TASK_API_V2));
    EXPECT_FALSE(operation.EnableTask(nullptr, FALSE, TASK_API_V1));
    EXPECT_FALSE(operation.RemoveTask(nullptr, TASK_API_V1));
    EXPECT_FALSE(operation.RemoveTask(nullptr, TASK_API_V2));

    // A failing put_Enabled is a failed Change.
    ASSERT_TRUE(AddTask(L"\\Stuck", SimTask{true, false, {}, {Exec(kNotepad)}, L"PutEnabled"}));
    EXPECT_FALSE(Change(L"\\Stuck", false, TASK_API_V2));
    EXPECT_EQ(TaskEnabled(L"\\Stuck"), true);
}

TEST_F(TaskOperTest, RequestWithoutOperationObjectFails) {
    TaskOperationRequest request;
    request.key = L"\\A";
    request.scheduler = TASK_API_V2;
    EXPECT_FALSE(RunTaskOperation(EnableTask, request));
    EXPECT_FALSE(RunTaskOperation(RemoveTask, request));
}

}  // namespace
}  // namespace TaskTest
