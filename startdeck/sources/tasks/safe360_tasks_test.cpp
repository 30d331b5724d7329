#include "startdeck/sources/tasks/safe360_tasks.h"

#include <mstask.h>

#include "startdeck/sources/tasks/task_fixture.h"
#include "startdeck/sources/whole_copy.h"

namespace TaskTest {
namespace {

constexpr wchar_t kAppPaths[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\360safe.exe";
constexpr wchar_t kNotepad[] = L"C:\\windows\\notepad.exe";

LSTATUS SetPathValue(DWORD type, const void* data, DWORD bytes) {
    return ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kAppPaths, L"Path", type, data, bytes);
}

LSTATUS SetPathValue(const std::wstring& folder) {
    return SetPathValue(REG_SZ, folder.c_str(),
                        static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
}

class Safe360Test : public TaskFixture {
protected:
    void SetUp() override {
        TaskFixture::SetUp();
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kAppPaths);
        ::CreateDirectoryW(folder_.c_str(), nullptr);
        ::CreateDirectoryW(disabled_.c_str(), nullptr);
    }
    void TearDown() override {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kAppPaths);
        ::DeleteFileW((folder_ + L"\\360safe.exe").c_str());
        TaskFixture::TearDown();
    }

    // A real work item, moved into 360safe's folder as 360safe does.
    void DisabledBy360(const std::wstring& name) {
        CreateV1Task(name, kNotepad, L"-from360", 0);
        const std::wstring file = L"\\" + name + L".job";
        ASSERT_TRUE(MoveFileWhenFree(TasksFolder() + file, disabled_ + file));
    }
    void Install360() {
        WriteFile(folder_ + L"\\360safe.exe", "MZ");
        ASSERT_EQ(SetPathValue(folder_), ERROR_SUCCESS);
    }

