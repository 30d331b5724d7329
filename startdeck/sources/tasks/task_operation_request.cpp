#include "startdeck/sources/tasks/task_operation_request.h"

#include "startdeck/sources/tasks/task_schedular_oper.h"
#include "vx/win/scoped_handle.h"

DWORD WINAPI EnableTask(LPVOID param) {
    auto* request = static_cast<TaskOperationRequest*>(param);
    request->result = request->operation && request->operation->EnableTask(
                                                request->key, request->enable, request->scheduler);
    return 0;
}

DWORD WINAPI RemoveTask(LPVOID param) {
    auto* request = static_cast<TaskOperationRequest*>(param);
    request->result =
        request->operation && request->operation->RemoveTask(request->key, request->scheduler);
    return 0;
}

bool RunTaskOperation(LPTHREAD_START_ROUTINE entry, TaskOperationRequest& request) {
    VX::Win::UniqueHandle thread(::CreateThread(nullptr, 0, entry, &request, 0, nullptr));
    if (!thread) {
        return false;
    }
    ::WaitForSingleObject(thread.Get(), INFINITE);
    return request.result != FALSE;
}
