// Clean and Change on scheduled tasks through the window: Task Scheduler 1.0 work items in the
// tasks folder of the rig's prefix, and 2.0 tasks in the tree of the stand-in server.
#include <windows.h>

#include <gtest/gtest.h>
#include <mstask.h>
#include <taskschd.h>

#include <string>

#include "startdeck/sources/tasks/windows_version.h"
#include "startdeck/ui/test/machine_window.h"
#include "tasksim/client/task_sim_tree.h"
#include "vx/win/com_ptr.h"

namespace {

using Security::Testing::MachineWindow;

// A work item `name`.job with `program` and `flags`, saved through the scheduler.
bool MakeWorkItem(const std::wstring& name, const std::wstring& program, DWORD flags) {
    VX::Win::ComPtr<ITaskScheduler> scheduler;
    if (FAILED(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskScheduler, scheduler.ReceiveVoid()))) {
        return false;
    }
    VX::Win::ComPtr<ITask> task;
    if (FAILED(scheduler->NewWorkItem(name.c_str(), CLSID_CTask, IID_ITask,
                                      reinterpret_cast<IUnknown**>(task.Receive())))) {
        return false;
    }
    task->SetApplicationName(program.c_str());
    task->SetParameters(L"/x");
    task->SetFlags(flags);
    VX::Win::ComPtr<IPersistFile> persist;
    return SUCCEEDED(task->QueryInterface(IID_IPersistFile, persist.ReceiveVoid())) &&
           SUCCEEDED(persist->Save(nullptr, TRUE));
}

std::wstring JobFile(const std::wstring& name) {
    wchar_t windows[MAX_PATH] = {};
    ::GetWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\Tasks\\" + name + L".job";
}

class MachineTasksTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr))); }
    void TearDown() override { ::CoUninitialize(); }
};

