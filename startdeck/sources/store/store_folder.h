#pragma once

// The folders that hold disabled startup files: (user application data)\Ormex\userrun and
// (common application data)\Ormex\Cache\commrun, created on first use.
//
// The common store's files are moved into the all-users Startup folder when enabled, so
// the folders startdeck creates there get a protected DACL: SYSTEM and Administrators full
// control, Users read and execute, inherited by files and subfolders. Otherwise any user
// could plant or swap a program that later runs at every user's logon.

#include <windows.h>

#include <string>

// TRUE when the user store (user = TRUE) or the common store exists afterwards; `path` is its
// full path without trailing backslash.
BOOL GetStoreFolder(BOOL user, std::wstring& path);

// (common application data)\Ormex; creates nothing below the application-data folder. The
// shell's HRESULT; `path` stays empty on failure.
HRESULT GetCommonDataFolder(std::wstring& path);

// (common application data)\Ormex\Cache, created with the store's DACL where missing. Negative
// when the application-data folder cannot be resolved (`path` stays empty), else the result
// of CreateFolderChain.
HRESULT GetCommonCacheFolder(std::wstring& path);

// Creates every missing folder of `path` with `security` (null: default security).
// 1 when all existed, 0 when at least one was created, the HRESULT of a failed creation.
HRESULT CreateFolderChain(const std::wstring& path, SECURITY_ATTRIBUTES* security);

// The folder creation the store makes. The real one is the default; tests install a double
// to see the security the folders are created with (Wine keeps no DACLs).
class StoreFolderOps {
public:
    virtual ~StoreFolderOps() = default;
    virtual BOOL CreateFolder(const wchar_t* path, SECURITY_ATTRIBUTES* security) const;
    static const StoreFolderOps& Real();
};
// Process-wide; null restores the real one.
void SetStoreFolderOps(const StoreFolderOps* ops);
