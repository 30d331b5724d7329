#include "startdeck/export/file_hash_cache.h"

#include "vx/hashcalc/memory_sha1_calc.h"
#include "vx/win/scoped_handle.h"

namespace Security::Export {

const std::wstring& FileHashCache::Of(const std::wstring& path) {
    auto it = byPath_.find(path);
    if (it == byPath_.end()) {
        it = byPath_.emplace(path, Hash(path)).first;
    }
    return it->second;
}

std::wstring FileHashCache::Hash(const std::wstring& path) {
    VX::Win::UniqueHandle file(::CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        return {};
    }
    buffer_.resize(kReadSize);
    VX::HashCalc::CMemorySHA1Calc sha1;
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.Get(), buffer_.data(), kReadSize, &got, nullptr)) {
            return {};
        }
        if (got == 0) {
            break;
        }
        sha1.Update(buffer_.data(), got);
        bytesRead_ += got;
    }
    ++filesRead_;
    uint8_t digest[VX::HashCalc::CMemorySHA1Calc::kDigestSize];
    sha1.Final(digest);
    static const wchar_t kHex[] = L"0123456789abcdef";
    std::wstring hex;
    for (const uint8_t b : digest) {
        hex.push_back(kHex[b >> 4]);
        hex.push_back(kHex[b & 0xF]);
    }
    return hex;
}

}  // namespace Security::Export
