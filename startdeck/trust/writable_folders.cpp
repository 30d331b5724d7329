// The folders of this machine that any of its users can write to (Windows only).
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "startdeck/trust/entry_trust.h"
#include "vx/win/co_task_mem.h"

namespace Security::Trust {

namespace {

std::wstring WithoutTrailingBackslash(std::wstring path) {
    while (path.size() > 3 && path.back() == L'\\') {  // keep "C:\"
        path.pop_back();
    }
    return path;
}

// The long form of an existing folder: GetTempPathW may give 8.3 names (C:\Users\RUNNER~1\...),
// the resolved files never do.
std::wstring LongForm(const std::wstring& path) {
    if (path.empty()) {
        return path;
    }
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD units =
            ::GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (units == 0) {
            return path;  // not there or not readable: compared as given
        }
        if (units < buffer.size()) {
            buffer.resize(units);
            return buffer;
        }
        buffer.assign(units, L'\0');
    }
    return path;
}

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    VX::Win::CoTaskMemString path;  // freed whether the call succeeds or not
    if (FAILED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, path.Receive())) || !path) {
        return {};
    }
    return WithoutTrailingBackslash(path.Get());
}

std::wstring TempFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD units = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (units == 0 || units > MAX_PATH) {
        return {};
    }
    return WithoutTrailingBackslash(LongForm(std::wstring(buffer, units)));
}

std::wstring SystemTempFolder() {
    wchar_t buffer[MAX_PATH] = {};
    const UINT units = ::GetSystemWindowsDirectoryW(buffer, MAX_PATH);
    if (units == 0 || units >= MAX_PATH) {
        return {};
    }
    return WithoutTrailingBackslash(std::wstring(buffer, units)) + L"\\Temp";
}

void AddTree(WritableFolders& folders, const std::wstring& folder) {
    if (folder.empty()) {
        return;
    }
    // One that is already below a tree adds nothing (a probe name stands for any file in it).
    if (InWritableFolder(folder + L"\\x", WritableFolders{folders.trees, {}})) {
        return;
    }
    folders.trees.push_back(folder);
}

}  // namespace

WritableFolders MachineWritableFolders() {
    WritableFolders folders;
    AddTree(folders, KnownFolder(FOLDERID_UserProfiles));  // every profile and Users\Public
    AddTree(folders, KnownFolder(FOLDERID_Profile));       // when it lies elsewhere
    AddTree(folders, TempFolder());
    AddTree(folders, SystemTempFolder());
    const std::wstring programData = KnownFolder(FOLDERID_ProgramData);
    if (!programData.empty()) {
        folders.roots.push_back(programData);
    }
    return folders;
}

}  // namespace Security::Trust