TEST_F(MachineTasksTest, ChangeAndCleanOfAWorkItem) {
    ASSERT_TRUE(MakeWorkItem(L"VxNightly", L"C:\\windows\\notepad.exe", 0));
    ASSERT_TRUE(MakeWorkItem(L"VxParked", L"C:\\windows\\notepad.exe", TASK_FLAG_DISABLED));
    MachineWindow window;
    ASSERT_TRUE(window.Open());
    // The Name column shows the work item's own name.
    EXPECT_EQ(window.Cell(1, L"VxNightly.job", 1), L"Yes");
    EXPECT_EQ(window.Cell(1, L"VxNightly.job", 3), L"C:\\windows\\notepad.exe");
    EXPECT_EQ(window.Cell(1, L"VxParked.job", 1), L"No");

    window.Press(1, L"VxNightly.job", IDC_BTN_CHANGE);
    EXPECT_EQ(window.Cell(1, L"VxNightly.job", 1), L"No");
    window.Press(1, L"VxParked.job", IDC_BTN_CHANGE);
    EXPECT_EQ(window.Cell(1, L"VxParked.job", 1), L"Yes");
    // The scheduler holds the new states: a rescan reads them back.
    ASSERT_TRUE(window.Rescan());
    EXPECT_EQ(window.Cell(1, L"VxNightly.job", 1), L"No");
    EXPECT_EQ(window.Cell(1, L"VxParked.job", 1), L"Yes");

    const int rows = VX::UI::ListRowCount(window.List(1));
    window.Press(1, L"VxNightly.job", IDC_BTN_CLEAN);
    EXPECT_EQ(window.Rows(1, L"VxNightly.job"), 0);
    EXPECT_EQ(::GetFileAttributesW(JobFile(L"VxNightly").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(VX::UI::ListRowCount(window.List(1)), rows - 1);
}

// Row of the task list with this Name and Path; -1 when there is none.
int TaskRow(const MachineWindow& window, const std::wstring& name, const std::wstring& path) {
    const HWND list = window.List(1);
    for (int row = 0; row < VX::UI::ListRowCount(list); ++row) {
        if (VX::UI::ListCell(list, row, 0) == name && VX::UI::ListCell(list, row, 3) == path) {
            return row;
        }
    }
    return -1;
}

std::wstring TaskCell(const MachineWindow& window, const std::wstring& name,
                      const std::wstring& path, int column) {
    const int row = TaskRow(window, name, path);
    return row < 0 ? L"<no row>" : VX::UI::ListCell(window.List(1), row, column);
}

// 2.0 tasks come from the stand-in, registered for the test, over a tree emptied first.
class MachineRegisteredTasksTest : public MachineTasksTest {
protected:
    void SetUp() override {
        MachineTasksTest::SetUp();
        ASSERT_TRUE(server_.Ok());
        ASSERT_TRUE(TaskSim::ClearTree());
        // The 2.0 tree is read and changed from Windows 6 (Vista) on; the rig's default
        // Windows version is later.
        ASSERT_GE(WindowsMajorVersion(), 6u);
    }

    TaskSim::ScopedServerRegistration server_;
};

TEST_F(MachineRegisteredTasksTest, ChangeAndCleanInTheRootAndInANestedFolder) {
    const std::wstring notepad = L"C:\\windows\\notepad.exe";
    const std::wstring regedit = L"C:\\windows\\regedit.exe";
    const auto task = [](const std::wstring& program) {
        TaskSim::SimTask t;
        t.description = L"checks for updates";
        t.actions.push_back({TASK_ACTION_EXEC, program, L"/x"});
        return t;
    };
    // The nested task shares its name with one in the root: the window must act on the
    // task of the selected row, found by its path.
    ASSERT_TRUE(TaskSim::AddTask(L"\\VxDaily", task(notepad)));
    ASSERT_TRUE(TaskSim::AddTask(L"\\Vendor\\Updater\\Check", task(regedit)));
    ASSERT_TRUE(TaskSim::AddTask(L"\\Check", task(notepad)));

    const struct {
        const wchar_t* key;
        const wchar_t* name;
        std::wstring program;
    } cases[] = {
        {L"\\VxDaily", L"VxDaily", notepad},
        {L"\\Vendor\\Updater\\Check", L"Check", regedit},
    };
    MachineWindow window;
    ASSERT_TRUE(window.Open());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.key, c.key + wcslen(c.key)));
        // The Name column shows the task's name, not its path.
        ASSERT_GE(TaskRow(window, c.name, c.program), 0);
        EXPECT_EQ(TaskCell(window, c.name, c.program, 1), L"Yes");
        EXPECT_EQ(TaskCell(window, c.name, c.program, 2), L"checks for updates");

        for (const bool enabled : {false, true}) {
            window.PressRow(1, TaskRow(window, c.name, c.program), IDC_BTN_CHANGE);
            const wchar_t* shown = enabled ? L"Yes" : L"No";
            EXPECT_EQ(TaskCell(window, c.name, c.program, 1), shown);
            EXPECT_EQ(TaskSim::TaskEnabled(c.key), enabled);
            // The scheduler holds the new state: a rescan reads it back.
            ASSERT_TRUE(window.Rescan());
            EXPECT_EQ(TaskCell(window, c.name, c.program, 1), shown);
        }
        EXPECT_EQ(TaskSim::TaskEnabled(L"\\Check"), true) << "the root namesake untouched";

        const int rows = VX::UI::ListRowCount(window.List(1));
        window.PressRow(1, TaskRow(window, c.name, c.program), IDC_BTN_CLEAN);
        EXPECT_EQ(TaskRow(window, c.name, c.program), -1);
        EXPECT_EQ(VX::UI::ListRowCount(window.List(1)), rows - 1) << "exactly that row";
        EXPECT_FALSE(TaskSim::TaskExists(c.key));
        EXPECT_TRUE(TaskSim::TaskExists(L"\\Check"));
    }
    // The Clean held: a rescan finds neither task.
    ASSERT_TRUE(window.Rescan());
    EXPECT_EQ(TaskRow(window, L"VxDaily", notepad), -1);
    EXPECT_EQ(TaskRow(window, L"Check", regedit), -1);
    EXPECT_EQ(TaskCell(window, L"Check", notepad, 1), L"Yes");

    window.Close();
    EXPECT_EQ(TaskSim::ObjectCount(), 0) << "stand-in objects left alive";
}

}  // namespace
