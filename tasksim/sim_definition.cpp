// ITaskDefinition with its registration information and actions, read from one task key.
#include <vector>

#include "tasksim/sim_object.h"
#include "tasksim/sim_objects.h"
#include "tasksim/sim_store.h"

namespace TaskSim {
namespace {

const HRESULT kInjected = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);

class RegistrationInfo : public SimObject<IRegistrationInfo> {
public:
    explicit RegistrationInfo(std::wstring taskKey) : key_(std::move(taskKey)) {}

    HRESULT STDMETHODCALLTYPE get_Description(BSTR* description) override {
        if (!description) {
            return E_POINTER;
        }
        *description = nullptr;
        if (ReadFails(key_, L"Description")) {
            return kInjected;
        }
        const auto text = ReadString(key_, L"Description");
        return text ? ReturnText(*text, description) : S_OK;
    }
    TASKSIM_NOTIMPL(put_Description, BSTR)
    TASKSIM_NOTIMPL(get_Author, BSTR*)
    TASKSIM_NOTIMPL(put_Author, BSTR)
    TASKSIM_NOTIMPL(get_Version, BSTR*)
    TASKSIM_NOTIMPL(put_Version, BSTR)
    TASKSIM_NOTIMPL(get_Date, BSTR*)
    TASKSIM_NOTIMPL(put_Date, BSTR)
    TASKSIM_NOTIMPL(get_Documentation, BSTR*)
    TASKSIM_NOTIMPL(put_Documentation, BSTR)
    TASKSIM_NOTIMPL(get_XmlText, BSTR*)
    TASKSIM_NOTIMPL(put_XmlText, BSTR)
    TASKSIM_NOTIMPL(get_URI, BSTR*)
    TASKSIM_NOTIMPL(put_URI, BSTR)
    TASKSIM_NOTIMPL(get_SecurityDescriptor, VARIANT*)
    TASKSIM_NOTIMPL(put_SecurityDescriptor, VARIANT)
    TASKSIM_NOTIMPL(get_Source, BSTR*)
    TASKSIM_NOTIMPL(put_Source, BSTR)

private:
    std::wstring key_;
};

// Every action is this object; it answers to IExecAction only when it is an exec action.
class Action : public SimObject<IExecAction> {
public:
    Action(TASK_ACTION_TYPE type, std::wstring path, std::wstring arguments)
        : type_(type), path_(std::move(path)), arguments_(std::move(arguments)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IExecAction) && type_ != TASK_ACTION_EXEC) {
            if (out) {
                *out = nullptr;
            }
            return E_NOINTERFACE;
        }
        return SimObject<IExecAction>::QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE get_Type(TASK_ACTION_TYPE* type) override {
        if (!type) {
            return E_POINTER;
        }
        *type = type_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Path(BSTR* path) override { return ReturnText(path_, path); }
    HRESULT STDMETHODCALLTYPE get_Arguments(BSTR* arguments) override {
        return ReturnText(arguments_, arguments);
    }
    TASKSIM_NOTIMPL(get_Id, BSTR*)
    TASKSIM_NOTIMPL(put_Id, BSTR)
    TASKSIM_NOTIMPL(put_Path, BSTR)
    TASKSIM_NOTIMPL(put_Arguments, BSTR)
    TASKSIM_NOTIMPL(get_WorkingDirectory, BSTR*)
    TASKSIM_NOTIMPL(put_WorkingDirectory, BSTR)

protected:
    bool Answers(REFIID iid) override { return iid == __uuidof(IAction); }

private:
    TASK_ACTION_TYPE type_;
    std::wstring path_;
    std::wstring arguments_;
};

class Actions : public SimObject<IActionCollection> {
public:
    explicit Actions(const std::wstring& taskKey) : key_(taskKey + L"\\Actions") {
        names_ = SubkeyNames(key_);
    }

    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
        if (!count) {
            return E_POINTER;
        }
        *count = static_cast<LONG>(names_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Item(LONG index, IAction** action) override {
        if (!action) {
            return E_POINTER;
        }
        *action = nullptr;
        if (index < 1 || index > static_cast<LONG>(names_.size())) {
            return E_INVALIDARG;
        }
        const std::wstring key = key_ + L"\\" + names_[index - 1];
        *action = new Action(static_cast<TASK_ACTION_TYPE>(ReadDword(key, L"Type").value_or(0)),
                             ReadString(key, L"Path").value_or(L""),
                             ReadString(key, L"Arguments").value_or(L""));
        return S_OK;
    }
    TASKSIM_NOTIMPL(get__NewEnum, IUnknown**)
    TASKSIM_NOTIMPL(get_XmlText, BSTR*)
    TASKSIM_NOTIMPL(put_XmlText, BSTR)
    TASKSIM_NOTIMPL(Create, TASK_ACTION_TYPE, IAction**)
    TASKSIM_NOTIMPL(Remove, VARIANT)
    TASKSIM_NOTIMPL(Clear)
    TASKSIM_NOTIMPL(get_Context, BSTR*)
    TASKSIM_NOTIMPL(put_Context, BSTR)

private:
    std::wstring key_;
    std::vector<std::wstring> names_;
};

class Definition : public SimObject<ITaskDefinition> {
public:
    explicit Definition(std::wstring taskKey) : key_(std::move(taskKey)) {}

    HRESULT STDMETHODCALLTYPE get_RegistrationInfo(IRegistrationInfo** info) override {
        if (!info) {
            return E_POINTER;
        }
        *info = nullptr;
        if (ReadFails(key_, L"RegistrationInfo")) {
            return kInjected;
        }
        *info = new RegistrationInfo(key_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Actions(IActionCollection** actions) override {
        if (!actions) {
            return E_POINTER;
        }
        *actions = nullptr;
        if (ReadFails(key_, L"Actions")) {
            return kInjected;
        }
        *actions = new Actions(key_);
        return S_OK;
    }
    TASKSIM_NOTIMPL(put_RegistrationInfo, IRegistrationInfo*)
    TASKSIM_NOTIMPL(get_Triggers, ITriggerCollection**)
    TASKSIM_NOTIMPL(put_Triggers, ITriggerCollection*)
    TASKSIM_NOTIMPL(get_Settings, ITaskSettings**)
    TASKSIM_NOTIMPL(put_Settings, ITaskSettings*)
    TASKSIM_NOTIMPL(get_Data, BSTR*)
    TASKSIM_NOTIMPL(put_Data, BSTR)
    TASKSIM_NOTIMPL(get_Principal, IPrincipal**)
    TASKSIM_NOTIMPL(put_Principal, IPrincipal*)
    TASKSIM_NOTIMPL(put_Actions, IActionCollection*)
    TASKSIM_NOTIMPL(get_XmlText, BSTR*)
    TASKSIM_NOTIMPL(put_XmlText, BSTR)

private:
    std::wstring key_;
};

}  // namespace

ITaskDefinition* NewDefinition(const std::wstring& taskKey) {
    return new Definition(taskKey);
}

}  // namespace TaskSim
