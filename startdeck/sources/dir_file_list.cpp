#include "startdeck/sources/dir_file_list.h"

#include <windows.h>

#include "vx/win/scoped_handle.h"

namespace {

bool EndsInBackslash(const std::wstring& s) {
    return !s.empty() && s.back() == L'\\';
}

}  // namespace

CDirFileList::CDirFileList(const std::wstring& folder, const std::wstring& pattern)
    : folder_(folder) {
    if (folder.empty()) {
        return;  // "\*.lnk" alone would search the root of the current drive
    }
    std::wstring search = folder;
    if (!EndsInBackslash(search) && (pattern.empty() || pattern.front() != L'\\')) {
        search += L'\\';
    } else if (EndsInBackslash(search) && !pattern.empty() && pattern.front() == L'\\') {
        search.pop_back();
    }
    search += pattern;

    WIN32_FIND_DATAW data{};
    VX::Win::UniqueFindHandle find(::FindFirstFileW(search.c_str(), &data));
    if (!find) {
        return;
    }
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names_.emplace_back(data.cFileName);
        }
    } while (::FindNextFileW(find.Get(), &data));
}

std::wstring CDirFileList::GetFullPath(std::size_t index) const {
    std::wstring path = folder_;
    if (!EndsInBackslash(path)) {
        path += L'\\';
    }
    return path + names_[index];
}

std::wstring FileNameOfPath(const wchar_t* path) {
    if (path == nullptr) {
        return {};
    }
    const wchar_t* last = wcsrchr(path, L'\\');
    return last ? std::wstring(last + 1) : std::wstring(path);
}
