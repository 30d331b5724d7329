#include "startdeck/sources/store/store_security.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "startdeck/sources/store/store_folder.h"
#include "startdeck/sources/store/test_folders.h"

namespace {

// Stands for a descriptor of Administrators without DACL, which grants everyone every
// right. SDDL cannot say it to Wine, whose parser makes NO_ACCESS_CONTROL an empty DACL.
constexpr wchar_t kNoDacl[] = L"no DACL";

VX::Win::UniqueLocalBlock Descriptor(const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR parsed = nullptr;
    EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        sddl == kNoDacl ? L"O:BA" : sddl.c_str(), SDDL_REVISION_1, &parsed, nullptr))
        << sddl;
    VX::Win::UniqueLocalBlock descriptor(parsed);
    if (sddl == kNoDacl) {
        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        ::GetSecurityDescriptorOwner(parsed, &owner, &defaulted);
        SECURITY_DESCRIPTOR absolute{};
        ::InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
        ::SetSecurityDescriptorOwner(&absolute, owner, FALSE);
        ::SetSecurityDescriptorDacl(&absolute, TRUE, nullptr, FALSE);
        DWORD size = 0;
        ::MakeSelfRelativeSD(&absolute, nullptr, &size);
        VX::Win::UniqueLocalBlock relative(::LocalAlloc(LMEM_FIXED, size));
        EXPECT_TRUE(::MakeSelfRelativeSD(&absolute, relative.Get(), &size));
        return relative;
    }
    return descriptor;
}

// Owners and rights as Wine does not keep them: per folder a descriptor in SDDL over the
// real folder's attributes, and a mend that is kept, fails as for a caller who is no
// administrator, or goes to the real folder.
class PlayedRights : public StoreFolderOps {
public:
    PlayedRights() { SetStoreFolderOps(this); }
    ~PlayedRights() override { SetStoreFolderOps(nullptr); }

    DWORD ReadFolder(const wchar_t* path, DWORD* attributes,
                     VX::Win::UniqueLocalBlock* descriptor) const override {
        const DWORD real = Real().ReadFolder(path, attributes, descriptor);
        const auto played = rights.find(path);
        if (real != ERROR_SUCCESS || played == rights.end()) {
            return real;
        }
        *descriptor = Descriptor(played->second);
        return ERROR_SUCCESS;
    }
    DWORD ProtectFolder(const wchar_t* path, PSID owner, PACL dacl) const override {
        SECURITY_DESCRIPTOR sd{};
        ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
        ::SetSecurityDescriptorOwner(&sd, owner, FALSE);
        ::SetSecurityDescriptorDacl(&sd, TRUE, dacl, FALSE);
        wchar_t* text = nullptr;
        ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            &sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
            nullptr);
        VX::Win::UniqueLocalBlock owned(text);
        const std::wstring asked = text ? text : L"";
        EXPECT_EQ(kMend, asked) << path;
        mended.push_back(path);
        const DWORD result = realMend ? Real().ProtectFolder(path, owner, dacl) : mendResult;
        if (result == ERROR_SUCCESS && !realMend) {
            rights[path] = L"O:BA" + std::wstring(kCommonStoreDacl);
        }
        return result;
    }

    // What a mend asks for (the protection flag travels beside the DACL).
    static constexpr wchar_t kMend[] =
        L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
    mutable std::map<std::wstring, std::wstring> rights;
    DWORD mendResult = ERROR_SUCCESS;
    bool realMend = false;
    mutable std::vector<std::wstring> mended;
};

class StoreSecurityTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestFolders::RemoveTree(ormex_);
        TestFolders::RemoveTree(elsewhere_);
    }
    void TearDown() override { SetUp(); }

    const std::wstring data_ = TestFolders::Known(CSIDL_COMMON_APPDATA);
    const std::wstring ormex_ = data_ + L"\\Ormex";
    const std::wstring elsewhere_ = data_ + L"\\Elsewhere";
    const std::vector<std::wstring> chain_ = {ormex_, ormex_ + L"\\Cache",
                                              ormex_ + L"\\Cache\\commrun"};
};

