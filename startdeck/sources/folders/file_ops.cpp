#include "startdeck/sources/folders/file_ops.h"

#include <shlwapi.h>

BOOL FileOps::Move(const wchar_t* from, const wchar_t* to, DWORD flags) const {
    return ::MoveFileExW(from, to, flags);
}

BOOL FileOps::Delete(const wchar_t* path) const {
    return ::DeleteFileW(path);
}

BOOL FileOps::Copy(const wchar_t* from, const wchar_t* to, BOOL failIfExists) const {
    return ::CopyFileW(from, to, failIfExists);
}

BOOL FileOps::Exists(const wchar_t* path) const {
    return ::PathFileExistsW(path);
}

const FileOps& FileOps::Real() {
    static const FileOps real;
    return real;
}
