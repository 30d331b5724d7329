// Enable, disable and removal of one scheduled task, through the interface that listed it.
// Created on the caller's stack for one call; run on a worker thread of its own (see
// task_operation_request.h), which initialises COM itself.
#pragma once

#include <windows.h>

#include <cstdint>

class CTaskSchedularOper {
public:
    virtual ~CTaskSchedularOper() = default;

    // key: the work item name ("X.job") for scheduler TASK_API_V1, the task path for
    // TASK_API_V2. Change follows the Windows version and the record's scheduler.
    bool EnableTask(const wchar_t* key, BOOL enable, std::int32_t scheduler);
    // Scheduler 1 deletes the work item's .job file; 2 deletes the registered task.
    bool RemoveTask(const wchar_t* key, std::int32_t scheduler);

private:
    bool EnableV1(const wchar_t* key, BOOL enable);
    bool EnableV2(const wchar_t* key, BOOL enable);
    bool RemoveV1File(const wchar_t* key);
    bool RemoveV2(const wchar_t* key);
};
