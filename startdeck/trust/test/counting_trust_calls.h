#pragma once

// The system's trust calls, counted: how often a file's signature was really verified.

#include <atomic>
#include <memory>

#include "startdeck/trust/trust_calls.h"

namespace Security::Trust::TestSupport {

class CountingTrustCalls final : public TrustCalls {
public:
    std::atomic<int> embeddedChecks{0};

    VerifyFacts VerifyEmbedded(const std::wstring& path, HANDLE file) override {
        ++embeddedChecks;
        return system_->VerifyEmbedded(path, file);
    }
    VerifyFacts VerifyCatalogMember(const CatalogMember& member) override {
        return system_->VerifyCatalogMember(member);
    }
    bool CatalogsInstalled() override { return system_->CatalogsInstalled(); }
    BOOL AcquireContext2(HCATADMIN* admin, const wchar_t* algorithm) override {
        return system_->AcquireContext2(admin, algorithm);
    }
    BOOL AcquireContext(HCATADMIN* admin) override { return system_->AcquireContext(admin); }
    BOOL CalcHashFromFileHandle2(HCATADMIN admin, HANDLE file, DWORD* size, BYTE* hash) override {
        return system_->CalcHashFromFileHandle2(admin, file, size, hash);
    }
    BOOL CalcHashFromFileHandle(HANDLE file, DWORD* size, BYTE* hash) override {
        return system_->CalcHashFromFileHandle(file, size, hash);
    }
    HCATINFO EnumCatalogFromHash(HCATADMIN admin, BYTE* hash, DWORD size,
                                 HCATINFO* previous) override {
        return system_->EnumCatalogFromHash(admin, hash, size, previous);
    }
    BOOL CatalogInfoFromContext(HCATINFO catalog, CATALOG_INFO* info) override {
        return system_->CatalogInfoFromContext(catalog, info);
    }
    BOOL ReleaseCatalogContext(HCATADMIN admin, HCATINFO catalog) override {
        return system_->ReleaseCatalogContext(admin, catalog);
    }
    BOOL ReleaseContext(HCATADMIN admin) override { return system_->ReleaseContext(admin); }

private:
    const std::shared_ptr<TrustCalls> system_ = SystemTrustCalls();
};

}  // namespace Security::Trust::TestSupport
