// Base of every object the stand-in hands out: reference counting (free-threaded: the server
// is registered with ThreadingModel Both, so no proxies stand between it and its callers),
// IUnknown/IDispatch for one dual interface, and the live-object count the tests read.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <string>

namespace TaskSim {

std::atomic<long>& LiveObjects();

// A BSTR copy of `text` for an out-parameter.
HRESULT ReturnText(const std::wstring& text, BSTR* out);

#define TASKSIM_NOTIMPL(name, ...)                         \
    HRESULT STDMETHODCALLTYPE name(__VA_ARGS__) override { \
        return E_NOTIMPL;                                  \
    }

template <typename I>
class SimObject : public I {
public:
    SimObject() { ++LiveObjects(); }
    SimObject(const SimObject&) = delete;
    SimObject& operator=(const SimObject&) = delete;
    virtual ~SimObject() { --LiveObjects(); }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(I) || Answers(iid)) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) {
            return E_POINTER;
        }
        *count = 0;
        return S_OK;
    }
    TASKSIM_NOTIMPL(GetTypeInfo, UINT, LCID, ITypeInfo**)
    TASKSIM_NOTIMPL(GetIDsOfNames, REFIID, LPOLESTR*, UINT, LCID, DISPID*)
    TASKSIM_NOTIMPL(Invoke, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)

protected:
    // Further interfaces that `I` itself stands for (a base such as IAction).
    virtual bool Answers(REFIID) { return false; }

private:
    std::atomic<ULONG> refs_{1};
};

// Creates the service object (the class object's product).
HRESULT CreateTaskService(REFIID iid, void** out);

}  // namespace TaskSim
