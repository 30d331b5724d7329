#include "startdeck/sources/tasks/task_scheduler_v2.h"

#include "vx/win/bstr.h"

void InitializeTaskSchedulerSecurity() {
    (void)::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, 0, nullptr);
}

HRESULT ConnectTaskService(VX::Win::ComPtr<ITaskService>* service) {
    HRESULT hr = ::CoCreateInstance(__uuidof(TaskScheduler), nullptr, CLSCTX_INPROC_SERVER,
                                    __uuidof(ITaskService), service->ReceiveVoid());
    if (FAILED(hr)) {
        return hr;
    }
    // Empty server, user, domain and password: this machine, the caller's account.
    VX::Win::ScopedVariant none;
    hr = (*service)->Connect(*none.Get(), *none.Get(), *none.Get(), *none.Get());
    if (FAILED(hr)) {
        service->Reset();
    }
    return hr;
}

HRESULT GetTaskFolder(ITaskService* service, const wchar_t* path,
                      VX::Win::ComPtr<ITaskFolder>* folder) {
    VX::Win::ScopedBstr bstrPath{std::wstring_view(path)};
    if (!bstrPath.Get()) {
        return E_OUTOFMEMORY;
    }
    return service->GetFolder(bstrPath.Get(), folder->Receive());
}
