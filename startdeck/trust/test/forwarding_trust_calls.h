#pragma once

// Trust calls that pass every call on to others (by default the system's): a test double
// overrides only the calls it watches or answers itself.

#include <memory>

#include "startdeck/trust/trust_calls.h"

namespace Security::Trust::TestSupport {

class ForwardingTrustCalls : public TrustCalls {
public:
    explicit ForwardingTrustCalls(std::shared_ptr<TrustCalls> next = SystemTrustCalls())
        : next_(std::move(next)) {}

    VerifyFacts VerifyEmbedded(const std::wstring& path, HANDLE file) override {
        return next_->VerifyEmbedded(path, file);
    }
    VerifyFacts VerifyCatalogMember(const CatalogMember& member) override {
        return next_->VerifyCatalogMember(member);
    }
    bool CatalogsInstalled() override { return next_->CatalogsInstalled(); }
    BOOL AcquireContext2(HCATADMIN* admin, const wchar_t* algorithm) override {
        return next_->AcquireContext2(admin, algorithm);
    }
    BOOL AcquireContext(HCATADMIN* admin) override { return next_->AcquireContext(admin); }
    BOOL CalcHashFromFileHandle2(HCATADMIN admin, HANDLE file, DWORD* size, BYTE* hash) override {
        return next_->CalcHashFromFileHandle2(admin, file, size, hash);
    }
    BOOL CalcHashFromFileHandle(HANDLE file, DWORD* size, BYTE* hash) override {
        return next_->CalcHashFromFileHandle(file, size, hash);
    }
    HCATINFO EnumCatalogFromHash(HCATADMIN admin, BYTE* hash, DWORD size,
                                 HCATINFO* previous) override {
        return next_->EnumCatalogFromHash(admin, hash, size, previous);
    }
    BOOL CatalogInfoFromContext(HCATINFO catalog, CATALOG_INFO* info) override {
        return next_->CatalogInfoFromContext(catalog, info);
    }
    BOOL ReleaseCatalogContext(HCATADMIN admin, HCATINFO catalog) override {
        return next_->ReleaseCatalogContext(admin, catalog);
    }
    BOOL ReleaseContext(HCATADMIN admin) override { return next_->ReleaseContext(admin); }

private:
    const std::shared_ptr<TrustCalls> next_;
};

}  // namespace Security::Trust::TestSupport
