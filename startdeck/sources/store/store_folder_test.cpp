#include "startdeck/sources/store/store_folder.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "startdeck/sources/store/test_folders.h"
#include "tests/rig/test_rig.h"

namespace {

// What a created folder's DACL says, read from the descriptor it was created with.
struct Ace {
    WELL_KNOWN_SID_TYPE who;
    ACCESS_MASK mask;
    BYTE flags;
    bool operator==(const Ace&) const = default;
};
struct Created {
    std::wstring path;
    bool hasDescriptor = false;
    bool protectedDacl = false;
    std::vector<Ace> aces;
};

WELL_KNOWN_SID_TYPE WhoIs(PSID sid) {
    for (WELL_KNOWN_SID_TYPE type :
         {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinBuiltinUsersSid, WinWorldSid,
          WinAuthenticatedUserSid, WinCreatorOwnerSid}) {
        BYTE buffer[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof buffer;
        if (::CreateWellKnownSid(type, nullptr, buffer, &size) && ::EqualSid(sid, buffer)) {
            return type;
        }
    }
    return WinNullSid;
}

// The real creation, recording the security each folder was given.
class RecordingOps : public StoreFolderOps {
public:
    RecordingOps() { SetStoreFolderOps(this); }
    ~RecordingOps() override { SetStoreFolderOps(nullptr); }

    BOOL CreateFolder(const wchar_t* path, SECURITY_ATTRIBUTES* security) const override {
        Created c;
        c.path = path;
        if (security != nullptr && security->lpSecurityDescriptor != nullptr) {
            c.hasDescriptor = true;
            SECURITY_DESCRIPTOR_CONTROL control = 0;
            DWORD revision = 0;
            ::GetSecurityDescriptorControl(security->lpSecurityDescriptor, &control, &revision);
            c.protectedDacl = (control & SE_DACL_PROTECTED) != 0;
            BOOL present = FALSE, defaulted = FALSE;
            PACL dacl = nullptr;
            ::GetSecurityDescriptorDacl(security->lpSecurityDescriptor, &present, &dacl,
                                        &defaulted);
            for (DWORD i = 0; present && dacl && i < dacl->AceCount; ++i) {
                void* raw = nullptr;
                ::GetAce(dacl, i, &raw);
                auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
                EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, ace->Header.AceType);
                c.aces.push_back({WhoIs(&ace->SidStart), ace->Mask, ace->Header.AceFlags});
            }
        }
        created.push_back(c);
        return StoreFolderOps::Real().CreateFolder(path, security);
    }

    mutable std::vector<Created> created;
};

class StoreFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestFolders::RemoveTree(commonOrmex_);
        TestFolders::RemoveTree(userOrmex_);
    }
    void TearDown() override { SetUp(); }

    const std::wstring commonOrmex_ = TestFolders::Known(CSIDL_COMMON_APPDATA) + L"\\Ormex";
    const std::wstring userOrmex_ = TestFolders::Known(CSIDL_APPDATA) + L"\\Ormex";
};

// Users may read and run the store's files, never add, change or remove them.
void ExpectCommonStoreDacl(const Created& c) {
    EXPECT_TRUE(c.hasDescriptor) << c.path;
    EXPECT_TRUE(c.protectedDacl) << c.path;
    const BYTE inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    const std::vector<Ace> expected = {
        {WinLocalSystemSid, FILE_ALL_ACCESS, inherit},
        {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS, inherit},
        {WinBuiltinUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, inherit},
    };
    EXPECT_EQ(expected, c.aces) << c.path;
    for (const Ace& ace : c.aces) {
        if (ace.who == WinBuiltinUsersSid) {
            EXPECT_EQ(0u, ace.mask & (FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                      DELETE | WRITE_DAC | WRITE_OWNER | FILE_WRITE_ATTRIBUTES));
        }
    }
}

TEST_F(StoreFolderTest, FirstCommonRequestCreatesProtectedFoldersSecondCreatesNothing) {
    RecordingOps ops;
    std::wstring path;
    ASSERT_TRUE(GetStoreFolder(FALSE, path));
    EXPECT_EQ(commonOrmex_ + L"\\Cache\\commrun", path);
    EXPECT_TRUE(::PathIsDirectoryW(path.c_str()));

    ASSERT_EQ(3u, ops.created.size());
    EXPECT_EQ(commonOrmex_, ops.created[0].path);
    EXPECT_EQ(commonOrmex_ + L"\\Cache", ops.created[1].path);
    EXPECT_EQ(path, ops.created[2].path);
    for (const Created& c : ops.created) {
        ExpectCommonStoreDacl(c);
    }

    ops.created.clear();
    std::wstring again;
    ASSERT_TRUE(GetStoreFolder(FALSE, again));
    EXPECT_EQ(path, again);
    EXPECT_TRUE(ops.created.empty());
}

