// IRegisteredTask over one task key; every read goes to the tree, so changes made through
// another object or process are seen.
#include "tasksim/sim_object.h"
#include "tasksim/sim_objects.h"
#include "tasksim/sim_store.h"

namespace TaskSim {
namespace {

const HRESULT kGone = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
// What a read that the tree marks as failing returns.
const HRESULT kInjected = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);

// Holds only names and the key built from them, no open registry handle, so the task can be
// deleted while this object lives; calls that look at the key then return kGone. Getters run Check
// first and return Failure() if it says no.
class RegisteredTask : public SimObject<IRegisteredTask> {
public:
    RegisteredTask(std::wstring folderPath, std::wstring name)
        : folderPath_(std::move(folderPath)),
          name_(std::move(name)),
          key_(TaskKey(folderPath_, name_)) {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        return Check(L"Name", name) ? ReturnText(name_, name) : Failure();
    }
    HRESULT STDMETHODCALLTYPE get_Path(BSTR* path) override {
        return Check(L"Path", path) ? ReturnText(ChildPath(folderPath_, name_), path) : Failure();
    }
    HRESULT STDMETHODCALLTYPE get_State(TASK_STATE* state) override {
        if (!Check(L"State", state)) {
            return Failure();
        }
        // A stored State wins over Enabled, so put_Enabled does not alter the reported state while
        // one is present. Without it, Enabled 0 gives 1 (disabled), and 1 or no value gives 3
        // (ready).
        const auto stored = ReadDword(key_, L"State");
        const DWORD fromEnabled = Enabled() ? TASK_STATE_READY : TASK_STATE_DISABLED;
        *state = static_cast<TASK_STATE>(stored.value_or(fromEnabled));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) override {
        if (!Check(L"Enabled", enabled)) {
            return Failure();
        }
        *enabled = Enabled() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) override {
        if (!KeyExists(key_)) {
            return kGone;
        }
        // "PutEnabled" is a separate entry from "Enabled", so a tree can let the read work and
        // still refuse the write.
        if (ReadFails(key_, L"PutEnabled")) {
            return kInjected;
        }
        const LSTATUS status = WriteDword(key_, L"Enabled", enabled != VARIANT_FALSE ? 1 : 0);
        return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
    }
    HRESULT STDMETHODCALLTYPE get_Definition(ITaskDefinition** definition) override {
        if (!Check(L"Definition", definition)) {
            return Failure();
        }
        *definition = NewDefinition(key_);
        return S_OK;
    }
    // These return E_NOTIMPL without looking at the key, even for a deleted task, and leave their
    // out-parameters untouched.
    TASKSIM_NOTIMPL(Run, VARIANT, IRunningTask**)
    TASKSIM_NOTIMPL(RunEx, VARIANT, LONG, LONG, BSTR, IRunningTask**)
    TASKSIM_NOTIMPL(GetInstances, LONG, IRunningTaskCollection**)
    TASKSIM_NOTIMPL(get_LastRunTime, DATE*)
    TASKSIM_NOTIMPL(get_LastTaskResult, LONG*)
    TASKSIM_NOTIMPL(get_NumberOfMissedRuns, LONG*)
    TASKSIM_NOTIMPL(get_NextRunTime, DATE*)
    TASKSIM_NOTIMPL(get_Xml, BSTR*)
    TASKSIM_NOTIMPL(GetSecurityDescriptor, LONG, BSTR*)
    TASKSIM_NOTIMPL(SetSecurityDescriptor, BSTR, LONG)
    TASKSIM_NOTIMPL(Stop, LONG)
    TASKSIM_NOTIMPL(GetRunTimes, const LPSYSTEMTIME, const LPSYSTEMTIME, DWORD*, LPSYSTEMTIME*)

private:
    // The out-pointer is valid, the task still exists and the tree does not fail this read.
    template <typename T>
    bool Check(const wchar_t* property, T* out) {
        // Each step sets its failure code before testing, so an early return leaves the matching
        // one for Failure(). The key must be tested before ReadFails, which finds no "Fail" value
        // under a missing key and would let the read pass.
        failure_ = E_POINTER;
        if (!out) {
            return false;
        }
        *out = T{};
        failure_ = kGone;
        if (!KeyExists(key_)) {
            return false;
        }
        failure_ = kInjected;
        return !ReadFails(key_, property);
    }
    HRESULT Failure() const { return failure_; }
    // A missing Enabled value counts as enabled, and so does any number other than 0.
    bool Enabled() const { return ReadDword(key_, L"Enabled").value_or(1) != 0; }

    std::wstring folderPath_;
    std::wstring name_;
    std::wstring key_;
    // Meaningful only straight after a Check that returned false; a successful one leaves
    // kInjected here.
    HRESULT failure_ = S_OK;
};

}  // namespace

// The caller owns the one reference the object starts with and must release it. The key is not
// checked here, so a missing task first shows as kGone from a later call.
IRegisteredTask* NewRegisteredTask(const std::wstring& folderPath, const std::wstring& name) {
    return new RegisteredTask(folderPath, name);
}

}  // namespace TaskSim
