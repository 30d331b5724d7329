#include "startdeck/sources/tasks/task_schedular_enumer.h"

#include <mstask.h>

#include <cwchar>
#include <fstream>

#include "startdeck/sources/tasks/task_fixture.h"
#include "startdeck/sources/tasks/task_scheduler_v1.h"
#include "tests/rig/test_rig.h"
#include "vx/win/co_task_mem.h"
#include "vx/win/com_init.h"
#include "vx/win/com_ptr.h"
#include "vx/win/scoped_handle.h"

namespace TaskTest {
namespace {

using TaskSim::AddTask;
using TaskSim::SimTask;
using Strings = std::vector<std::wstring>;

constexpr wchar_t kNotepad[] = L"C:\\windows\\notepad.exe";

class TaskEnumTest : public TaskFixture {};

TEST_F(TaskEnumTest, TreeDepthFirstSubfoldersBeforeOwnTasksThenWorkItems) {
    ASSERT_TRUE(AddTask(L"\\Top", SimTask{true, false, L"top task", {Exec(kNotepad, L"-a b")}}));
    ASSERT_TRUE(AddTask(L"\\A\\Inner", SimTask{false, true, std::nullopt, {Exec(L"C:\\i.exe")}}));
    ASSERT_TRUE(
        AddTask(L"\\A\\B\\Deep", SimTask{true, false, L"deep", {Exec(L"C:\\d.exe", L"x")}}));
    ASSERT_TRUE(AddTask(L"\\C\\Other", SimTask{true, false, {}, {Exec(L"C:\\o.exe")}}));
    ASSERT_TRUE(AddTask(L"\\Both", SimTask{true, false, {}, {Exec(kNotepad)}}));
    CreateV1Task(L"Both", kNotepad, L"", 0);

    bool ok = false;
    const std::vector<TaskInfo> tasks = ListTasks(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Keys(tasks, TASK_API_V2),
              (Strings{L"\\A\\B\\Deep", L"\\A\\Inner", L"\\C\\Other", L"\\Both", L"\\Top"}));
    EXPECT_EQ(Keys(tasks, TASK_API_V1), Strings{L"Both.job"});
    // All 2.0 records come before the 1.0 ones.
    ASSERT_EQ(tasks.size(), 6u);
    EXPECT_EQ(tasks.back().scheduler, TASK_API_V1);

    const TaskInfo* top = Find(tasks, L"\\Top", TASK_API_V2);
    ASSERT_TRUE(top);
    EXPECT_TRUE(top->enabled);
    EXPECT_EQ(top->displayName, L"Top");
    EXPECT_EQ(top->program, kNotepad);
    EXPECT_EQ(top->commandLine, std::wstring(kNotepad) + L" -a b");
    EXPECT_EQ(top->description, L"top task");

    // Hidden and disabled, without description; no arguments still gives the blank.
    const TaskInfo* inner = Find(tasks, L"\\A\\Inner", TASK_API_V2);
    ASSERT_TRUE(inner);
    EXPECT_FALSE(inner->enabled);
    EXPECT_EQ(inner->displayName, L"Inner");
    EXPECT_EQ(inner->description, L"");
    EXPECT_EQ(inner->commandLine, L"C:\\i.exe ");

    const TaskInfo* both = Find(tasks, L"Both.job", TASK_API_V1);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->displayName, L"Both.job");
}

TEST_F(TaskEnumTest, FirstExecActionWithAPathAndNoListingWithoutOne) {
    constexpr DWORD kComHandler = 5, kEmail = 6, kMessage = 7;
    ASSERT_TRUE(AddTask(L"\\ComOnly", SimTask{true, false, {}, {{kComHandler, L"", L""}}}));
    ASSERT_TRUE(AddTask(L"\\NoActions", SimTask{}));
    ASSERT_TRUE(AddTask(
        L"\\EmptyFirst",
        SimTask{true,
                false,
                {},
                {Exec(L"", L"ignored"), Exec(L"C:\\later.exe", L"-l"), Exec(L"C:\\third.exe")}}));
    ASSERT_TRUE(AddTask(L"\\MailThenExec", SimTask{true,
                                                   false,
                                                   {},
                                                   {{kEmail, L"C:\\mail.exe", L""},
                                                    {kMessage, L"", L""},
                                                    Exec(L"C:\\run.exe", L"go")}}));

    const std::vector<TaskInfo> tasks = ListTasks();
    EXPECT_EQ(Keys(tasks, TASK_API_V2), (Strings{L"\\EmptyFirst", L"\\MailThenExec"}));
    const TaskInfo* later = Find(tasks, L"\\EmptyFirst", TASK_API_V2);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->program, L"C:\\later.exe");
    EXPECT_EQ(later->commandLine, L"C:\\later.exe -l");
    const TaskInfo* run = Find(tasks, L"\\MailThenExec", TASK_API_V2);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->commandLine, L"C:\\run.exe go");
}

