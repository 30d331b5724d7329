// The block a task operation's worker thread reads and writes its result into. The caller
// fills it, starts the thread on EnableTask or RemoveTask with the block's address, waits
// for the thread to end and then reads `result`.
#pragma once

#include <windows.h>

#include <cstdint>

class CTaskSchedularOper;

struct TaskOperationRequest {
    const wchar_t* key = nullptr;  // TaskInfo::key
    BOOL enable = FALSE;           // Change only: nonzero enables
    std::int32_t scheduler = 0;    // TaskInfo::scheduler
    CTaskSchedularOper* operation = nullptr;
    BOOL result = FALSE;  // written by the worker
};

// Thread entries; the argument is a TaskOperationRequest*.
DWORD WINAPI EnableTask(LPVOID request);
DWORD WINAPI RemoveTask(LPVOID request);

// Runs `entry` on a new thread with `request` and waits for it without a time limit. False
// when the thread cannot be started (request.result then stays as it was); else the result.
bool RunTaskOperation(LPTHREAD_START_ROUTINE entry, TaskOperationRequest& request);
