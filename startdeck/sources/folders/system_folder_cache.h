#pragma once

// The Windows folder and the two startup folders, resolved once per process. A folder that
// cannot be resolved stays empty and is tried again at the next request.

#include <windows.h>

#include <string>

class SystemFolderCache {
public:
    static SystemFolderCache& Instance();

    std::wstring WindowsFolder();
    std::wstring StartupFolder();        // the user's, without trailing backslash
    std::wstring CommonStartupFolder();  // all users', without trailing backslash

private:
    SystemFolderCache();
    std::wstring Resolve(std::wstring& field, int csidl);

    SRWLOCK lock_ = SRWLOCK_INIT;
    std::wstring windowsFolder_;
    std::wstring startupFolder_;
    std::wstring commonStartupFolder_;
};
