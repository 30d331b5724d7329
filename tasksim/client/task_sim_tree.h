// What tests and benchmarks use of the Task Scheduler 2.0 stand-in: describing its tree,
// reading back what the code under test changed, registering it, and its object count.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace TaskSim {

struct SimAction {
    DWORD type = 0;  // TASK_ACTION_TYPE
    std::wstring path;
    std::wstring arguments;
};

struct SimTask {
    bool enabled = true;
    bool hidden = false;
    std::optional<std::wstring> description;
    std::vector<SimAction> actions;
    std::wstring fail;  // properties whose read fails, "Name;Actions"
};

// Empties the tree (the root folder stays).
bool ClearTree();
// Creates the folder at `path` ("\A\B") and any folder above it.
bool AddFolder(const std::wstring& path);
// `taskPath` is the task's full path ("\A\B\Task"); its folder is created as needed.
bool AddTask(const std::wstring& taskPath, const SimTask& task);
bool TaskExists(const std::wstring& taskPath);
// The stored Enabled flag; nothing when the task does not exist.
std::optional<bool> TaskEnabled(const std::wstring& taskPath);

// tasksim.dll beside the running program.
std::wstring ServerPath();

// Registers tasksim.dll as CLSID_TaskScheduler's in-process server (ThreadingModel Both)
// and puts the previous registration back on destruction. Also loads the DLL into this
// process and keeps it, so that its object count lives as long as the registration.
class ScopedServerRegistration {
public:
    ScopedServerRegistration() { Register(); }
    ScopedServerRegistration(const ScopedServerRegistration&) = delete;
    ScopedServerRegistration& operator=(const ScopedServerRegistration&) = delete;
    ~ScopedServerRegistration() { Restore(); }

    bool Ok() const { return ok_; }
    // Both may be called again: a test runs a piece against Wine's own server in between.
    bool Register();
    void Restore();

private:
    bool ok_ = false;
    bool registered_ = false;
    std::optional<std::wstring> previousServer_;
    std::optional<std::wstring> previousModel_;
};

// The server's live objects; -1 when tasksim.dll is not loaded in this process.
long ObjectCount();

}  // namespace TaskSim
