#include "startdeck/trust/signature_check.h"

#include <gtest/gtest.h>

#include <string>

#include "startdeck/fileread/test/hanging_seam.h"
#include "startdeck/trust/microsoft_roots.h"
#include "startdeck/trust/test/recorded_trust_calls.h"
#include "startdeck/trust/test/signed_fixtures.h"
#include "tests/rig/wait.h"

namespace Security::Trust {
namespace {

using TestSupport::Fixture;
using TestSupport::RecordedTrustCalls;

class SignatureCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::wstring why;
        rootTrusted_ = TestSupport::TrustTestRoot(why);
        rootProblem_ = why;
    }
    void SetUp() override {
        ASSERT_TRUE(rootTrusted_) << std::string(rootProblem_.begin(), rootProblem_.end());
    }

    Signature CheckReal(const std::wstring& path) { return SignatureCheck().Check(guard_, path); }

    // The logic over recorded answers, on a real opened file.
    Signature CheckRecorded(RecordedTrustCalls& calls) {
        VX::Win::UniqueHandle file;
        EXPECT_EQ(FileRead::OpenDiskFile(Fixture(L"unsigned.exe"), file),
                  static_cast<DWORD>(ERROR_SUCCESS));
        return CheckOpenedFile(calls, Fixture(L"unsigned.exe"), file.Get());
    }

