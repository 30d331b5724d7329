#pragma once

// The files of one folder that match a wildcard pattern, listed once at construction.

#include <cstddef>
#include <string>
#include <vector>

class CDirFileList {
public:
    // pattern is "*.*", or "\*.lnk" style with a backslash of its own; a backslash is put
    // between folder and pattern only when neither brings one. Subfolders, "." and ".." are
    // not listed. An empty folder name or a folder that cannot be searched gives an empty
    // list.
    CDirFileList(const std::wstring& folder, const std::wstring& pattern);

    std::size_t GetCount() const { return names_.size(); }
    // File name at index, in the order the directory search returned it.
    const std::wstring& GetName(std::size_t index) const { return names_[index]; }
    // folder + "\" + name (no second backslash when the folder ends in one).
    std::wstring GetFullPath(std::size_t index) const;
    const std::wstring& GetFolder() const { return folder_; }

private:
    std::wstring folder_;
    std::vector<std::wstring> names_;
};

// Text after the last backslash; the whole text when there is none; empty for null.
std::wstring FileNameOfPath(const wchar_t* path);
inline std::wstring FileNameOfPath(const std::wstring& path) {
    return FileNameOfPath(path.c_str());
}
