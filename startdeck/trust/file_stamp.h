#pragma once

// What tells one version of a file from another without reading it: its size and its
// creation, last write and change times. The change time moves with every write, rename and
// attribute change, so a file rewritten in place or replaced under the same name by a copy with
// the same size and write time shows as another; only a writer who also sets the change time
// back (SetFileInformationByHandle with FILE_BASIC_INFO) can hide a new version from a check by
// name. Read by name without opening the file (one query where opening is several round
// trips), or from an opened handle together with the file's ID.

#include <windows.h>

#include <cstdint>
#include <string>

namespace Security::Trust {

struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t created = 0;
    std::uint64_t written = 0;
    std::uint64_t changed = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file `path` names, without opening it; false when it cannot be read (no
// such file, a directory, no access).
bool StampOfPath(const std::wstring& path, FileStamp& stamp);

// The stamp of an opened file and its ID on its volume; false when either cannot be read.
bool StampOfFile(HANDLE file, FileStamp& stamp, std::uint64_t& id);

}  // namespace Security::Trust
