#include "startdeck/sources/whole_copy.h"

#include <windows.h>

#include "startdeck/sources/dir_file_list.h"

bool CopyWhole(const std::wstring& source, const std::wstring& target,
               const std::function<bool(const std::wstring& partial)>& prepare) {
    if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const std::wstring partial = target + kPartialCopySuffix;
    // A leftover of the same name is an earlier cut copy.
    ::DeleteFileW(partial.c_str());
    if (!::CopyFileW(source.c_str(), partial.c_str(), TRUE)) {
        return false;
    }
    if ((prepare && !prepare(partial)) || !::MoveFileExW(partial.c_str(), target.c_str(), 0)) {
        ::DeleteFileW(partial.c_str());
        return false;
    }
    return true;
}

void RemovePartialCopies(const std::wstring& folder) {
    const CDirFileList partials(folder, std::wstring(L"\\*") + kPartialCopySuffix);
    for (std::size_t i = 0; i < partials.GetCount(); ++i) {
        ::DeleteFileW(partials.GetFullPath(i).c_str());
    }
}
