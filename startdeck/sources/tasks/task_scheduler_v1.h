// Task Scheduler 1.0 access shared by the enumeration and the operations.
#pragma once

#include <windows.h>
#include <mstask.h>

#include <string>

#include "vx/win/com_ptr.h"

// mingw's mstask.h gives these interfaces no __uuidof; the Windows SDK's does.
#if defined(__MINGW32__) && defined(__CRT_UUID_DECL)
__CRT_UUID_DECL(ITaskScheduler, 0x148BD527, 0xA2AB, 0x11CE, 0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53,
                0x05, 0x03)
__CRT_UUID_DECL(ITask, 0x148BD524, 0xA2AB, 0x11CE, 0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03)
__CRT_UUID_DECL(IEnumWorkItems, 0x148BD528, 0xA2AB, 0x11CE, 0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53,
                0x05, 0x03)
#endif

// The in-process scheduler object; COM must be initialised on the calling thread.
HRESULT CreateTaskScheduler(VX::Win::ComPtr<ITaskScheduler>* scheduler);

// Activates a work item by the name the enumeration gave ("X.job"). Some implementations want
// the name without its extension, so a failure is retried once without a trailing ".job".
HRESULT ActivateWorkItem(ITaskScheduler* scheduler, const std::wstring& name,
                         VX::Win::ComPtr<ITask>* task);
