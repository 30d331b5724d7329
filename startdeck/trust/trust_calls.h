#pragma once

// Windows' trust and catalog calls, the one place a test puts a double in: Wine verifies no
// catalogs, and some answers (a success with a broken chain on a given Windows version, a
// system catalog holding a file) come only from a recording. The real implementation makes
// each call as the system's; the checking logic stays in signature_check.cpp.

#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <mscat.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Security::Trust {

// What one WinVerifyTrust run found before its state was closed.
struct VerifyFacts {
    LONG result = TRUST_E_NOSIGNATURE;
    bool chainRead = false;  // the first signer's chain was there to read
    DWORD chainErrors = 0;   // that chain's TrustStatus.dwErrorStatus
    std::wstring signer;     // simple display name of the signer's certificate
    bool rootRead = false;
    std::array<std::uint8_t, 20> rootThumbprint{};  // SHA-1 of the chain's last certificate
};

// A file as the member of a catalog (WTD_CHOICE_CATALOG).
struct CatalogMember {
    HCATADMIN admin = nullptr;
    std::wstring catalogFile;
    std::wstring memberTag;  // the file's hash in upper-case hex
    std::wstring path;
    HANDLE file = nullptr;
    std::vector<BYTE> hash;
};

class TrustCalls {
public:
    virtual ~TrustCalls() = default;

    // WinVerifyTrust (generic verify v2, no revocation, no network) on the file's own
    // signature, then on its catalog membership; each VERIFY is CLOSEd before returning.
    virtual VerifyFacts VerifyEmbedded(const std::wstring& path, HANDLE file) = 0;
    virtual VerifyFacts VerifyCatalogMember(const CatalogMember& member) = 0;

    // Whether the system's catalog database holds any catalog at all: where it holds none (Wine
    // has none), hashing a file to look it up finds nothing, at the cost of reading it whole.
    virtual bool CatalogsInstalled() = 0;

    // CryptCATAdmin calls with the system's results and last errors. The second-generation
    // ones fail with ERROR_PROC_NOT_FOUND where the system has none.
    virtual BOOL AcquireContext2(HCATADMIN* admin, const wchar_t* hashAlgorithm) = 0;
    virtual BOOL AcquireContext(HCATADMIN* admin) = 0;
    virtual BOOL CalcHashFromFileHandle2(HCATADMIN admin, HANDLE file, DWORD* size, BYTE* hash) = 0;
    virtual BOOL CalcHashFromFileHandle(HANDLE file, DWORD* size, BYTE* hash) = 0;
    virtual HCATINFO EnumCatalogFromHash(HCATADMIN admin, BYTE* hash, DWORD size,
                                         HCATINFO* previous) = 0;
    virtual BOOL CatalogInfoFromContext(HCATINFO catalog, CATALOG_INFO* info) = 0;
    virtual BOOL ReleaseCatalogContext(HCATADMIN admin, HCATINFO catalog) = 0;
    virtual BOOL ReleaseContext(HCATADMIN admin) = 0;
};

// The system's calls; one object for the process.
std::shared_ptr<TrustCalls> SystemTrustCalls();

}  // namespace Security::Trust
