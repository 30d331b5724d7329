// Lists 300 scheduled tasks with CTaskSchedularEnumer (150 Task Scheduler 1.0 work items and
// 150 registered tasks of the 2.0 stand-in in nested folders) and compares the time with the
// bare platform calls that listing makes, without building records, in the same run. Both
// run on a worker thread of their own, as the scan runs the listing. Runs under Wine in the
// rig's disposable prefix (it registers the stand-in and writes .job files there). Exits 1
// when the listing misses tasks, 2 outside the rig.
#include <windows.h>
#include <mstask.h>
#include <shlwapi.h>
#include <taskschd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "startdeck/sources/tasks/task_schedular_enumer.h"
#include "startdeck/sources/tasks/task_scheduler_v1.h"
#include "startdeck/sources/tasks/task_scheduler_v2.h"
#include "tasksim/client/task_sim_tree.h"
#include "tests/rig/test_rig.h"
#include "vx/win/bstr.h"
#include "vx/win/co_task_mem.h"
#include "vx/win/com_init.h"
#include "vx/win/com_ptr.h"
#include "vx/win/scoped_handle.h"
#include "bench/bench_stats.h"

namespace {

using VX::Bench::Clock;
using VX::Bench::Median;
using VX::Bench::Ms;
using VX::Win::ComPtr;
using VX::Win::ScopedBstr;

// Used once for each Task Scheduler generation, so the expected total is 2 x 150 = 300. The 15
// folders that MakeTasks fills follow from it, at ten tasks per folder.
constexpr int kPerGeneration = 150;
constexpr int kRounds = 9;

// Builds both sets of tasks and stops at the first failure, leaving in place whatever was already
// made. The tree is cleared first because the exit code demands an exact count, which leftover
// tasks would spoil.
bool MakeTasks() {
    if (!TaskSim::ClearTree()) {
        return false;
    }
    // 5 vendors x 3 products, 10 tasks each, one level deeper for every second product.
    for (int i = 0; i < kPerGeneration; ++i) {
        // Runs from 0 to 14. For i = 57 it is 5, which gives Vendor1 (5 / 3), Product2 (5 % 3)
        // and, as 5 is odd, the Maintenance level: \Vendor1\Product2\Maintenance\Task57.
        const int folder = i / 10;
        std::wstring path =
            L"\\Vendor" + std::to_wstring(folder / 3) + L"\\Product" + std::to_wstring(folder % 3);
        if (folder % 2) {
            path += L"\\Maintenance";
        }
        TaskSim::SimTask task;
        task.description = L"Task number " + std::to_wstring(i);
        // The program path must not be empty: BareTask counts a task only when it finds an exec
        // action with a path.
        task.actions = {{0, L"C:\\Program Files\\Vendor\\updater.exe", L"/check /quiet"}};
        if (!TaskSim::AddTask(path + L"\\Task" + std::to_wstring(i), task)) {
            return false;
        }
    }
    // Declared before the COM pointers so that it is destroyed after them; their Release calls
    // must come before COM is uninitialized on this thread.
    VX::Win::ScopedCoInit com(COINIT_APARTMENTTHREADED);
    ComPtr<ITaskScheduler> scheduler;
    if (FAILED(CreateTaskScheduler(&scheduler))) {
        return false;
    }
    for (int i = 0; i < kPerGeneration; ++i) {
        ComPtr<ITask> task;
        ComPtr<IPersistFile> file;
        const std::wstring name = L"Job" + std::to_wstring(i);
        // NewWorkItem creates the work item in memory only. It reaches the disk, and so the later
        // enumeration, through IPersistFile::Save at the end of this chain.
        if (FAILED(scheduler->NewWorkItem(name.c_str(), CLSID_CTask, __uuidof(ITask),
                                          reinterpret_cast<IUnknown**>(task.Receive()))) ||
            FAILED(task->SetApplicationName(L"C:\\windows\\notepad.exe")) ||
            FAILED(task->SetParameters(L"C:\\readme.txt")) || FAILED(task->SetComment(L"note")) ||
            FAILED(task.As(&file)) || FAILED(file->Save(nullptr, TRUE))) {
            return false;
        }
    }
    return true;
}

// ---- The same platform calls, nothing kept -------------------------------------------------

VARIANT Index(LONG i) {
    VARIANT v;
    ::VariantInit(&v);
    // A VT_I4 variant owns no memory, so callers can pass the result as a temporary without
    // VariantClear.
    v.vt = VT_I4;
    v.lVal = i;
    return v;
}

// Adds one to *seen for a task whose required properties can be read and which has an exec action
// with a program path. The strings are fetched for the cost of the calls and dropped on return. A
// failed required read leaves the task uncounted, while description and arguments may fail without
// effect.
void BareTask(IRegisteredTask* task, int* seen) {
    ScopedBstr name, path, description, program, arguments;
    VARIANT_BOOL enabled;
    TASK_STATE state;
    ComPtr<ITaskDefinition> definition;
    ComPtr<IRegistrationInfo> info;
    ComPtr<IActionCollection> actions;
    LONG count = 0;
    if (FAILED(task->get_Name(name.Receive())) || FAILED(task->get_Path(path.Receive())) ||
        FAILED(task->get_Enabled(&enabled)) || FAILED(task->get_State(&state)) ||
        FAILED(task->get_Definition(definition.Receive()))) {
        return;
    }
    if (SUCCEEDED(definition->get_RegistrationInfo(info.Receive()))) {
        info->get_Description(description.Receive());
    }
    if (FAILED(definition->get_Actions(actions.Receive())) || FAILED(actions->get_Count(&count))) {
        return;
    }
    // Task Scheduler collections count from 1, so the last valid index is count itself.
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IAction> action;
        ComPtr<IExecAction> exec;
        TASK_ACTION_TYPE type;
        if (SUCCEEDED(actions->get_Item(i, action.Receive())) &&
            SUCCEEDED(action->get_Type(&type)) && type == TASK_ACTION_EXEC &&
            SUCCEEDED(action.As(&exec)) && SUCCEEDED(exec->get_Path(program.Receive())) &&
            program.Length() > 0) {
            exec->get_Arguments(arguments.Receive());
            ++*seen;
            // Stops at the first usable action, so a task with several is still counted once.
            return;
        }
    }
}

