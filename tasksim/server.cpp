// tasksim.dll: the in-process server that tests register as CLSID_TaskScheduler.
#include <windows.h>
#include <taskschd.h>

#include <new>

#include "tasksim/sim_object.h"

namespace TaskSim {

std::atomic<long>& LiveObjects() {
    static std::atomic<long> count{0};
    return count;
}

HRESULT ReturnText(const std::wstring& text, BSTR* out) {
    if (!out) {
        return E_POINTER;
    }
    *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

namespace {

// One static class object; it is not counted among the live objects.
class Factory : public IClassFactory {
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        if (outer) {
            return CLASS_E_NOAGGREGATION;
        }
        return CreateTaskService(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace
}  // namespace TaskSim

extern "C" {

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (clsid != __uuidof(TaskScheduler)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return TaskSim::g_factory.QueryInterface(iid, out);
}

// Kept loaded: the object count must survive between the tests' operations.
HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return S_FALSE;
}

LONG STDAPICALLTYPE TaskSimObjectCount() {
    return TaskSim::LiveObjects().load();
}

}  // extern "C"
