#include "startdeck/export/file_replacement.h"

#include <algorithm>
#include <vector>

#include "vx/win/scoped_handle.h"

namespace Security::Export {

FileReplacement::~FileReplacement() {
    if (!temp_.empty()) {
        ::DeleteFileW(temp_.c_str());
    }
}

DWORD FileReplacement::Begin() {
    std::vector<wchar_t> full(MAX_PATH);
    DWORD n =
        ::GetFullPathNameW(target_.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n >= full.size()) {
        full.resize(n + 1);
        n = ::GetFullPathNameW(target_.c_str(), static_cast<DWORD>(full.size()), full.data(),
                               nullptr);
    }
    if (n == 0 || n >= full.size()) {
        return n == 0 ? ::GetLastError() : ERROR_FILENAME_EXCED_RANGE;
    }
    full_.assign(full.data(), n);

    const DWORD attributes = ::GetFileAttributesW(full_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            return kTargetIsFolder;
        }
        // Read-only, or held by a program that shares it for reading only: the rename would
        // fail after the whole scan, so say so now.
        VX::Win::UniqueHandle existing(
            ::CreateFileW(full_.c_str(), GENERIC_WRITE | DELETE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, 0, nullptr));
        if (!existing) {
            return ::GetLastError();
        }
    }

    const size_t slash = full_.rfind(L'\\');
    const std::wstring folder = slash == std::wstring::npos ? L"." : full_.substr(0, slash + 1);
    const DWORD folderAttributes = ::GetFileAttributesW(folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES ||
        !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return ERROR_PATH_NOT_FOUND;
    }
    wchar_t temp[MAX_PATH] = {};
    if (::GetTempFileNameW(folder.c_str(), L"sdx", 0, temp) == 0) {
        return ::GetLastError();
    }
    temp_ = temp;
    return ERROR_SUCCESS;
}

DWORD FileReplacement::Commit(const std::string& bytes) {
    {
        VX::Win::UniqueHandle file(::CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                 nullptr));
        if (!file) {
            return ::GetLastError();
        }
        size_t done = 0;
        while (done < bytes.size()) {
            const DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
            DWORD written = 0;
            if (!::WriteFile(file.Get(), bytes.data() + done, piece, &written, nullptr)) {
                return ::GetLastError();
            }
            done += written;
        }
        if (!::FlushFileBuffers(file.Get())) {
            return ::GetLastError();
        }
    }
    if (!::MoveFileExW(temp_.c_str(), full_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return ::GetLastError();
    }
    temp_.clear();
    return ERROR_SUCCESS;
}

}  // namespace Security::Export
