#pragma once

// Trust calls that answer from a recording: what WinVerifyTrust said of a file's own
// signature, which system catalogs hold its hash and what verifying it as their member gave.
// Counts what was asked and what is still held.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "startdeck/trust/trust_calls.h"

namespace Security::Trust::TestSupport {

class RecordedTrustCalls final : public TrustCalls {
public:
    // The recording.
    VerifyFacts embedded;
    bool catalogsInstalled = true;
    bool hasSecondGeneration = true;  // CryptCATAdminAcquireContext2 and CalcHash...2
    std::vector<BYTE> sha256Hash{0x25, 0x6A, 0xBC};
    std::vector<BYTE> sha1Hash{0x01, 0xFE};
    std::vector<std::wstring> sha256Catalogs;  // catalogs that list the SHA-256 hash
    std::vector<std::wstring> sha1Catalogs;
    std::map<std::wstring, VerifyFacts> memberAnswers;  // by catalog file

    // What was asked.
    int embeddedChecks = 0;
    std::vector<CatalogMember> memberChecks;
    std::vector<std::wstring> secondGenerationAlgorithms;
    int contextsHeld = 0;
    int catalogsHeld = 0;

    VerifyFacts VerifyEmbedded(const std::wstring&, HANDLE) override {
        ++embeddedChecks;
        return embedded;
    }
    VerifyFacts VerifyCatalogMember(const CatalogMember& member) override {
        memberChecks.push_back(member);
        const auto it = memberAnswers.find(member.catalogFile);
        return it != memberAnswers.end() ? it->second : VerifyFacts{};
    }
    bool CatalogsInstalled() override { return catalogsInstalled; }
    BOOL AcquireContext2(HCATADMIN* admin, const wchar_t* algorithm) override {
        if (!hasSecondGeneration) {
            ::SetLastError(ERROR_PROC_NOT_FOUND);
            return FALSE;
        }
        secondGenerationAlgorithms.emplace_back(algorithm);
        *admin = kSha256Admin;
        ++contextsHeld;
        return TRUE;
    }
    BOOL AcquireContext(HCATADMIN* admin) override {
        *admin = kSha1Admin;
        ++contextsHeld;
        return TRUE;
    }
    BOOL CalcHashFromFileHandle2(HCATADMIN admin, HANDLE, DWORD* size, BYTE* hash) override {
        return admin == kSha256Admin && Give(sha256Hash, size, hash);
    }
    BOOL CalcHashFromFileHandle(HANDLE, DWORD* size, BYTE* hash) override {
        return Give(sha1Hash, size, hash);
    }
    HCATINFO EnumCatalogFromHash(HCATADMIN admin, BYTE* hash, DWORD size,
                                 HCATINFO* previous) override {
        const bool sha256 = admin == kSha256Admin;
        const std::vector<BYTE>& expected = sha256 ? sha256Hash : sha1Hash;
        if (std::vector<BYTE>(hash, hash + size) != expected) {
            return nullptr;
        }
        std::uintptr_t next = 0;
        if (previous != nullptr && *previous != nullptr) {
            next = Index(*previous) + 1;
            ReleaseCatalogContext(admin, *previous);  // as the system does
        }
        const auto& catalogs = sha256 ? sha256Catalogs : sha1Catalogs;
        if (next >= catalogs.size()) {
            return nullptr;
        }
        ++catalogsHeld;
        return reinterpret_cast<HCATINFO>((sha256 ? kSha256Bit : 0) | (next + 1));
    }
    BOOL CatalogInfoFromContext(HCATINFO catalog, CATALOG_INFO* info) override {
        const auto& catalogs = (reinterpret_cast<std::uintptr_t>(catalog) & kSha256Bit)
                                   ? sha256Catalogs
                                   : sha1Catalogs;
        const std::wstring& name = catalogs.at(Index(catalog));
        name.copy(info->wszCatalogFile, MAX_PATH - 1);
        info->wszCatalogFile[std::min<std::size_t>(name.size(), MAX_PATH - 1)] = 0;
        return TRUE;
    }
    BOOL ReleaseCatalogContext(HCATADMIN, HCATINFO) override {
        --catalogsHeld;
        return TRUE;
    }
    BOOL ReleaseContext(HCATADMIN) override {
        --contextsHeld;
        return TRUE;
    }

private:
    static inline const HCATADMIN kSha256Admin = reinterpret_cast<HCATADMIN>(0x256);
    static inline const HCATADMIN kSha1Admin = reinterpret_cast<HCATADMIN>(0x160);
    static constexpr std::uintptr_t kSha256Bit = 0x10000;

    static std::uintptr_t Index(HCATINFO catalog) {
        return (reinterpret_cast<std::uintptr_t>(catalog) & ~kSha256Bit) - 1;
    }
    static BOOL Give(const std::vector<BYTE>& bytes, DWORD* size, BYTE* out) {
        if (*size < bytes.size()) {
            ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        std::copy(bytes.begin(), bytes.end(), out);
        *size = static_cast<DWORD>(bytes.size());
        return TRUE;
    }
};

}  // namespace Security::Trust::TestSupport
