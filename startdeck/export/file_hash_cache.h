#pragma once

// SHA-1 of the files an export names. Each file is read once however many entries name it
// (letter case aside), in large sequential reads.

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "startdeck/cmdline/no_case_less.h"

namespace Security::Export {

class FileHashCache {
public:
    static constexpr DWORD kReadSize = 256 * 1024;

    // Lower-case hex digest of the file at `path`; empty when it cannot be opened or read
    // to its end (held open by another program without sharing, no access, a folder).
    const std::wstring& Of(const std::wstring& path);

    // Files read so far and their bytes.
    long FilesRead() const { return filesRead_; }
    std::uint64_t BytesRead() const { return bytesRead_; }

private:
    std::wstring Hash(const std::wstring& path);

    std::map<std::wstring, std::wstring, VX::CmdLine::NoCaseLess> byPath_;
    std::vector<BYTE> buffer_;
    long filesRead_ = 0;
    std::uint64_t bytesRead_ = 0;
};

}  // namespace Security::Export