// Walks depth first: subfolders before the folder's own tasks. The two halves are independent, so
// a failure to list the subfolders does not hide the tasks here, and an unreadable child is
// skipped.
void BareFolder(ITaskFolder* folder, int* seen) {
    ComPtr<ITaskFolderCollection> folders;
    ComPtr<IRegisteredTaskCollection> tasks;
    LONG count = 0;
    if (SUCCEEDED(folder->GetFolders(0, folders.Receive())) &&
        SUCCEEDED(folders->get_Count(&count))) {
        for (LONG i = 1; i <= count; ++i) {
            ComPtr<ITaskFolder> child;
            if (SUCCEEDED(folders->get_Item(Index(i), child.Receive()))) {
                BareFolder(child.Get(), seen);
            }
        }
    }
    // Without TASK_ENUM_HIDDEN the collection would leave out tasks marked hidden.
    if (SUCCEEDED(folder->GetTasks(TASK_ENUM_HIDDEN, tasks.Receive())) &&
        SUCCEEDED(tasks->get_Count(&count))) {
        for (LONG i = 1; i <= count; ++i) {
            ComPtr<IRegisteredTask> task;
            if (SUCCEEDED(tasks->get_Item(Index(i), task.Receive()))) {
                BareTask(task.Get(), seen);
            }
        }
    }
}