    FileRead::FileReadGuard guard_;
    static inline bool rootTrusted_ = false;
    static inline std::wstring rootProblem_;
};

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// Real WinVerifyTrust on programs signed at build time.
TEST_F(SignatureCheckTest, SignedFixturesAsTheSystemVerifiesThem) {
    const std::wstring tampered = TestSupport::ScratchCopy(L"trusted.exe", L"trust_tampered.exe");
    ASSERT_FALSE(tampered.empty());
    {
        // A byte of the DOS stub's text: hashed, outside the signature.
        VX::Win::UniqueHandle file(::CreateFileW(tampered.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        LARGE_INTEGER at{};
        at.QuadPart = 0x50;
        BYTE byte = 0;
        DWORD done = 0;
        ASSERT_TRUE(::SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::ReadFile(file.Get(), &byte, 1, &done, nullptr));
        byte ^= 0x20;
        ASSERT_TRUE(::SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::WriteFile(file.Get(), &byte, 1, &done, nullptr));
    }
    struct Case {
        std::wstring path;
        SignatureState state;
        const wchar_t* publisher;  // null: whatever the system could read
        const wchar_t* reason;
    };
    const Case cases[] = {
        {Fixture(L"unsigned.exe"), SignatureState::Unsigned, L"", L""},
        {Fixture(L"trusted.exe"), SignatureState::Verified, L"Startdeck Test Publisher", L""},
        // Wine's WinVerifyTrust succeeds for these two; the chain's status tells.
        {Fixture(L"untrusted.exe"), SignatureState::NotVerified, L"Startdeck Unknown Publisher",
         L"the signature's root certificate is not trusted"},
        {Fixture(L"expired.exe"), SignatureState::NotVerified, L"Startdeck Expired Publisher",
         L"the signing certificate has expired"},
        {tampered, SignatureState::NotVerified, nullptr,
         L"the file was changed after it was signed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        const Signature signature = CheckReal(c.path);
        EXPECT_EQ(signature.state, c.state);
        if (c.publisher != nullptr) {
            EXPECT_EQ(signature.publisher, c.publisher);
        }
        EXPECT_EQ(signature.reason, c.reason);
        EXPECT_FALSE(signature.fromCatalog);
        EXPECT_FALSE(signature.microsoftRoot);
        EXPECT_FALSE(signature.windowsPublisher);
    }
}

TEST_F(SignatureCheckTest, FilesThatCannotBeReadAreNotChecked) {
    struct Case {
        std::wstring path;
        const wchar_t* reason;
    };
    const Case cases[] = {
        {Fixture(L"missing.exe"), L"the file is not there"},
        {L"\\\\.\\pipe\\startdeck-trust-test", L"not a file on a disk"},
        {L"C:\\windows\\nul", L"not a file on a disk"},
        {L"", L"not a file on a disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        const Signature signature = CheckReal(c.path);
        EXPECT_EQ(signature.state, SignatureState::NotChecked);
        EXPECT_EQ(signature.reason, c.reason);
    }
}

TEST_F(SignatureCheckTest, AStalledReadIsGivenUp) {
    const std::wstring path = Fixture(L"trusted.exe");
    FileRead::TestSupport::HangingSeam seam(path);
    const Signature signature = CheckReal(path);
    EXPECT_TRUE(seam.Entered());
    EXPECT_EQ(signature.state, SignatureState::NotChecked);
    EXPECT_EQ(signature.reason, L"the file's read stalled and was given up");
}

VerifyFacts GoodFacts(const wchar_t* signer, const std::array<std::uint8_t, 20>& root) {
    VerifyFacts facts;
    facts.result = ERROR_SUCCESS;
    facts.chainRead = true;
    facts.signer = signer;
    facts.rootRead = true;
    facts.rootThumbprint = root;
    return facts;
}

const std::array<std::uint8_t, 20> kOtherRoot{0x12, 0x34};

// Success from WinVerifyTrust is not enough: the signer's chain must be clean too.
TEST_F(SignatureCheckTest, SuccessCountsOnlyWithACleanChain) {
    struct Case {
        DWORD chainErrors;
        bool chainRead;
        SignatureState state;
        const wchar_t* reason;
    };
    const Case cases[] = {
        {0, true, SignatureState::Verified, L""},
        {CERT_TRUST_IS_UNTRUSTED_ROOT, true, SignatureState::NotVerified,
         L"the signature's root certificate is not trusted"},
        {CERT_TRUST_IS_NOT_TIME_VALID, true, SignatureState::NotVerified,
         L"the signing certificate has expired"},
        {CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT, true,
         SignatureState::NotVerified, L"the signing certificate's chain is incomplete"},
        {CERT_TRUST_IS_REVOKED, true, SignatureState::NotVerified,
         L"the signing certificate was revoked"},
        // Revocation was not asked for: its unknown status is no error.
        {CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION, true,
         SignatureState::Verified, L""},
        {0, false, SignatureState::NotVerified,
         L"the signer's certificate chain could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chainErrors);
        RecordedTrustCalls calls;
        calls.embedded = GoodFacts(L"Someone", kMicrosoftRoots[2].sha1);
        calls.embedded.chainErrors = c.chainErrors;
        calls.embedded.chainRead = c.chainRead;
        const Signature signature = CheckRecorded(calls);
        EXPECT_EQ(signature.state, c.state);
        EXPECT_EQ(signature.reason, c.reason);
        EXPECT_EQ(signature.publisher, L"Someone");
        EXPECT_EQ(signature.microsoftRoot, c.state == SignatureState::Verified);
        EXPECT_TRUE(calls.memberChecks.empty()) << "a signed file goes to no catalog";
    }
}

TEST_F(SignatureCheckTest, WindowsPublisherNeedsAPinnedRootAndItsName) {
    struct Case {
        const wchar_t* signer;
        std::array<std::uint8_t, 20> root;
        DWORD chainErrors;
        bool microsoftRoot;
        bool windowsPublisher;
    };
    const Case cases[] = {
        {L"Microsoft Windows", kMicrosoftRoots[0].sha1, 0, true, true},
        {L"Microsoft Windows", kMicrosoftRoots[1].sha1, 0, true, true},
        {L"Microsoft Windows", kMicrosoftRoots[2].sha1, 0, true, true},
        {L"Microsoft Corporation", kMicrosoftRoots[2].sha1, 0, true, false},
        {L"Microsoft Windows", kOtherRoot, 0, false, false},
        {L"Microsoft Windows Publisher", kMicrosoftRoots[2].sha1, 0, true, false},
        {L"Microsoft Windows", kMicrosoftRoots[2].sha1, CERT_TRUST_IS_NOT_TIME_VALID, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.signer));
        RecordedTrustCalls calls;
        calls.embedded = GoodFacts(c.signer, c.root);
        calls.embedded.chainErrors = c.chainErrors;
        const Signature signature = CheckRecorded(calls);
        EXPECT_EQ(signature.microsoftRoot, c.microsoftRoot);
        EXPECT_EQ(signature.windowsPublisher, c.windowsPublisher);
    }
}

RecordedTrustCalls UnsignedFile() {
    RecordedTrustCalls calls;
    calls.embedded.result = TRUST_E_NOSIGNATURE;
    return calls;
}

TEST_F(SignatureCheckTest, SystemCatalogSignsAFileWithoutItsOwnSignature) {
    RecordedTrustCalls calls = UnsignedFile();
    calls.sha256Catalogs = {L"C:\\Windows\\system32\\CatRoot\\x\\one.cat"};
    calls.memberAnswers[calls.sha256Catalogs[0]] =
        GoodFacts(L"Microsoft Windows", kMicrosoftRoots[1].sha1);

    const Signature signature = CheckRecorded(calls);
    EXPECT_EQ(signature.state, SignatureState::Verified);
    EXPECT_TRUE(signature.fromCatalog);
    EXPECT_TRUE(signature.windowsPublisher);
    EXPECT_EQ(signature.publisher, L"Microsoft Windows");
    ASSERT_EQ(calls.memberChecks.size(), 1u);
    EXPECT_EQ(calls.memberChecks[0].memberTag, L"256ABC");
    EXPECT_EQ(calls.memberChecks[0].catalogFile, calls.sha256Catalogs[0]);
    EXPECT_EQ(calls.memberChecks[0].path, Fixture(L"unsigned.exe"));
    EXPECT_EQ(calls.secondGenerationAlgorithms, std::vector<std::wstring>{L"SHA256"});
    EXPECT_EQ(calls.contextsHeld, 0);
    EXPECT_EQ(calls.catalogsHeld, 0);
}

// Where the system holds no catalog, an unsigned file is not hashed for a lookup.
TEST_F(SignatureCheckTest, NoCatalogLookupWhereTheSystemHoldsNone) {
    RecordedTrustCalls calls = UnsignedFile();
    calls.catalogsInstalled = false;
    calls.sha256Catalogs = {L"C:\\Windows\\system32\\CatRoot\\x\\one.cat"};
    calls.memberAnswers[calls.sha256Catalogs[0]] =
        GoodFacts(L"Microsoft Windows", kMicrosoftRoots[1].sha1);

    const Signature signature = CheckRecorded(calls);
    EXPECT_EQ(signature.state, SignatureState::Unsigned);
    EXPECT_TRUE(calls.secondGenerationAlgorithms.empty());
    EXPECT_TRUE(calls.memberChecks.empty());
}

// The system's answer follows the catalog folder: a catalog put there is seen soon after, and
// so is its removal.
TEST_F(SignatureCheckTest, TheSystemHoldsCatalogsWhileItsFolderHasOne) {
    wchar_t system[MAX_PATH] = {};
    ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring root = std::wstring(system) + L"\\CatRoot";
    const std::wstring folder = root + L"\\{F750E6C3-38EE-11D1-85E5-00C04FC295EE}";
    ::CreateDirectoryW(root.c_str(), nullptr);
    ::CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring catalog = folder + L"\\bench.cat";
    const auto calls = SystemTrustCalls();
    EXPECT_FALSE(calls->CatalogsInstalled());
    {
        // Never left behind: Wine's catalog lookups loop on a catalog they cannot parse.
        struct Removed {
            const std::wstring& path;
            ~Removed() { ::DeleteFileW(path.c_str()); }
        } removed{catalog};
        VX::Win::UniqueHandle file(
            ::CreateFileW(catalog.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(file);
        EXPECT_TRUE(VX::TestRig::Eventually([&] { return calls->CatalogsInstalled(); }));
    }
    EXPECT_TRUE(VX::TestRig::Eventually([&] { return !calls->CatalogsInstalled(); }));
    EXPECT_EQ(CheckReal(Fixture(L"unsigned.exe")).state, SignatureState::Unsigned);
}

// Which catalog generation is asked, and what a file no catalog lists comes out as.
TEST_F(SignatureCheckTest, CatalogGenerations) {
    struct Case {
        const char* name;
        bool hasSecondGeneration;
        std::vector<std::wstring> sha256Catalogs;
        std::vector<std::wstring> sha1Catalogs;
        SignatureState state;
        std::wstring checkedTag;  // of the catalog member check, if any
    };
    const Case cases[] = {
        {"no second generation: SHA-1 catalogs",
         false,
         {},
         {L"old.cat"},
         SignatureState::Verified,
         L"01FE"},
        {"SHA-256 lists it not: SHA-1 catalogs",
         true,
         {},
         {L"old.cat"},
         SignatureState::Verified,
         L"01FE"},
        {"SHA-256 lists it: no SHA-1 lookup",
         true,
         {L"new.cat"},
         {L"old.cat"},
         SignatureState::Verified,
         L"256ABC"},
        {"no catalog lists it", true, {}, {}, SignatureState::Unsigned, L""},
        {"no catalog, first generation only", false, {}, {}, SignatureState::Unsigned, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordedTrustCalls calls = UnsignedFile();
        calls.hasSecondGeneration = c.hasSecondGeneration;
        calls.sha256Catalogs = c.sha256Catalogs;
        calls.sha1Catalogs = c.sha1Catalogs;
        calls.memberAnswers[L"old.cat"] = GoodFacts(L"Vendor", kOtherRoot);
        calls.memberAnswers[L"new.cat"] = GoodFacts(L"Vendor", kOtherRoot);
        const Signature signature = CheckRecorded(calls);
        EXPECT_EQ(signature.state, c.state);
        EXPECT_EQ(signature.fromCatalog, c.state == SignatureState::Verified);
        if (c.checkedTag.empty()) {
            EXPECT_TRUE(calls.memberChecks.empty());
            EXPECT_EQ(signature.publisher, L"");
        } else {
            ASSERT_EQ(calls.memberChecks.size(), 1u);
            EXPECT_EQ(calls.memberChecks[0].memberTag, c.checkedTag);
        }
        EXPECT_EQ(calls.contextsHeld, 0);
        EXPECT_EQ(calls.catalogsHeld, 0);
    }
}

TEST_F(SignatureCheckTest, CatalogMembershipFollowsTheSameTrustRule) {
    RecordedTrustCalls calls = UnsignedFile();
    calls.sha256Catalogs = {L"bad.cat"};
    calls.memberAnswers[L"bad.cat"] = GoodFacts(L"Microsoft Windows", kMicrosoftRoots[2].sha1);
    calls.memberAnswers[L"bad.cat"].chainErrors = CERT_TRUST_IS_UNTRUSTED_ROOT;

    Signature signature = CheckRecorded(calls);
    EXPECT_EQ(signature.state, SignatureState::NotVerified);
    EXPECT_TRUE(signature.fromCatalog);
    EXPECT_EQ(signature.reason, L"the signature's root certificate is not trusted");
    EXPECT_FALSE(signature.windowsPublisher);

    // A second catalog that verifies wins over the first one's failure.
    calls.sha256Catalogs.push_back(L"good.cat");
    calls.memberAnswers[L"good.cat"] = GoodFacts(L"Microsoft Windows", kMicrosoftRoots[2].sha1);
    calls.memberChecks.clear();
    signature = CheckRecorded(calls);
    EXPECT_EQ(signature.state, SignatureState::Verified);
    EXPECT_TRUE(signature.windowsPublisher);
    EXPECT_EQ(calls.memberChecks.size(), 2u);
    EXPECT_EQ(calls.catalogsHeld, 0);
    EXPECT_EQ(calls.contextsHeld, 0);
}

TEST_F(SignatureCheckTest, FailureOfTheFileItselfIsNotVerified) {
    RecordedTrustCalls calls;
    calls.embedded = GoodFacts(L"Vendor", kOtherRoot);
    calls.embedded.result = CERT_E_EXPIRED;
    Signature signature = CheckRecorded(calls);
    EXPECT_EQ(signature.state, SignatureState::NotVerified);
    EXPECT_EQ(signature.reason, L"the signing certificate has expired");
    EXPECT_TRUE(calls.memberChecks.empty());

    calls.embedded.result = static_cast<LONG>(0x80096019);  // one without words of its own
    signature = CheckRecorded(calls);
    EXPECT_EQ(signature.reason, L"the signature does not verify (0x80096019)");
}

}  // namespace
}  // namespace Security::Trust
