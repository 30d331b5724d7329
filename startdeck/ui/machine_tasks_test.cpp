// Clean and Change on Task Scheduler 1.0 work items through the window, against the tasks
// folder of the rig's prefix.
#include <windows.h>

#include <gtest/gtest.h>
#include <mstask.h>

#include <string>

#include "startdeck/ui/test/machine_window.h"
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

}  // namespace