const wchar_t kOurs[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

TEST_F(StoreSecurityTest, EachFolderOfTheChainIsCheckedAndMendedOrRefused) {
    const struct {
        const wchar_t* what;
        const wchar_t* sddl;
        bool protectedAlready;
    } cases[] = {
        {L"ours", kOurs, true},
        {L"owned by SYSTEM", L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},
        {L"deny entries only take away", L"O:BAD:(D;;FA;;;BU)(A;;FA;;;BA)(A;;0x1200a9;;;WD)", true},
        {L"owned by a user", L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},
        {L"owned by Users", L"O:BUD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},
        {L"no DACL", kNoDacl, false},
        {L"Users add files", L"O:BAD:(A;;FA;;;BA)(A;;0x1200ab;;;BU)", false},
        {L"Users add folders", L"O:BAD:(A;;FA;;;BA)(A;CI;0x1200ad;;;BU)", false},
        {L"Users write attributes", L"O:BAD:(A;;FA;;;BA)(A;;0x1201a9;;;BU)", false},
        {L"creator owner", L"O:BAD:(A;;FA;;;BA)(A;OICIIO;GA;;;CO)", false},
        {L"Everyone deletes", L"O:BAD:(A;;FA;;;BA)(A;;SD;;;WD)", false},
        {L"Authenticated users change rights", L"O:BAD:(A;;FA;;;BA)(A;;WD;;;AU)", false},
        {L"Authenticated users take ownership", L"O:BAD:(A;;FA;;;BA)(A;;WO;;;AU)", false},
        {L"a user may write", L"O:BAD:(A;;FA;;;BA)(A;;GW;;;S-1-5-21-1-2-3-1001)", false},
    };
    for (const auto& c : cases) {
        for (std::size_t at = 0; at < chain_.size(); ++at) {
            for (DWORD mendResult : {DWORD{ERROR_SUCCESS}, DWORD{ERROR_ACCESS_DENIED}}) {
                SetUp();
                PlayedRights ops;
                for (const std::wstring& folder : chain_) {
                    ops.rights[folder] = kOurs;
                }
                ops.rights[chain_[at]] = c.sddl;
                ops.mendResult = mendResult;
                std::wstring path = L"unchanged";
                const BOOL granted = GetStoreFolderForMove(FALSE, path);
                const bool expected = c.protectedAlready || mendResult == ERROR_SUCCESS;
                EXPECT_EQ(expected, granted != FALSE) << c.what << " at " << at;
                EXPECT_EQ(expected ? chain_.back() : L"unchanged", path) << c.what;
                const std::vector<std::wstring> mended =
                    c.protectedAlready ? std::vector<std::wstring>{}
                                       : std::vector<std::wstring>{chain_[at]};
                EXPECT_EQ(mended, ops.mended) << c.what << " at " << at;
            }
        }
    }
}

TEST_F(StoreSecurityTest, ChainAsWineReportsItIsMendedForReal) {
    // Wine gives every folder the user as owner, with full control: the case of a chain
    // that an ordinary user created first.
    ASSERT_EQ(0, CreateFolderChain(chain_.back(), nullptr));
    for (const std::wstring& folder : chain_) {
        DWORD attributes = 0;
        VX::Win::UniqueLocalBlock descriptor;
        ASSERT_EQ(DWORD{ERROR_SUCCESS},
                  StoreFolderOps::Real().ReadFolder(folder.c_str(), &attributes, &descriptor));
        EXPECT_FALSE(IsProtectedStoreFolder(attributes, descriptor.Get())) << folder;
    }
    PlayedRights ops;
    ops.realMend = true;
    std::wstring path;
    EXPECT_TRUE(GetStoreFolderForMove(FALSE, path));  // the real mend reports success
    EXPECT_EQ(chain_, ops.mended);
}

TEST_F(StoreSecurityTest, LinkInTheChainIsRefusedAndNotMended) {
    for (std::size_t at = 0; at < chain_.size(); ++at) {
        SetUp();
        // A real chain up to the link's parent, and below the link's target the rest.
        if (at > 0) {
            ASSERT_EQ(0, CreateFolderChain(chain_[at - 1], nullptr));
        }
        std::wstring below = elsewhere_;
        for (std::size_t i = at + 1; i < chain_.size(); ++i) {
            below += chain_[i].substr(chain_[i - 1].size());
        }
        ASSERT_EQ(0, CreateFolderChain(below, nullptr));
        TestFolders::LinkFolder(chain_[at], elsewhere_);

        PlayedRights ops;
        ops.realMend = true;
        std::wstring path = L"unchanged";
        EXPECT_FALSE(GetStoreFolderForMove(FALSE, path)) << at;
        EXPECT_EQ(L"unchanged", path);
        const std::vector<std::wstring> before(chain_.begin(), chain_.begin() + at);
        EXPECT_EQ(before, ops.mended) << at;  // the folders above the link only
        // The user store is no part of it.
        EXPECT_TRUE(GetStoreFolderForMove(TRUE, path));
    }
}

}  // namespace
