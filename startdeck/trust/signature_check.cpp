#include "startdeck/trust/signature_check.h"

#include <bcrypt.h>

#include <cwchar>
#include <vector>

#include "startdeck/trust/catalog_owners.h"
#include "startdeck/trust/microsoft_roots.h"
#include "startdeck/trust/signature_reason.h"

namespace Security::Trust {

namespace {

// A system file is in a handful of catalogs at most; the bound keeps a bad database finite.
constexpr int kMaxCatalogs = 16;
constexpr DWORD kMaxHashBytes = 64;

bool MeansNoSignature(LONG result) {
    return result == TRUST_E_NOSIGNATURE || result == TRUST_E_SUBJECT_FORM_UNKNOWN ||
           result == TRUST_E_PROVIDER_UNKNOWN;
}

Signature Judge(const VerifyFacts& facts, bool fromCatalog) {
    Signature signature;
    signature.fromCatalog = fromCatalog;
    signature.publisher = facts.signer;
    if (MeansNoSignature(facts.result)) {
        signature.state = SignatureState::Unsigned;
        signature.publisher.clear();
        return signature;
    }
    signature.state = SignatureState::NotVerified;
    if (facts.result != ERROR_SUCCESS) {
        signature.reason = ReasonFromResult(facts.result);
    } else if (!facts.chainRead) {
        signature.reason = L"the signer's certificate chain could not be read";
    } else if (CountedChainErrors(facts.chainErrors) != 0) {
        signature.reason = ReasonFromChainErrors(facts.chainErrors);
    } else {
        signature.state = SignatureState::Verified;
        signature.microsoftRoot = facts.rootRead && IsMicrosoftRoot(facts.rootThumbprint);
        signature.windowsPublisher = signature.microsoftRoot && facts.signer == kWindowsPublisher;
    }
    return signature;
}

std::wstring UpperHex(const std::vector<BYTE>& bytes) {
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    std::wstring text;
    for (const BYTE b : bytes) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 0xF]);
    }
    return text;
}

bool Rewind(HANDLE file) {
    LARGE_INTEGER start{};
    return ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != FALSE;
}

// The catalogs of `admin` that hold `hash`, each asked to verify the file as a member; the
// first verified answer wins, else the last answer. False when no catalog holds the hash.
bool VerifyInCatalogs(TrustCalls& calls, HCATADMIN admin, std::vector<BYTE>& hash,
                      const std::wstring& path, HANDLE file, VerifyFacts& answer) {
    CatInfo catalog(calls, admin);
    catalog.Set(
        calls.EnumCatalogFromHash(admin, hash.data(), static_cast<DWORD>(hash.size()), nullptr));
    bool found = false;
    for (int n = 0; catalog.Get() != nullptr && n < kMaxCatalogs; ++n) {
        CATALOG_INFO info{};
        info.cbStruct = sizeof(info);
        if (calls.CatalogInfoFromContext(catalog.Get(), &info)) {
            CatalogMember member;
            member.admin = admin;
            member.catalogFile = info.wszCatalogFile;
            member.memberTag = UpperHex(hash);
            member.path = path;
            member.file = file;
            member.hash = hash;
            Rewind(file);
            answer = calls.VerifyCatalogMember(member);
            found = true;
            if (answer.result == ERROR_SUCCESS && answer.chainRead &&
                CountedChainErrors(answer.chainErrors) == 0) {
                return true;
            }
        }
        const HCATINFO next = calls.EnumCatalogFromHash(
            admin, hash.data(), static_cast<DWORD>(hash.size()), catalog.ForNextEnum());
        catalog.Set(next);  // the previous one was released by the call
    }
    return found;
}

// SHA-256 catalogs through the second-generation calls where the system has them, then the
// SHA-1 catalogs older files are listed in.
bool VerifyFromCatalogs(TrustCalls& calls, const std::wstring& path, HANDLE file,
                        VerifyFacts& answer) {
    {
        CatAdmin admin(calls);
        std::vector<BYTE> hash(kMaxHashBytes);
        DWORD size = kMaxHashBytes;
        if (calls.AcquireContext2(admin.Receive(), BCRYPT_SHA256_ALGORITHM) && Rewind(file) &&
            calls.CalcHashFromFileHandle2(admin.Get(), file, &size, hash.data())) {
            hash.resize(size);
            if (VerifyInCatalogs(calls, admin.Get(), hash, path, file, answer)) {
                return true;
            }
        }
    }
    CatAdmin admin(calls);
    std::vector<BYTE> hash(kMaxHashBytes);
    DWORD size = kMaxHashBytes;
    if (!calls.AcquireContext(admin.Receive()) || !Rewind(file) ||
        !calls.CalcHashFromFileHandle(file, &size, hash.data())) {
        return false;
    }
    hash.resize(size);
    return VerifyInCatalogs(calls, admin.Get(), hash, path, file, answer);
}

}  // namespace

Signature CheckOpenedFile(TrustCalls& calls, const std::wstring& path, HANDLE file) {
    const VerifyFacts embedded = calls.VerifyEmbedded(path, file);
    if (!MeansNoSignature(embedded.result)) {
        return Judge(embedded, false);
    }
    VerifyFacts fromCatalog;
    if (calls.CatalogsInstalled() && VerifyFromCatalogs(calls, path, file, fromCatalog)) {
        return Judge(fromCatalog, true);
    }
    return Judge(embedded, false);
}

std::wstring NotOpenedReason(DWORD error) {
    switch (error) {
        case FileRead::kNotDiskFileError:
            return L"not a file on a disk";
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return L"the file is not there";
        case ERROR_ACCESS_DENIED:
            return L"the file cannot be read: access is denied";
        default: {
            wchar_t buffer[80];
            std::swprintf(buffer, ARRAYSIZE(buffer), L"the file cannot be read (error %lu)",
                          static_cast<unsigned long>(error));
            return buffer;
        }
    }
}

Signature StalledRead() {
    Signature stalled;
    stalled.reason = L"the file's read stalled and was given up";
    return stalled;
}

namespace {

class CheckJob final : public FileRead::FileJob {
public:
    CheckJob(std::shared_ptr<TrustCalls> calls, std::wstring path)
        : calls_(std::move(calls)), path_(std::move(path)) {}
    void Run() override {
        VX::Win::UniqueHandle file;
        const DWORD error = FileRead::OpenDiskFile(path_, file);
        if (error != ERROR_SUCCESS) {
            result.reason = NotOpenedReason(error);
            return;
        }
        result = CheckOpenedFile(*calls_, path_, file.Get());
    }
    Signature result;

private:
    const std::shared_ptr<TrustCalls> calls_;  // the job may outlive its caller
    const std::wstring path_;
};

}  // namespace

SignatureCheck::SignatureCheck(std::shared_ptr<TrustCalls> calls) : calls_(std::move(calls)) {}

Signature SignatureCheck::Check(FileRead::FileReadGuard& guard, const std::wstring& path) const {
    auto job = std::make_shared<CheckJob>(calls_, path);
    if (!guard.Run(job)) {
        return StalledRead();
    }
    return job->result;
}

}  // namespace Security::Trust
