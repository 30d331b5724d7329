// ITaskFolder and the two collections a folder hands out.
#include <vector>

#include "tasksim/sim_object.h"
#include "tasksim/sim_objects.h"
#include "tasksim/sim_store.h"

namespace TaskSim {
namespace {

template <typename Collection, typename Item>
class Snapshot : public SimObject<Collection> {
public:
    explicit Snapshot(std::wstring folderPath, std::vector<std::wstring> names)
        : folderPath_(std::move(folderPath)), names_(std::move(names)) {}

    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override {
        if (!count) {
            return E_POINTER;
        }
        *count = static_cast<LONG>(names_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, Item** item) override {
        if (!item) {
            return E_POINTER;
        }
        *item = nullptr;
        LONG i = 0;
        if (!CollectionIndex(index, static_cast<LONG>(names_.size()), &i)) {
            return E_INVALIDARG;
        }
        *item = Make(names_[i]);
        return S_OK;
    }
    TASKSIM_NOTIMPL(get__NewEnum, IUnknown**)

private:
    Item* Make(const std::wstring& name);

    std::wstring folderPath_;
    std::vector<std::wstring> names_;
};

template <>
ITaskFolder* Snapshot<ITaskFolderCollection, ITaskFolder>::Make(const std::wstring& name) {
    return NewFolder(ChildPath(folderPath_, name));
}
template <>
IRegisteredTask* Snapshot<IRegisteredTaskCollection, IRegisteredTask>::Make(
    const std::wstring& name) {
    return NewRegisteredTask(folderPath_, name);
}

class Folder : public SimObject<ITaskFolder> {
public:
    explicit Folder(std::wstring path) : path_(std::move(path)) {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        const std::wstring::size_type last = path_.rfind(L'\\');
        return ReturnText(path_ == L"\\" ? path_ : path_.substr(last + 1), name);
    }
    HRESULT STDMETHODCALLTYPE get_Path(BSTR* path) override { return ReturnText(path_, path); }
    HRESULT STDMETHODCALLTYPE GetFolder(BSTR path, ITaskFolder** folder) override {
        if (!folder) {
            return E_POINTER;
        }
        *folder = nullptr;
        const std::wstring relative = path ? path : L"";
        const auto normal = NormalisePath(
            !relative.empty() && relative[0] == L'\\' ? relative : ChildPath(path_, relative));
        if (!normal) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        }
        if (!KeyExists(FolderKey(*normal))) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        *folder = NewFolder(*normal);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFolders(LONG flags, ITaskFolderCollection** folders) override {
        if (!folders) {
            return E_POINTER;
        }
        *folders = nullptr;
        if (flags != 0) {
            return E_INVALIDARG;
        }
        *folders = new Snapshot<ITaskFolderCollection, ITaskFolder>(
            path_, SubkeyNames(FolderKey(path_) + L"\\Folders"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTask(BSTR path, IRegisteredTask** task) override {
        if (!task) {
            return E_POINTER;
        }
        *task = nullptr;
        const std::wstring name = path ? path : L"";
        if (name.empty() || name.find(L'\\') != std::wstring::npos) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        }
        if (!KeyExists(TaskKey(path_, name))) {
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        *task = NewRegisteredTask(path_, name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTasks(LONG flags, IRegisteredTaskCollection** tasks) override {
        if (!tasks) {
            return E_POINTER;
        }
        *tasks = nullptr;
        std::vector<std::wstring> names;
        for (std::wstring& name : SubkeyNames(FolderKey(path_) + L"\\Tasks")) {
            if ((flags & TASK_ENUM_HIDDEN) || ReadDword(TaskKey(path_, name), L"Hidden") != 1u) {
                names.push_back(std::move(name));
            }
        }
        *tasks = new Snapshot<IRegisteredTaskCollection, IRegisteredTask>(path_, std::move(names));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeleteTask(BSTR name, LONG flags) override {
        const std::wstring task = name ? name : L"";
        if (flags != 0 || task.empty() || task.find(L'\\') != std::wstring::npos) {
            return E_INVALIDARG;
        }
        const LSTATUS status = DeleteKeyTree(TaskKey(path_, task));
        return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
    }
    TASKSIM_NOTIMPL(CreateFolder, BSTR, VARIANT, ITaskFolder**)
    TASKSIM_NOTIMPL(DeleteFolder, BSTR, LONG)
    TASKSIM_NOTIMPL(RegisterTask, BSTR, BSTR, LONG, VARIANT, VARIANT, TASK_LOGON_TYPE, VARIANT,
                    IRegisteredTask**)
    TASKSIM_NOTIMPL(RegisterTaskDefinition, BSTR, ITaskDefinition*, LONG, VARIANT, VARIANT,
                    TASK_LOGON_TYPE, VARIANT, IRegisteredTask**)
    TASKSIM_NOTIMPL(GetSecurityDescriptor, LONG, BSTR*)
    TASKSIM_NOTIMPL(SetSecurityDescriptor, BSTR, LONG)

private:
    std::wstring path_;
};

}  // namespace

ITaskFolder* NewFolder(const std::wstring& path) {
    return new Folder(path);
}

bool CollectionIndex(const VARIANT& index, LONG count, LONG* zeroBased) {
    // The real collections take 1-based numbers; names and other types are not used here.
    if (index.vt != VT_I4 || index.lVal < 1 || index.lVal > count) {
        return false;
    }
    *zeroBased = index.lVal - 1;
    return true;
}

}  // namespace TaskSim
