// One scheduled task as the enumeration lists it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "startdeck/sources/tasks/task_interface_choice.h"

struct TaskInfo {
    BOOL enabled = FALSE;
    std::wstring displayName;  // 1.0: the work item name ("X.job"); 2.0: the task's Name
    std::wstring key;          // 1.0: the work item name; 2.0: the task's Path
    std::wstring program;      // the application / the first exec action's path
    std::wstring commandLine;  // program, one blank, arguments (the blank also when empty)
    std::wstring description;
    std::int32_t scheduler = 0;  // TASK_API_V1 or TASK_API_V2
};