DWORD WINAPI BareListing(LPVOID param) {
    int* seen = static_cast<int*>(param);
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    ::GetVersionExW(&version);
    {
        // The enclosing block ends this multithreaded apartment before the single-threaded one
        // below begins; a thread still in one cannot enter the other (RPC_E_CHANGED_MODE).
        VX::Win::ScopedCoInit com(COINIT_MULTITHREADED);
        InitializeTaskSchedulerSecurity();
        ComPtr<ITaskService> service;
        ComPtr<ITaskFolder> root;
        if (SUCCEEDED(ConnectTaskService(&service)) &&
            SUCCEEDED(GetTaskFolder(service.Get(), L"\\", &root))) {
            BareFolder(root.Get(), seen);
        }
    }
    wchar_t folder[MAX_PATH];
    // The size goes in as bytes, not characters, and the call overwrites it with the size of the
    // data.
    DWORD type = 0, bytes = sizeof(folder);
    ::SHGetValueW(HKEY_LOCAL_MACHINE,
                  L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\360safe.exe", L"Path",
                  &type, folder, &bytes);
    VX::Win::ScopedCoInit com(COINIT_APARTMENTTHREADED);
    ComPtr<ITaskScheduler> scheduler;
    ComPtr<IEnumWorkItems> items;
    if (FAILED(CreateTaskScheduler(&scheduler)) || FAILED(scheduler->Enum(items.Receive()))) {
        return 0;
    }
    for (;;) {
        // Owns only the array that Next allocates; each string in it is a separate allocation,
        // taken over by name in the inner loop. Being local to the loop body, the array is freed
        // after every batch.
        VX::Win::CoTaskMemPtr<LPWSTR> names;
        ULONG fetched = 0;
        const HRESULT hr = items->Next(5, names.Receive(), &fetched);
        if (FAILED(hr) || fetched == 0) {
            break;
        }
        // Tests before decrementing, which keeps the unsigned index from wrapping: five fetched
        // names are visited as 4, 3, 2, 1, 0.
        for (ULONG i = fetched; i-- > 0;) {
            VX::Win::CoTaskMemString name(names.Get()[i]);
            // The name without ".job", the form Wine's Activate takes.
            std::wstring bare = name.Get();
            // Needs a name of at least four characters; "Job12.job" becomes "Job12".
            bare.resize(bare.size() - 4);
            ComPtr<ITask> task;
            VX::Win::CoTaskMemString application, parameters, comment;
            DWORD flags = 0;
            if (SUCCEEDED(scheduler->Activate(bare.c_str(), __uuidof(ITask),
                                              reinterpret_cast<IUnknown**>(task.Receive()))) &&
                SUCCEEDED(task->GetApplicationName(application.Receive())) &&
                SUCCEEDED(task->GetParameters(parameters.Receive())) &&
                SUCCEEDED(task->GetFlags(&flags))) {
                task->GetComment(comment.Receive());
                ++*seen;
            }
        }
        // S_FALSE means fewer than the five requested names came back, so the enumeration is
        // exhausted. When the total is a multiple of five, the last full batch returns S_OK and
        // one more call, fetching nothing, ends the loop.
        if (hr == S_FALSE) {
            break;
        }
    }
    return 0;
}

// The figure includes creating the thread and waiting for its end, equally for both sides. A new
// thread starts without a COM apartment, so each entry can choose its own. The unlimited wait also
// keeps param, a local of the caller, valid while the thread uses it.
double TimeOnThread(LPTHREAD_START_ROUTINE entry, void* param) {
    const Clock::time_point start = Clock::now();
    VX::Win::UniqueHandle thread(::CreateThread(nullptr, 0, entry, param, 0, nullptr));
    ::WaitForSingleObject(thread.Get(), INFINITE);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
    const std::wstring why = VX::TestRig::WhyNotInRig();
    if (!why.empty()) {
        std::fwprintf(stderr, L"refusing to run: %ls\n", why.c_str());
        return 2;
    }
    TaskSim::ScopedServerRegistration server;
    if (!server.Ok() || !MakeTasks()) {
        std::fprintf(stderr, "cannot make the fixture tasks\n");
        return 1;
    }
    std::vector<double> bare, ours;
    std::size_t listed = 0;
    int bareSeen = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Which side goes first alternates, so that neither always finds the caches warm.
        for (int side = 0; side < 2; ++side) {
            // Round 0 starts with the bare calls and round 1 with the enumerator; over nine rounds
            // the bare calls go first five times.
            if ((side + round) % 2 == 0) {
                int seen = 0;
                bare.push_back(TimeOnThread(BareListing, &seen));
                bareSeen = seen;
            } else {
                // A new object for each run, so no records carry over. Its construction and
                // destruction fall outside the measured time, and the count is read only after the
                // thread has ended.
                CTaskSchedularEnumer enumer;
                ours.push_back(TimeOnThread(CTaskSchedularEnumer::EnumThread, &enumer));
                listed = enumer.GetCount();
            }
        }
    }
    const double b = Median(bare), o = Median(ours);
    std::printf("tasks listed: %zu (bare calls saw %d)\n", listed, bareSeen);
    std::printf("bare platform calls: %8.2f ms (median of %d)\n", b, kRounds);
    std::printf("CTaskSchedularEnumer: %8.2f ms (median of %d)\n", o, kRounds);
    std::printf("ratio: %.3f (goal: at most 1.3)\n", o / b);
    std::printf("stand-in objects alive afterwards: %ld\n", TaskSim::ObjectCount());
    // Both counts come from the last round and must be exactly 300. The ratio and the number of
    // live objects are only printed and do not change the exit code.
    return listed == 2 * kPerGeneration && bareSeen == 2 * kPerGeneration ? 0 : 1;
}