    const std::wstring folder_ = L"C:\\safe360";
    const std::wstring disabled_ = TasksFolder() + L"\\360Disabled";
};

TEST_F(Safe360Test, InstallFolderReadWholeAndTerminated) {
    EXPECT_FALSE(Read360SafeFolder());

    ASSERT_EQ(SetPathValue(L"C:\\Program Files\\360\\360safe"), ERROR_SUCCESS);
    EXPECT_EQ(Read360SafeFolder(), L"C:\\Program Files\\360\\360safe");

    // 260 units (520 bytes) without a terminator: read whole, nothing after it.
    const std::wstring full = L"C:\\" + std::wstring(257, L'f');
    ASSERT_EQ(SetPathValue(REG_SZ, full.data(), 520), ERROR_SUCCESS);
    EXPECT_EQ(Read360SafeFolder(), full);

    // Taken up to the first NUL.
    const wchar_t embedded[] = L"C:\\a\0junk";
    ASSERT_EQ(SetPathValue(REG_SZ, embedded, sizeof(embedded)), ERROR_SUCCESS);
    EXPECT_EQ(Read360SafeFolder(), L"C:\\a");

    // Longer than any path, or not a string: ignored.
    ASSERT_EQ(SetPathValue(std::wstring(40000, L'x')), ERROR_SUCCESS);
    EXPECT_FALSE(Read360SafeFolder());
    const DWORD number = 1;
    ASSERT_EQ(SetPathValue(REG_DWORD, &number, sizeof(number)), ERROR_SUCCESS);
    EXPECT_FALSE(Read360SafeFolder());
}

TEST_F(Safe360Test, DisabledTaskBroughtBackDisabledOnceAndAgainAfterRemoval) {
    Install360();
    DisabledBy360(L"Demo");
    const std::wstring copy = TasksFolder() + L"\\Demo.job";

    auto tasks = ListTasks();
    ASSERT_TRUE(FileExists(copy));
    EXPECT_TRUE(FileExists(disabled_ + L"\\Demo.job"));  // the original stays
    EXPECT_EQ(V1Flags(L"Demo"), static_cast<DWORD>(TASK_FLAG_DISABLED));
    const TaskInfo* demo = Find(tasks, L"Demo.job", TASK_API_V1);
    ASSERT_TRUE(demo);
    EXPECT_FALSE(demo->enabled);
    EXPECT_EQ(demo->commandLine, std::wstring(kNotepad) + L" -from360");

    // Enabled by the user: the next scan finds the copy present and leaves it alone.
    ASSERT_TRUE(Change(L"Demo.job", true, TASK_API_V1));
    tasks = ListTasks();
    ASSERT_TRUE(Find(tasks, L"Demo.job", TASK_API_V1));
    EXPECT_TRUE(Find(tasks, L"Demo.job", TASK_API_V1)->enabled);

    // Removing deletes only the copy; the next scan brings it back disabled.
    ASSERT_TRUE(Clean(L"Demo.job", TASK_API_V1));
    EXPECT_FALSE(FileExists(copy));
    EXPECT_TRUE(FileExists(disabled_ + L"\\Demo.job"));
    tasks = ListTasks();
    ASSERT_TRUE(Find(tasks, L"Demo.job", TASK_API_V1));
    EXPECT_FALSE(Find(tasks, L"Demo.job", TASK_API_V1)->enabled);
}

// A scan may be cut at any point: the copy is a task only once whole and already disabled,
// and what a cut leaves under the temporary name is gone at the next scan.
TEST_F(Safe360Test, ACopyCutAtAnyPointNeverLeavesAnEnabledTask) {
    Install360();
    DisabledBy360(L"Demo");
    const std::wstring copy = TasksFolder() + L"\\Demo.job";

    // Cut right after the copy took its name, before the scheduler disabled it.
    ASSERT_TRUE(CopyWhole(disabled_ + L"\\Demo.job", copy, MarkWorkItemDisabled));
    EXPECT_EQ(V1Flags(L"Demo"), static_cast<DWORD>(TASK_FLAG_DISABLED));
    ASSERT_TRUE(::DeleteFileW(copy.c_str()));

    // Cut in the middle of the copy: a partial file under the temporary name.
    WriteFile(copy + kPartialCopySuffix, "half a job");
    const auto tasks = ListTasks();
    EXPECT_FALSE(FileExists(copy + kPartialCopySuffix));
    ASSERT_TRUE(Find(tasks, L"Demo.job", TASK_API_V1));
    EXPECT_FALSE(Find(tasks, L"Demo.job", TASK_API_V1)->enabled);
}

TEST_F(Safe360Test, IgnoredWithoutTheValueOrWithout360safeExe) {
    DisabledBy360(L"Demo");
    ListTasks();
    EXPECT_FALSE(FileExists(TasksFolder() + L"\\Demo.job"));

    ASSERT_EQ(SetPathValue(folder_), ERROR_SUCCESS);  // folder without 360safe.exe
    EXPECT_FALSE(Is360SafeInstalled());
    ListTasks();
    EXPECT_FALSE(FileExists(TasksFolder() + L"\\Demo.job"));

    // A directory named 360safe.exe does not count either.
    ASSERT_TRUE(::CreateDirectoryW((folder_ + L"\\360safe.exe").c_str(), nullptr));
    EXPECT_FALSE(Is360SafeInstalled());
    ListTasks();
    EXPECT_FALSE(FileExists(TasksFolder() + L"\\Demo.job"));
    ::RemoveDirectoryW((folder_ + L"\\360safe.exe").c_str());
}

TEST_F(Safe360Test, CopyThatCannotBeDisabledIsDeletedAgain) {
    Install360();
    // Not a work item the scheduler can load, so it cannot be disabled.
    WriteFile(disabled_ + L"\\Broken.job", "not a job file");
    // A subfolder that matches the pattern is not a file to copy.
    ASSERT_TRUE(::CreateDirectoryW((disabled_ + L"\\Dir.job").c_str(), nullptr));

    const auto tasks = ListTasks();
    EXPECT_FALSE(FileExists(TasksFolder() + L"\\Broken.job"));
    EXPECT_TRUE(FileExists(disabled_ + L"\\Broken.job"));
    EXPECT_FALSE(FileExists(TasksFolder() + L"\\Dir.job"));
    EXPECT_EQ(Find(tasks, L"Broken.job", TASK_API_V1), nullptr);
    ::RemoveDirectoryW((disabled_ + L"\\Dir.job").c_str());
}

}  // namespace
}  // namespace TaskTest
