// Task Scheduler 2.0 connection shared by the enumeration and the operations.
#pragma once

#include <windows.h>
#include <taskschd.h>

#include "vx/win/com_ptr.h"

// Process-wide call security as the scheduler service expects it (packet privacy,
// impersonation). Only the first call in a process takes effect; the result does not matter.
void InitializeTaskSchedulerSecurity();

// Creates the in-process task service and connects it to the local machine as the current
// user. COM must be initialised (multithreaded) on the calling thread.
HRESULT ConnectTaskService(VX::Win::ComPtr<ITaskService>* service);

// The folder at `path` ("\" for the root) of a connected service.
HRESULT GetTaskFolder(ITaskService* service, const wchar_t* path,
                      VX::Win::ComPtr<ITaskFolder>* folder);
