#pragma once

// Lists the shortcuts and program files of the user's and the common startup folder.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct RunDirEntry {
    std::wstring path;       // folder + "\" + file name
    std::wstring target;     // a shortcut's target; for a program file the same as path
    std::wstring arguments;  // a shortcut's arguments; empty for a program file
    std::int32_t location = 0;
};

class CRunDirEnumer {
public:
    CRunDirEnumer() = default;
    ~CRunDirEnumer() = default;  // not virtual: enumerators live on the stack
    CRunDirEnumer(const CRunDirEnumer&) = delete;
    CRunDirEnumer& operator=(const CRunDirEnumer&) = delete;

    // The user's startup folder (102), then the common one (101). Always TRUE.
    virtual BOOL Enumerate();

    // Appends the folder's shortcuts that name a file (".lnk" in any case), then its ".exe"
    // files. Subfolders and other files are not listed.
    void ListFolder(const std::wstring& folder, std::int32_t location);

    // Each entry also goes to `each` as soon as it is listed; false from it ends the listing.
    void SetEachEntry(std::function<bool(const RunDirEntry&)> each) { each_ = std::move(each); }

    std::size_t GetCount() const { return entries_.size(); }
    const RunDirEntry& GetEntry(std::size_t index) const { return entries_[index]; }

private:
    void Append(RunDirEntry entry);

    std::vector<RunDirEntry> entries_;
    std::function<bool(const RunDirEntry&)> each_;
    bool ended_ = false;  // `each` asked for no more
};
