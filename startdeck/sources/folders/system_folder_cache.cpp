#include "startdeck/sources/folders/system_folder_cache.h"

#include <shlobj.h>

#include "vx/win/srw_lock.h"

namespace {

std::wstring WindowsDirectory() {
    wchar_t buffer[MAX_PATH] = {};
    const UINT length = ::GetSystemWindowsDirectoryW(buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

}  // namespace

SystemFolderCache& SystemFolderCache::Instance() {
    static SystemFolderCache cache;
    return cache;
}

SystemFolderCache::SystemFolderCache() : windowsFolder_(WindowsDirectory()) {}

std::wstring SystemFolderCache::WindowsFolder() {
    VX::Win::ExclusiveLock hold(lock_);
    if (windowsFolder_.empty()) {
        windowsFolder_ = WindowsDirectory();
    }
    return windowsFolder_;
}

std::wstring SystemFolderCache::StartupFolder() {
    return Resolve(startupFolder_, CSIDL_STARTUP);
}

std::wstring SystemFolderCache::CommonStartupFolder() {
    return Resolve(commonStartupFolder_, CSIDL_COMMON_STARTUP);
}

// The scan thread fills the fields and the window's thread reads them later: one lock.
std::wstring SystemFolderCache::Resolve(std::wstring& field, int csidl) {
    VX::Win::ExclusiveLock hold(lock_);
    if (field.empty()) {
        wchar_t buffer[MAX_PATH] = {};
        if (::SHGetSpecialFolderPathW(nullptr, buffer, csidl, FALSE)) {
            field = buffer;
            if (!field.empty() && field.back() == L'\\') {
                field.pop_back();
            }
        }
    }
    return field;
}
