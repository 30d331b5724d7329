#include "tasksim/client/task_sim_tree.h"

#include "tasksim/sim_store.h"
#include "tasksim/tree_layout.h"
#include "vx/win/scoped_handle.h"

namespace TaskSim {
namespace {

constexpr wchar_t kServerKey[] =
    L"Software\\Classes\\CLSID\\{0F87369F-A4E5-4CFC-BD3E-73E6154572DD}\\InprocServer32";

bool CreateKey(HKEY root, const std::wstring& key, VX::Win::UniqueKey* out) {
    return ::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                             out->Receive(), nullptr) == ERROR_SUCCESS;
}

bool SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
}

bool SetDword(HKEY key, const wchar_t* name, DWORD data) {
    return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                            sizeof(data)) == ERROR_SUCCESS;
}

std::optional<std::wstring> ReadMachineString(const wchar_t* key, const wchar_t* value) {
    wchar_t text[MAX_PATH * 2] = {};
    DWORD size = sizeof(text) - sizeof(wchar_t);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return std::wstring(text);
}

bool SplitTaskPath(const std::wstring& taskPath, std::wstring* folder, std::wstring* name) {
    const std::wstring::size_type last = taskPath.rfind(L'\\');
    if (last == std::wstring::npos || last + 1 == taskPath.size()) {
        return false;
    }
    const auto normal = NormalisePath(taskPath.substr(0, last));
    if (!normal) {
        return false;
    }
    *folder = *normal;
    *name = taskPath.substr(last + 1);
    return true;
}

HMODULE KeptServer() {
    static HMODULE module = ::LoadLibraryW(ServerPath().c_str());
    return module;
}

}  // namespace

bool ClearTree() {
    const LSTATUS status = ::RegDeleteTreeW(HKEY_CURRENT_USER, kTreeKey);
    VX::Win::UniqueKey root;
    return (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) &&
           CreateKey(HKEY_CURRENT_USER, kTreeKey, &root);
}

bool AddFolder(const std::wstring& path) {
    const auto normal = NormalisePath(path);
    VX::Win::UniqueKey key;
    return normal && CreateKey(HKEY_CURRENT_USER, FolderKey(*normal), &key);
}

bool AddTask(const std::wstring& taskPath, const SimTask& task) {
    std::wstring folder;
    std::wstring name;
    VX::Win::UniqueKey key;
    if (!SplitTaskPath(taskPath, &folder, &name) ||
        !CreateKey(HKEY_CURRENT_USER, TaskKey(folder, name), &key)) {
        return false;
    }
    bool ok = SetDword(key.Get(), L"Enabled", task.enabled ? 1 : 0) &&
              SetDword(key.Get(), L"Hidden", task.hidden ? 1 : 0);
    if (task.description) {
        ok = ok && SetString(key.Get(), L"Description", *task.description);
    }
    if (!task.fail.empty()) {
        ok = ok && SetString(key.Get(), L"Fail", task.fail);
    }
    for (std::size_t i = 0; i < task.actions.size(); ++i) {
        VX::Win::UniqueKey action;
        // Zero-padded so that the registry's name order is the action order.
        wchar_t number[16];
        swprintf(number, ARRAYSIZE(number), L"Actions\\%03zu", i + 1);
        ok = ok && CreateKey(key.Get(), number, &action) &&
             SetDword(action.Get(), L"Type", task.actions[i].type) &&
             SetString(action.Get(), L"Path", task.actions[i].path) &&
             SetString(action.Get(), L"Arguments", task.actions[i].arguments);
    }
    return ok;
}

bool TaskExists(const std::wstring& taskPath) {
    std::wstring folder;
    std::wstring name;
    return SplitTaskPath(taskPath, &folder, &name) && KeyExists(TaskKey(folder, name));
}

std::optional<bool> TaskEnabled(const std::wstring& taskPath) {
    std::wstring folder;
    std::wstring name;
    if (!SplitTaskPath(taskPath, &folder, &name)) {
        return std::nullopt;
    }
    const auto enabled = ReadDword(TaskKey(folder, name), L"Enabled");
    if (!enabled) {
        return std::nullopt;
    }
    return *enabled != 0;
}

std::wstring ServerPath() {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
    path.resize(length);
    return path.substr(0, path.rfind(L'\\') + 1) + L"tasksim.dll";
}

bool ScopedServerRegistration::Register() {
    if (!registered_) {
        previousServer_ = ReadMachineString(kServerKey, nullptr);
        previousModel_ = ReadMachineString(kServerKey, L"ThreadingModel");
    }
    VX::Win::UniqueKey key;
    ok_ = KeptServer() != nullptr && CreateKey(HKEY_LOCAL_MACHINE, kServerKey, &key) &&
          SetString(key.Get(), nullptr, ServerPath()) &&
          SetString(key.Get(), L"ThreadingModel", L"Both");
    registered_ = true;
    return ok_;
}

void ScopedServerRegistration::Restore() {
    VX::Win::UniqueKey key;
    if (!registered_ || !CreateKey(HKEY_LOCAL_MACHINE, kServerKey, &key)) {
        return;
    }
    registered_ = false;
    if (previousServer_) {
        SetString(key.Get(), nullptr, *previousServer_);
    } else {
        ::RegDeleteValueW(key.Get(), nullptr);
    }
    if (previousModel_) {
        SetString(key.Get(), L"ThreadingModel", *previousModel_);
    } else {
        ::RegDeleteValueW(key.Get(), L"ThreadingModel");
    }
}

long ObjectCount() {
    const HMODULE module = ::GetModuleHandleW(ServerPath().c_str());
    if (!module) {
        return -1;
    }
    using Count = LONG(WINAPI*)();
    const auto count = reinterpret_cast<Count>(
        reinterpret_cast<void*>(::GetProcAddress(module, kObjectCountExport)));
    return count ? count() : -1;
}

}  // namespace TaskSim
