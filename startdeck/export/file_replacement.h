#pragma once

// Writes a file whole or not at all: the bytes go to a temporary file beside the target,
// which then takes the target's place in one rename. A failure at any step leaves the target
// as it was and no temporary file behind.

#include <windows.h>

#include <string>

namespace Security::Export {

class FileReplacement {
public:
    explicit FileReplacement(std::wstring target) : target_(std::move(target)) {}
    // Removes the temporary file unless it took the target's place.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Checks that the target can be replaced (its folder exists; it is no folder itself; an
    // existing file opens for writing and deleting) and makes the temporary file. The Win32
    // error otherwise: ERROR_PATH_NOT_FOUND for a missing folder, kTargetIsFolder for a folder.
    DWORD Begin();
    static constexpr DWORD kTargetIsFolder = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED
    // Writes `bytes` to the temporary file, flushes it and renames it over the target.
    DWORD Commit(const std::string& bytes);

    const std::wstring& FullPath() const { return full_; }

private:
    std::wstring target_;
    std::wstring full_;
    std::wstring temp_;
};

}  // namespace Security::Export
