#include "startdeck/trust/trust_calls.h"

#include <softpub.h>

#include <cstddef>

#include "vx/win/scoped_handle.h"
#include "vx/win/srw_lock.h"

namespace Security::Trust {

namespace {

using AcquireContext2Fn = BOOL(WINAPI*)(HCATADMIN*, const GUID*, const WCHAR*,
                                        const CERT_STRONG_SIGN_PARA*, DWORD);
using CalcHash2Fn = BOOL(WINAPI*)(HCATADMIN, HANDLE, DWORD*, BYTE*, DWORD);

// The catalog info as Windows 8 and later know it: hCatAdmin has WinVerifyTrust use the
// SHA-256 context the member's hash came from. The headers give it only to Windows 8 builds;
// older systems read the part they know.
struct CatalogInfoWithAdmin {
    WINTRUST_CATALOG_INFO info;
    HCATADMIN hCatAdmin;
};
static_assert(offsetof(CatalogInfoWithAdmin, hCatAdmin) ==
              offsetof(WINTRUST_CATALOG_INFO, pcCatalogContext) + sizeof(PCCTL_CONTEXT));

// Closes a WinVerifyTrust state on every way out, so the provider data is freed.
class VerifyState {
public:
    VerifyState(GUID& action, WINTRUST_DATA& data) : action_(action), data_(data) {}
    ~VerifyState() {
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }
    VerifyState(const VerifyState&) = delete;
    VerifyState& operator=(const VerifyState&) = delete;

private:
    GUID& action_;
    WINTRUST_DATA& data_;
};

void ReadSigner(HANDLE state, VerifyFacts& facts) {
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR* signer =
        provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (signer == nullptr) {
        return;
    }
    PCCERT_CONTEXT signerCert = nullptr;
    if (signer->csCertChain > 0 && signer->pasCertChain != nullptr) {
        signerCert = signer->pasCertChain[0].pCert;
    }
    const CERT_CHAIN_CONTEXT* chain = signer->pChainContext;
    if (chain != nullptr && chain->cChain > 0) {
        facts.chainRead = true;
        facts.chainErrors = chain->TrustStatus.dwErrorStatus;
        const CERT_SIMPLE_CHAIN* last = chain->rgpChain[chain->cChain - 1];
        if (last != nullptr && last->cElement > 0) {
            if (signerCert == nullptr && chain->rgpChain[0]->cElement > 0) {
                signerCert = chain->rgpChain[0]->rgpElement[0]->pCertContext;
            }
            DWORD size = static_cast<DWORD>(facts.rootThumbprint.size());
            facts.rootRead = ::CertGetCertificateContextProperty(
                                 last->rgpElement[last->cElement - 1]->pCertContext,
                                 CERT_SHA1_HASH_PROP_ID, facts.rootThumbprint.data(), &size) &&
                             size == facts.rootThumbprint.size();
        }
    }
    if (signerCert != nullptr) {
        wchar_t name[256] = {};
        ::CertGetNameStringW(signerCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name,
                             ARRAYSIZE(name));
        facts.signer = name;
    }
}

bool ReadAt(HANDLE file, ULONGLONG offset, void* buffer, DWORD size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    return ::ReadFile(file, buffer, size, &got, &at) && got == size;
}

// A program or DLL whose headers name no certificate table holds no signature of its own:
// WinVerifyTrust would only find that out at many times the cost of two small reads. Anything
// else, or headers that cannot be read, goes to WinVerifyTrust.
bool ImageWithoutSignature(HANDLE file) {
    IMAGE_DOS_HEADER dos{};
    if (!ReadAt(file, 0, &dos, sizeof(dos)) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        dos.e_lfanew <= 0) {
        return false;
    }
    // The NT headers up to the 64-bit optional header's data directories, which are the
    // larger of the two forms.
    IMAGE_NT_HEADERS64 nt{};
    if (!ReadAt(file, static_cast<ULONGLONG>(dos.e_lfanew), &nt, sizeof(nt)) ||
        nt.Signature != IMAGE_NT_SIGNATURE) {
        return false;
    }
    const IMAGE_DATA_DIRECTORY* security = nullptr;
    if (nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        if (nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_SECURITY) {
            return true;
        }
        security = &nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
    } else if (nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        const auto& nt32 = reinterpret_cast<const IMAGE_NT_HEADERS32&>(nt);
        if (nt32.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_SECURITY) {
            return true;
        }
        security = &nt32.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
    } else {
        return false;
    }
    return security->VirtualAddress == 0 || security->Size == 0;
}

VerifyFacts Verify(WINTRUST_DATA& data) {
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    // Startup lists are read offline too: never wait for a download.
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_NONE;
    VerifyFacts facts;
    facts.result = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    VerifyState state(action, data);
    if (data.hWVTStateData != nullptr) {
        ReadSigner(data.hWVTStateData, facts);
    }
    return facts;
}

// Where the catalog database DRIVER_ACTION_VERIFY contexts read (SHA-1 and SHA-256 catalogs
// alike) was found: the folder named by that action's GUID below system32\CatRoot or, while it
// is not there, the deepest folder of that path that is, spelt as on the disk. Under Wine a
// path that differs from the disk in case, or names nothing, is looked up by reading each folder
// on the way (system32 whole), which costs more than the verification the lookup is for.
struct CatalogPlace {
    std::wstring folder;
    bool complete = false;  // the catalog folder itself
    ULONGLONG written = 0;  // the folder's write time when looked at
};

bool WriteTime(const std::wstring& folder, ULONGLONG& written) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &data)) {
        return false;
    }
    written =
        (ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool FindCatalogPlace(CatalogPlace& place) {
    wchar_t system[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    place = {system, false, 0};
    bool complete = true;
    for (const wchar_t* name : {L"CatRoot", L"{F750E6C3-38EE-11D1-85E5-00C04FC295EE}"}) {
        WIN32_FIND_DATAW found{};
        VX::Win::UniqueFindHandle find(::FindFirstFileExW((place.folder + L"\\" + name).c_str(),
                                                          FindExInfoBasic, &found,
                                                          FindExSearchNameMatch, nullptr, 0));
        if (!find || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            complete = false;
            break;
        }
        place.folder += L"\\";
        place.folder += found.cFileName;
    }
    place.complete = complete;
    return WriteTime(place.folder, place.written);
}

// Whether the catalog folder holds a catalog, looked at again only when the write time of the
// folder found last moved (adding or removing a catalog or a folder on the way moves it): one
// attribute query per unsigned file.
class CatalogPresence {
public:
    bool Any() {
        CatalogPlace place;
        bool any = false;
        {
            VX::Win::SharedLock hold(lock_);
            place = place_;
            any = any_;
        }
        ULONGLONG written = 0;
        if (!place.folder.empty() && WriteTime(place.folder, written) && written == place.written) {
            return any;
        }
        if (!FindCatalogPlace(place)) {
            return false;
        }
        any = false;
        if (place.complete) {
            WIN32_FIND_DATAW found{};
            VX::Win::UniqueFindHandle find(::FindFirstFileExW((place.folder + L"\\*.cat").c_str(),
                                                              FindExInfoBasic, &found,
                                                              FindExSearchNameMatch, nullptr, 0));
            any = static_cast<bool>(find);
        }
        VX::Win::ExclusiveLock hold(lock_);
        place_ = place;
        any_ = any;
        return any;
    }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    CatalogPlace place_;
    bool any_ = false;
};

class SystemCalls final : public TrustCalls {
public:
    SystemCalls() {
        // Not in every system's wintrust (Windows 7 lacks both, Wine the second): looked up.
        HMODULE wintrust = ::GetModuleHandleW(L"wintrust.dll");
        if (wintrust != nullptr) {
            acquire2_ = reinterpret_cast<AcquireContext2Fn>(reinterpret_cast<void*>(
                ::GetProcAddress(wintrust, "CryptCATAdminAcquireContext2")));
            calcHash2_ = reinterpret_cast<CalcHash2Fn>(reinterpret_cast<void*>(
                ::GetProcAddress(wintrust, "CryptCATAdminCalcHashFromFileHandle2")));
        }
    }

    VerifyFacts VerifyEmbedded(const std::wstring& path, HANDLE file) override {
        if (ImageWithoutSignature(file)) {
            return VerifyFacts{};  // TRUST_E_NOSIGNATURE, as WinVerifyTrust would say
        }
        WINTRUST_FILE_INFO info{};
        info.cbStruct = sizeof(info);
        info.pcwszFilePath = path.c_str();
        info.hFile = file;
        WINTRUST_DATA data{};
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &info;
        return Verify(data);
    }

    VerifyFacts VerifyCatalogMember(const CatalogMember& member) override {
        CatalogInfoWithAdmin catalog{};
        WINTRUST_CATALOG_INFO& info = catalog.info;
        info.cbStruct = sizeof(catalog);
        info.pcwszCatalogFilePath = member.catalogFile.c_str();
        info.pcwszMemberTag = member.memberTag.c_str();
        info.pcwszMemberFilePath = member.path.c_str();
        info.hMemberFile = member.file;
        info.pbCalculatedFileHash = const_cast<BYTE*>(member.hash.data());
        info.cbCalculatedFileHash = static_cast<DWORD>(member.hash.size());
        catalog.hCatAdmin = member.admin;
        WINTRUST_DATA data{};
        data.dwUnionChoice = WTD_CHOICE_CATALOG;
        data.pCatalog = &info;
        return Verify(data);
    }

    bool CatalogsInstalled() override { return catalogs_.Any(); }

    BOOL AcquireContext2(HCATADMIN* admin, const wchar_t* hashAlgorithm) override {
        if (acquire2_ == nullptr) {
            ::SetLastError(ERROR_PROC_NOT_FOUND);
            return FALSE;
        }
        GUID driverAction = DRIVER_ACTION_VERIFY;
        return acquire2_(admin, &driverAction, hashAlgorithm, nullptr, 0);
    }
    BOOL AcquireContext(HCATADMIN* admin) override {
        GUID driverAction = DRIVER_ACTION_VERIFY;
        return ::CryptCATAdminAcquireContext(admin, &driverAction, 0);
    }
    BOOL CalcHashFromFileHandle2(HCATADMIN admin, HANDLE file, DWORD* size, BYTE* hash) override {
        if (calcHash2_ == nullptr) {
            ::SetLastError(ERROR_PROC_NOT_FOUND);
            return FALSE;
        }
        return calcHash2_(admin, file, size, hash, 0);
    }
    BOOL CalcHashFromFileHandle(HANDLE file, DWORD* size, BYTE* hash) override {
        return ::CryptCATAdminCalcHashFromFileHandle(file, size, hash, 0);
    }
    HCATINFO EnumCatalogFromHash(HCATADMIN admin, BYTE* hash, DWORD size,
                                 HCATINFO* previous) override {
        return ::CryptCATAdminEnumCatalogFromHash(admin, hash, size, 0, previous);
    }
    BOOL CatalogInfoFromContext(HCATINFO catalog, CATALOG_INFO* info) override {
        return ::CryptCATCatalogInfoFromContext(catalog, info, 0);
    }
    BOOL ReleaseCatalogContext(HCATADMIN admin, HCATINFO catalog) override {
        return ::CryptCATAdminReleaseCatalogContext(admin, catalog, 0);
    }
    BOOL ReleaseContext(HCATADMIN admin) override {
        return ::CryptCATAdminReleaseContext(admin, 0);
    }

private:
    AcquireContext2Fn acquire2_ = nullptr;
    CalcHash2Fn calcHash2_ = nullptr;
    CatalogPresence catalogs_;
};

}  // namespace

std::shared_ptr<TrustCalls> SystemTrustCalls() {
    static const std::shared_ptr<TrustCalls> calls = std::make_shared<SystemCalls>();
    return calls;
}

}  // namespace Security::Trust
