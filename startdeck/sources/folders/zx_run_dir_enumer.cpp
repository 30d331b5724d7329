#include "startdeck/sources/folders/zx_run_dir_enumer.h"

#include <shlobj.h>
#include <shlwapi.h>

#include "startdeck/scan/startup_item.h"
#include "startdeck/sources/dir_file_list.h"
#include "startdeck/sources/store/store_folder.h"
#include "startdeck/sources/whole_copy.h"

BOOL CZxRunDirEnumer::Enumerate() {
    Import360Disabled();
    std::wstring store;
    if (GetStoreFolder(FALSE, store)) {
        ListFolder(store, CommonStartupDisabled);
    }
    if (GetStoreFolder(TRUE, store)) {
        ListFolder(store, UserStartupDisabled);
    }
    return TRUE;
}

void CZxRunDirEnumer::Import360Disabled() {
    for (BOOL user : {TRUE, FALSE}) {
        std::wstring source;
        std::wstring store;
        if (Find360DisabledFolder(user, source) && GetStoreFolderForMove(user, store)) {
            Copy360Files(store, source);
        }
    }
}

BOOL CZxRunDirEnumer::Find360DisabledFolder(BOOL user, std::wstring& folder) {
    wchar_t appData[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(nullptr, appData, user ? CSIDL_APPDATA : CSIDL_COMMON_APPDATA,
                                   FALSE)) {
        return FALSE;
    }
    std::wstring path = appData;
    if (!path.empty() && path.back() == L'\\') {
        path.pop_back();
    }
    path += L"\\360safe\\360Disabled";
    if (!::PathIsDirectoryW(path.c_str())) {
        return FALSE;
    }
    folder = path;
    return TRUE;
}

void CZxRunDirEnumer::Copy360Files(const std::wstring& storeFolder,
                                   const std::wstring& sourceFolder) {
    RemovePartialCopies(storeFolder);
    const CDirFileList files(sourceFolder, L"*.*");
    for (std::size_t i = 0; i < files.GetCount(); ++i) {
        CopyWhole(files.GetFullPath(i), storeFolder + L"\\" + files.GetName(i));
    }
}
