// Which Task Scheduler interface lists tasks and which one an operation on a listed task goes
// through, by the Windows major version and the interface that listed the task. Portable.
#pragma once

#include <cstdint>

// The interface that produced a task record; the operations must use the same one.
enum TaskApi : std::int32_t {
    TASK_API_V1 = 1,  // Task Scheduler 1.0: .job work items
    TASK_API_V2 = 2,  // Task Scheduler 2.0: registered tasks in the folder tree
};

enum class TaskReading {
    None,     // no scheduler is read
    V1Only,   // 1.0 work items only
    V2ThenV1  // the 2.0 tree first, then the 1.0 work items
};

enum class TaskOperation { Change, Clean };

enum class TaskInterface {
    None,    // the operation fails
    V1,      // through ITaskScheduler / ITask
    V1File,  // the work item's .job file itself (removal)
    V2       // through ITaskService / ITaskFolder
};

// Major 5: 1.0 only; 6 and every later major (10 for Windows 10 and 11): both; else none.
TaskReading TaskReadingFor(std::uint32_t majorVersion);

// Change follows the version (5: 1.0; 6 and later: the record's interface, 1.0 for anything
// but 2); Clean follows the record alone (1: the file, 2: 2.0, else none).
TaskInterface ChooseTaskInterface(TaskOperation operation, std::uint32_t majorVersion,
                                  std::int32_t scheduler);