TEST_F(TaskEnumTest, TaskWhosePropertiesCannotBeReadIsLeftOut) {
    for (const wchar_t* property :
         {L"Name", L"Path", L"Enabled", L"State", L"Definition", L"Actions"}) {
        ASSERT_TRUE(AddTask(std::wstring(L"\\Fail") + property,
                            SimTask{true, false, L"d", {Exec(kNotepad)}, property}));
    }
    // Description and registration information are optional.
    ASSERT_TRUE(
        AddTask(L"\\NoDescription", SimTask{true, false, L"d", {Exec(kNotepad)}, L"Description"}));
    ASSERT_TRUE(AddTask(L"\\NoRegistration",
                        SimTask{true, false, L"d", {Exec(kNotepad)}, L"RegistrationInfo"}));

    const std::vector<TaskInfo> tasks = ListTasks();
    EXPECT_EQ(Keys(tasks, TASK_API_V2), (Strings{L"\\NoDescription", L"\\NoRegistration"}));
    for (const TaskInfo& t : tasks) {
        EXPECT_EQ(t.description, L"");
    }
}

TEST_F(TaskEnumTest, WorkItemsWithFlagsParametersAndComments) {
    CreateV1Task(L"Plain", kNotepad, L"", 0);
    CreateV1Task(L"Off", L"C:\\off.exe", L"/quiet /x", TASK_FLAG_DISABLED | TASK_FLAG_HIDDEN,
                 L"switched off");
    // Wine's enumeration lists every file of the folder, .job or not.
    WriteFile(TasksFolder() + L"\\readme.txt", "not a task");

    const std::vector<TaskInfo> tasks = ListTasks();
    ASSERT_EQ(tasks.size(), 2u);
    const TaskInfo* plain = Find(tasks, L"Plain.job", TASK_API_V1);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->enabled);
    EXPECT_EQ(plain->displayName, L"Plain.job");
    EXPECT_EQ(plain->program, kNotepad);
    EXPECT_EQ(plain->commandLine, std::wstring(kNotepad) + L" ");  // one blank, nothing after
    EXPECT_EQ(plain->description, L"");

    const TaskInfo* off = Find(tasks, L"Off.job", TASK_API_V1);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->enabled);
    EXPECT_EQ(off->commandLine, L"C:\\off.exe /quiet /x");
    EXPECT_EQ(off->description, L"switched off");
}

// The names in the order the 1.0 enumerator itself gives them, fetched one by one.
Strings EnumeratorOrder() {
    VX::Win::ScopedCoInit com(COINIT_APARTMENTTHREADED);
    VX::Win::ComPtr<ITaskScheduler> scheduler;
    VX::Win::ComPtr<IEnumWorkItems> items;
    Strings names;
    if (FAILED(CreateTaskScheduler(&scheduler)) || FAILED(scheduler->Enum(items.Receive()))) {
        return names;
    }
    for (;;) {
        VX::Win::CoTaskMemPtr<LPWSTR> one;
        ULONG fetched = 0;
        if (items->Next(1, one.Receive(), &fetched) != S_OK || fetched != 1) {
            break;
        }
        VX::Win::CoTaskMemString name(one.Get()[0]);
        names.emplace_back(name.Get());
    }
    return names;
}

