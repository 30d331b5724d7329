#include "startdeck/trust/signature_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "startdeck/fileread/test/hanging_seam.h"
#include "startdeck/trust/test/counting_trust_calls.h"
#include "startdeck/trust/test/signed_fixtures.h"

namespace Security::Trust {
namespace {

using TestSupport::CountingTrustCalls;
using TestSupport::Fixture;
using TestSupport::ScratchCopy;

class SignatureCacheTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::wstring why;
        rootTrusted_ = TestSupport::TrustTestRoot(why);
    }
    void SetUp() override { ASSERT_TRUE(rootTrusted_); }

    std::shared_ptr<CountingTrustCalls> calls_ = std::make_shared<CountingTrustCalls>();
    SignatureCache cache_{calls_};
    FileRead::FileReadGuard guard_;
    static inline bool rootTrusted_ = false;
};

bool AppendByte(const std::wstring& path) {
    VX::Win::UniqueHandle file(
        ::CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    const BYTE zero = 0;
    DWORD done = 0;
    return file && ::WriteFile(file.Get(), &zero, 1, &done, nullptr) && done == 1;
}

bool MoveWriteTime(const std::wstring& path) {
    VX::Win::UniqueHandle file(
        ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    FILETIME written{};
    if (!file || !::GetFileTime(file.Get(), nullptr, nullptr, &written)) {
        return false;
    }
    ULARGE_INTEGER t{{written.dwLowDateTime, written.dwHighDateTime}};
    t.QuadPart += 36000000000ull;  // an hour later
    written = {t.LowPart, t.HighPart};
    return ::SetFileTime(file.Get(), nullptr, nullptr, &written) != FALSE;
}

// Another file under the same name: a new file ID with the same size and write time.
bool ReplaceWithCopy(const std::wstring& path) {
    const std::wstring other = path + L".new";
    return ::CopyFileW(path.c_str(), other.c_str(), FALSE) &&
           ::MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// A byte of the signed content changed, size and write time as they were.
bool ChangeByteKeepTimes(const std::wstring& path) {
    VX::Win::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
    FILETIME written{};
    BYTE byte = 0;
    DWORD done = 0;
    LARGE_INTEGER at{};
    at.QuadPart = 4096;
    if (!file || !::GetFileTime(file.Get(), nullptr, nullptr, &written) ||
        !::SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN) ||
        !::ReadFile(file.Get(), &byte, 1, &done, nullptr) || done != 1) {
        return false;
    }
    byte ^= 0x5A;
    return ::SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN) &&
           ::WriteFile(file.Get(), &byte, 1, &done, nullptr) && done == 1 &&
           ::SetFileTime(file.Get(), nullptr, nullptr, &written);
}

bool ReplaceWithUntrusted(const std::wstring& path) {
    return ::CopyFileW(Fixture(L"untrusted.exe").c_str(), path.c_str(), FALSE) != FALSE;
}

TEST_F(SignatureCacheTest, ChecksAgainOnlyWhatChanged) {
    struct Case {
        const char* name;
        std::function<bool(const std::wstring&)> change;
        std::function<std::wstring(const std::wstring&)> askedAs;
        int checks;
        SignatureState after;
    };
    const auto same = [](const std::wstring& p) { return p; };
    const Case cases[] = {
        {"unchanged", [](const std::wstring&) { return true; }, same, 1, SignatureState::Verified},
        {"same file by its short name", [](const std::wstring&) { return true; },
         [](const std::wstring& p) {
             wchar_t shortPath[MAX_PATH] = {};
             ::GetShortPathNameW(p.c_str(), shortPath, MAX_PATH);
             return std::wstring(shortPath);
         },
         1, SignatureState::Verified},
        {"size grew", AppendByte, same, 2, SignatureState::NotChecked /* any */},
        {"write time moved", MoveWriteTime, same, 2, SignatureState::Verified},
        {"replaced by a copy", ReplaceWithCopy, same, 2, SignatureState::Verified},
        {"a byte changed, write time put back", ChangeByteKeepTimes, same, 2,
         SignatureState::NotVerified},
        {"replaced by another signer's file", ReplaceWithUntrusted, same, 2,
         SignatureState::NotVerified},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring path = ScratchCopy(L"trusted.exe", L"trust_cached.exe");
        ASSERT_FALSE(path.empty());
        auto calls = std::make_shared<CountingTrustCalls>();
        SignatureCache cache(calls);

        EXPECT_EQ(cache.Check(guard_, path).state, SignatureState::Verified);
        ASSERT_EQ(calls->embeddedChecks.load(), 1);
        ASSERT_TRUE(c.change(path));
        const std::wstring asked = c.askedAs(path);
        ASSERT_FALSE(asked.empty());
        const Signature again = cache.Check(guard_, asked);
        EXPECT_EQ(calls->embeddedChecks.load(), c.checks);
        EXPECT_EQ(cache.Checks(), c.checks);
        if (c.after != SignatureState::NotChecked) {
            EXPECT_EQ(again.state, c.after);
        }
    }
}

TEST_F(SignatureCacheTest, FilesThatCannotBeOpenedAreNotRemembered) {
    const std::wstring path = Fixture(L"missing.exe");
    EXPECT_EQ(cache_.Check(guard_, path).state, SignatureState::NotChecked);
    EXPECT_EQ(cache_.Check(guard_, path).state, SignatureState::NotChecked);
    EXPECT_EQ(calls_->embeddedChecks.load(), 0);
    EXPECT_EQ(cache_.Checks(), 0);
}

// The check a stalled read left behind still ends and is remembered.
TEST_F(SignatureCacheTest, AGivenUpCheckIsKeptWhenItEnds) {
    const std::wstring path = Fixture(L"trusted.exe");
    {
        FileRead::TestSupport::HangingSeam seam(path);
        const Signature stalled = cache_.Check(guard_, path);
        EXPECT_TRUE(seam.Entered());
        EXPECT_EQ(stalled.state, SignatureState::NotChecked);
    }  // released; waits for the worker to end
    EXPECT_EQ(cache_.Check(guard_, path).state, SignatureState::Verified);
    EXPECT_EQ(calls_->embeddedChecks.load(), 1);
}

// Workers asking for the same files at once: each file is checked once, every answer holds.
TEST_F(SignatureCacheTest, SharedBetweenThreads) {
    const std::wstring files[] = {Fixture(L"trusted.exe"), Fixture(L"untrusted.exe"),
                                  Fixture(L"unsigned.exe")};
    const SignatureState expected[] = {SignatureState::Verified, SignatureState::NotVerified,
                                       SignatureState::Unsigned};
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            FileRead::FileReadGuard guard;  // one per worker, as the scan has
            for (int round = 0; round < kRounds; ++round) {
                for (int f = 0; f < 3; ++f) {
                    const int i = (f + t) % 3;
                    if (cache_.Check(guard, files[i]).state != expected[i]) {
                        ++wrong[t];
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
    EXPECT_EQ(calls_->embeddedChecks.load(), 3);
    EXPECT_EQ(cache_.Checks(), 3);
}

}  // namespace
}  // namespace Security::Trust
