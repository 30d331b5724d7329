// ITaskService: Connect, then folders by path. NewTask is passed on to Wine's own task
// service: Wine's Task Scheduler 1.0 keeps each work item in a definition that it asks the
// registered 2.0 server for, so the real .job files keep working while the stand-in is
// registered.
#include "tasksim/sim_object.h"
#include "tasksim/sim_objects.h"
#include "tasksim/sim_store.h"

#include <new>

namespace TaskSim {
namespace {

// Wine's task service from its own DLL, whatever the registry names as the class's server.
HRESULT SystemTaskService(ITaskService** service) {
    static const HMODULE module = [] {
        wchar_t system[MAX_PATH];
        const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) {
            return HMODULE{};
        }
        return ::LoadLibraryW((std::wstring(system) + L"\\taskschd.dll").c_str());
    }();
    if (!module) {
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    }
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto get = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(::GetProcAddress(module, "DllGetClassObject")));
    if (!get) {
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    IClassFactory* factory = nullptr;
    HRESULT hr =
        get(__uuidof(TaskScheduler), IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) {
        return hr;
    }
    hr =
        factory->CreateInstance(nullptr, __uuidof(ITaskService), reinterpret_cast<void**>(service));
    factory->Release();
    if (FAILED(hr)) {
        return hr;
    }
    // Not connected: a definition needs no scheduler service behind it.
    return S_OK;
}

class Service : public SimObject<ITaskService> {
public:
    HRESULT STDMETHODCALLTYPE GetFolder(BSTR path, ITaskFolder** folder) override {
        if (!folder) {
            return E_POINTER;
        }
        *folder = nullptr;
        if (!connected_) {
            return HRESULT_FROM_WIN32(ERROR_ONLY_IF_CONNECTED);
        }
        const auto normal = NormalisePath(path ? path : L"");
        if (!normal) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        }
        if (*normal != L"\\" && !KeyExists(FolderKey(*normal))) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        *folder = NewFolder(*normal);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Connect(VARIANT, VARIANT, VARIANT, VARIANT) override {
        connected_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Connected(VARIANT_BOOL* connected) override {
        if (!connected) {
            return E_POINTER;
        }
        *connected = connected_ ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HighestVersion(DWORD* version) override {
        if (!version) {
            return E_POINTER;
        }
        *version = MAKELONG(2, 1);  // 1.2
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NewTask(DWORD flags, ITaskDefinition** definition) override {
        if (!definition) {
            return E_POINTER;
        }
        *definition = nullptr;
        ITaskService* system = nullptr;
        HRESULT hr = SystemTaskService(&system);
        if (SUCCEEDED(hr)) {
            hr = system->NewTask(flags, definition);
            system->Release();
        }
        return hr;
    }
    TASKSIM_NOTIMPL(GetRunningTasks, LONG, IRunningTaskCollection**)
    TASKSIM_NOTIMPL(get_TargetServer, BSTR*)
    TASKSIM_NOTIMPL(get_ConnectedUser, BSTR*)
    TASKSIM_NOTIMPL(get_ConnectedDomain, BSTR*)

private:
    std::atomic<bool> connected_{false};
};

}  // namespace

HRESULT CreateTaskService(REFIID iid, void** out) {
    auto* service = new (std::nothrow) Service();
    if (!service) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = service->QueryInterface(iid, out);
    service->Release();
    return hr;
}

}  // namespace TaskSim