TEST_F(StoreFolderTest, CommrunAloneMissingIsCreatedProtected) {
    ASSERT_EQ(0, CreateFolderChain(commonOrmex_ + L"\\Cache", nullptr));
    RecordingOps ops;
    std::wstring path;
    ASSERT_TRUE(GetStoreFolder(FALSE, path));
    ASSERT_EQ(1u, ops.created.size());
    EXPECT_EQ(path, ops.created[0].path);
    ExpectCommonStoreDacl(ops.created[0]);
}

TEST_F(StoreFolderTest, UserStoreIsCreatedOnceWithDefaultSecurity) {
    RecordingOps ops;
    std::wstring path;
    ASSERT_TRUE(GetStoreFolder(TRUE, path));
    EXPECT_EQ(userOrmex_ + L"\\userrun", path);
    EXPECT_TRUE(::PathIsDirectoryW(path.c_str()));
    ASSERT_EQ(2u, ops.created.size());
    EXPECT_EQ(userOrmex_, ops.created[0].path);
    EXPECT_FALSE(ops.created[0].hasDescriptor);  // the user's own profile

    ops.created.clear();
    ASSERT_TRUE(GetStoreFolder(TRUE, path));
    EXPECT_TRUE(ops.created.empty());
}

TEST_F(StoreFolderTest, FileNamedUserrunMakesUserStoreUnavailable) {
    ASSERT_TRUE(::CreateDirectoryW(userOrmex_.c_str(), nullptr));
    TestFolders::WriteFile(userOrmex_ + L"\\userrun", "not a folder");
    std::wstring path = L"unchanged";
    EXPECT_FALSE(GetStoreFolder(TRUE, path));
    EXPECT_EQ(L"unchanged", path);
    EXPECT_EQ("not a folder", TestFolders::ReadFile(userOrmex_ + L"\\userrun"));
}

TEST_F(StoreFolderTest, CreateFolderChainReportsWhatItDid) {
    const std::wstring deep = commonOrmex_ + L"\\a\\b\\c";
    EXPECT_EQ(0, CreateFolderChain(deep, nullptr));
    EXPECT_TRUE(::PathIsDirectoryW(deep.c_str()));
    EXPECT_EQ(1, CreateFolderChain(deep + L"\\", nullptr));
    TestFolders::WriteFile(commonOrmex_ + L"\\file", "x");
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
              CreateFolderChain(commonOrmex_ + L"\\file\\sub\\x", nullptr));
}

TEST_F(StoreFolderTest, CommonDataFolderNamesOrmex) {
    std::wstring path;
    EXPECT_EQ(S_OK, GetCommonDataFolder(path));
    EXPECT_EQ(commonOrmex_, path);
    EXPECT_FALSE(TestFolders::Exists(path));  // left to the cache folder
}

// Runs a program of the prefix and gives its exit code.
DWORD RunProgram(std::wstring commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi)) {
        return ::GetLastError() | 0x80000000u;
    }
    VX::Win::UniqueHandle process(pi.hProcess);
    VX::Win::UniqueHandle thread(pi.hThread);
    ::WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(process.Get(), &code);
    return code;
}

// Windows XP: the prefix reports 5.2 to processes started after the switch, so the check
// runs in a child process of this binary.
TEST_F(StoreFolderTest, OldWindowsGetsTheSameProtectedStore) {
    ASSERT_EQ(0u, RunProgram(L"reg.exe add HKCU\\Software\\Wine /v Version /d winxp64 /f"));
    const DWORD child =
        RunProgram(L"\"" + VX::TestRig::BinaryDirectory() + L"store_folder_test.exe\" " +
                   L"--gtest_also_run_disabled_tests --gtest_filter=*DISABLED_OnWindows5*");
    EXPECT_EQ(0u, RunProgram(L"reg.exe delete HKCU\\Software\\Wine /v Version /f"));
    EXPECT_EQ(0u, child);
}

// Run by the test above only, in a child process on a prefix switched to Windows XP.
TEST_F(StoreFolderTest, DISABLED_OnWindows5) {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    ASSERT_TRUE(::GetVersionExW(&version));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    ASSERT_EQ(5u, version.dwMajorVersion);

    RecordingOps ops;
    std::wstring path;
    ASSERT_TRUE(GetStoreFolder(FALSE, path));
    ASSERT_EQ(3u, ops.created.size());
    for (const Created& c : ops.created) {
        ExpectCommonStoreDacl(c);  // no full control for Users
    }
}

}  // namespace