TEST_F(TaskEnumTest, BatchesOfFiveTakenLastToFirstIncludingTheShortLastBatch) {
    for (int i = 1; i <= 7; ++i) {
        CreateV1Task(L"T" + std::to_wstring(i), kNotepad, std::to_wstring(i), 0);
    }
    const Strings order = EnumeratorOrder();
    ASSERT_EQ(order.size(), 7u);

    const Strings expected = {order[4], order[3], order[2], order[1], order[0], order[6], order[5]};
    EXPECT_EQ(Keys(ListTasks(), TASK_API_V1), expected);
}

TEST_F(TaskEnumTest, WineOwnSchedulerWhenTheStandInIsNotRegistered) {
    ASSERT_TRUE(AddTask(L"\\OnlyInStandIn", SimTask{true, false, {}, {Exec(kNotepad)}}));
    CreateV1Task(L"Work", kNotepad, L"", 0);
    std::vector<TaskInfo> tasks;
    bool ok = false;
    server_.Restore();
    tasks = ListTasks(&ok);
    ASSERT_TRUE(server_.Register());
    EXPECT_TRUE(ok);
    EXPECT_EQ(Find(tasks, L"\\OnlyInStandIn", TASK_API_V2), nullptr);
    EXPECT_NE(Find(tasks, L"Work.job", TASK_API_V1), nullptr);
}

using Records = std::vector<std::pair<int, std::wstring>>;

// One listing in a child process, which reads the Windows version the prefix gives it; the
// major version it saw goes to `major`.
Records ListInChild(unsigned long* major) {
    const std::wstring out = VX::TestRig::BinaryDirectory() + L"task_list_probe.txt";
    ::DeleteFileW(out.c_str());
    std::wstring command =
        L"\"" + VX::TestRig::BinaryDirectory() + L"task_list_probe.exe\" \"" + out + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        ADD_FAILURE() << "probe not started: " << ::GetLastError();
        return {};
    }
    VX::Win::UniqueHandle processHandle(process.hProcess);
    VX::Win::UniqueHandle threadHandle(process.hThread);
    ::WaitForSingleObject(processHandle.Get(), INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(processHandle.Get(), &code);
    EXPECT_EQ(code, 0u);

    Records records;
    std::wifstream in(out.c_str());
    std::wstring line;
    *major = 0;
    if (std::getline(in, line)) {
        *major = std::wcstoul(line.c_str(), nullptr, 10);
    }
    while (std::getline(in, line)) {
        if (line.size() > 2) {
            records.emplace_back(line[0] - L'0', line.substr(2));
        }
    }
    return records;
}

LSTATUS SetWineVersion(const wchar_t* version) {
    if (!version) {
        return ::RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine", L"Version");
    }
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine", L"Version", REG_SZ, version,
                             static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
}

TEST_F(TaskEnumTest, WindowsXpListsWorkItemsOnlyWindows7And10Both) {
    ASSERT_TRUE(AddTask(L"\\New", SimTask{true, false, {}, {Exec(kNotepad)}}));
    CreateV1Task(L"Old", kNotepad, L"", 0);
    const Records both = {{2, L"\\New"}, {1, L"Old.job"}};
    unsigned long major = 0;

    ASSERT_EQ(SetWineVersion(L"winxp64"), ERROR_SUCCESS);
    EXPECT_EQ(ListInChild(&major), (Records{{1, L"Old.job"}}));
    EXPECT_EQ(major, 5u);
    ASSERT_EQ(SetWineVersion(L"win7"), ERROR_SUCCESS);
    EXPECT_EQ(ListInChild(&major), both);
    EXPECT_EQ(major, 6u);
    // The probe's manifest declares Windows 10, so it is told 10 rather than 6.2.
    ASSERT_EQ(SetWineVersion(L"win10"), ERROR_SUCCESS);
    EXPECT_EQ(ListInChild(&major), both);
    EXPECT_EQ(major, 10u);
    SetWineVersion(nullptr);
}

}  // namespace
}  // namespace TaskTest
