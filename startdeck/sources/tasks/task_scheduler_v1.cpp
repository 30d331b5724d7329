#include "startdeck/sources/tasks/task_scheduler_v1.h"

#include <cwchar>

HRESULT CreateTaskScheduler(VX::Win::ComPtr<ITaskScheduler>* scheduler) {
    return ::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(ITaskScheduler), scheduler->ReceiveVoid());
}

HRESULT ActivateWorkItem(ITaskScheduler* scheduler, const std::wstring& name,
                         VX::Win::ComPtr<ITask>* task) {
    const HRESULT hr = scheduler->Activate(name.c_str(), __uuidof(ITask),
                                           reinterpret_cast<IUnknown**>(task->Receive()));
    constexpr std::size_t kExtension = 4;  // ".job"
    if (SUCCEEDED(hr) || name.size() <= kExtension ||
        _wcsicmp(name.c_str() + name.size() - kExtension, L".job") != 0) {
        return hr;
    }
    const std::wstring bare = name.substr(0, name.size() - kExtension);
    return scheduler->Activate(bare.c_str(), __uuidof(ITask),
                               reinterpret_cast<IUnknown**>(task->Receive()));
}
