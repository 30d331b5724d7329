// The checks' worker under Wine, with the programs signed at build time: one answer per entry
// in the order the entries came, the end after the last answer, a shared file checked once
// and not again on a rescan, an earlier scan's answers never told to a later one, nothing told
// once abandoned.
#include "startdeck/scan/item_checks.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "startdeck/scan/test/named_trust_calls.h"
#include "startdeck/trust/test/signed_fixtures.h"
#include "tests/rig/wait.h"
#include "vx/win/srw_lock.h"

namespace Security {
namespace {

using Trust::TestSupport::Fixture;
using Trust::TestSupport::ScratchCopy;

// What the sinks were told, in order.
struct Told {
    SRWLOCK lock = SRWLOCK_INIT;
    std::vector<std::pair<std::int32_t, ItemTrust>> answers;
    int answersAtDone = -1;
    int dones = 0;

    void Install(ItemChecks& checks) {
        checks.SetSinks(
            [this](std::int32_t serial, const ItemTrust& trust) {
                VX::Win::ExclusiveLock hold(lock);
                answers.emplace_back(serial, trust);
            },
            [this] {
                VX::Win::ExclusiveLock hold(lock);
                answersAtDone = static_cast<int>(answers.size());
                ++dones;
            });
    }
    int Dones() {
        VX::Win::ExclusiveLock hold(lock);
        return dones;
    }
    bool DoneWithin() {
        return VX::TestRig::Eventually([&] { return Dones() > 0; }, 20000);
    }
};

StartupItem Entry(std::int32_t serial, const std::wstring& file) {
    StartupItem item;
    item.serial = serial;
    item.name = L"entry" + std::to_wstring(serial);
    item.path = file;
    item.checkedFile = file;
    item.kind = Startup;
    item.location = HkcuRun;
    return item;
}

class ItemChecksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::wstring why;
        rootTrusted_ = Trust::TestSupport::TrustTestRoot(why);
    }
    void SetUp() override { ASSERT_TRUE(rootTrusted_); }

    std::shared_ptr<Testing::NamedTrustCalls> calls_ = std::make_shared<Testing::NamedTrustCalls>();
    std::shared_ptr<Trust::SignatureCache> cache_ = std::make_shared<Trust::SignatureCache>(calls_);
    ItemChecks checks_{cache_, Trust::WritableFolders{}};
    static inline bool rootTrusted_ = false;
};

TEST_F(ItemChecksTest, EveryEntryIsAnsweredInOrderAndTheEndFollowsTheLast) {
    const std::wstring winsys = ScratchCopy(L"unsigned.exe", L"winsys_checks.exe");
    struct Case {
        std::wstring file;
        std::int32_t signature;
        std::wstring publisher;
        bool windowsEntry;
    };
    const std::vector<Case> cases = {
        {Fixture(L"trusted.exe"), SignatureVerified, L"Startdeck Test Publisher", false},
        {Fixture(L"untrusted.exe"), SignatureNotVerified, L"Startdeck Unknown Publisher", false},
        {Fixture(L"unsigned.exe"), SignatureUnsigned, L"", false},
        {Fixture(L"missing.exe"), SignatureNotChecked, L"", false},
        {L"", SignatureNotChecked, L"", false},  // nothing to check
        {winsys, SignatureVerified, L"Microsoft Windows", true},
        {Fixture(L"trusted.exe"), SignatureVerified, L"Startdeck Test Publisher", false},
    };
    Told told;
    told.Install(checks_);
    const std::uint64_t scan = checks_.BeginScan();
    for (size_t i = 0; i < cases.size(); ++i) {
        checks_.Queue(Entry(static_cast<std::int32_t>(100 + i), cases[i].file));
    }
    checks_.EndScan(scan);
    ASSERT_TRUE(told.DoneWithin());

    VX::Win::ExclusiveLock hold(told.lock);
    EXPECT_EQ(told.dones, 1);
    EXPECT_EQ(told.answersAtDone, static_cast<int>(cases.size()));
    ASSERT_EQ(told.answers.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        const auto& [serial, trust] = told.answers[i];
        EXPECT_EQ(serial, static_cast<std::int32_t>(100 + i));
        EXPECT_EQ(trust.signature, cases[i].signature);
        EXPECT_EQ(trust.publisher, cases[i].publisher);
        EXPECT_EQ(trust.windowsEntry, cases[i].windowsEntry);
        EXPECT_EQ(trust.reason.empty(), cases[i].signature == SignatureVerified ||
                                            cases[i].signature == SignatureUnsigned);
    }
    // The file two entries share was checked once; a missing file is no check.
    EXPECT_EQ(checks_.Checks(), 4);
}

TEST_F(ItemChecksTest, ARescanChecksOnlyTheFileThatChanged) {
    const std::wstring changing = ScratchCopy(L"trusted.exe", L"checks_changing.exe");
    const std::vector<std::wstring> files = {Fixture(L"trusted.exe"), Fixture(L"unsigned.exe"),
                                             changing};
    auto scanOnce = [&](std::int32_t firstSerial) {
        Told told;
        told.Install(checks_);
        const std::uint64_t scan = checks_.BeginScan();
        for (size_t i = 0; i < files.size(); ++i) {
            checks_.Queue(Entry(firstSerial + static_cast<std::int32_t>(i), files[i]));
        }
        checks_.EndScan(scan);
        EXPECT_TRUE(told.DoneWithin());
        VX::Win::ExclusiveLock hold(told.lock);
        return told.answers;
    };
    const auto first = scanOnce(1);
    EXPECT_EQ(checks_.Checks(), 3);
    const auto again = scanOnce(11);
    EXPECT_EQ(checks_.Checks(), 3) << "nothing changed, nothing checked";
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(again[i].second.signature, first[i].second.signature);
    }

    // One byte more: the file is no longer the one that was signed.
    {
        VX::Win::UniqueHandle file(::CreateFileW(changing.c_str(), FILE_APPEND_DATA, 0, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
        const BYTE zero = 0;
        DWORD done = 0;
        ASSERT_TRUE(file && ::WriteFile(file.Get(), &zero, 1, &done, nullptr));
    }
    const auto changed = scanOnce(21);
    EXPECT_EQ(checks_.Checks(), 4);
    ASSERT_EQ(changed.size(), 3u);
    EXPECT_EQ(first[2].second.signature, SignatureVerified);
    EXPECT_NE(changed[2].second.signature, SignatureVerified);
}

TEST_F(ItemChecksTest, ANewScanHearsNothingOfTheOneBefore) {
    calls_->Hold();
    Told before;
    before.Install(checks_);
    const std::uint64_t first = checks_.BeginScan();
    checks_.Queue(Entry(1, Fixture(L"trusted.exe")));
    checks_.Queue(Entry(2, Fixture(L"untrusted.exe")));
    checks_.EndScan(first);
    ASSERT_EQ(::WaitForSingleObject(calls_->Entered(), 10000), WAIT_OBJECT_0);

    // The owner goes while a check of the first scan is held; a new owner scans again.
    checks_.Abandon();
    Told after;
    after.Install(checks_);
    const std::uint64_t second = checks_.BeginScan();
    checks_.Queue(Entry(3, Fixture(L"unsigned.exe")));
    checks_.EndScan(second);
    calls_->Release();
    ASSERT_TRUE(after.DoneWithin());

    // The worker is one thread: the held check ended before the second scan's end was told.
    {
        VX::Win::ExclusiveLock hold(before.lock);
        EXPECT_TRUE(before.answers.empty());
        EXPECT_EQ(before.dones, 0);
    }
    VX::Win::ExclusiveLock hold(after.lock);
    ASSERT_EQ(after.answers.size(), 1u);
    EXPECT_EQ(after.answers[0].first, 3);
    EXPECT_EQ(after.dones, 1);
}

TEST_F(ItemChecksTest, AnAbandonedOwnerIsToldNothing) {
    calls_->Hold();
    Told told;
    told.Install(checks_);
    const std::uint64_t scan = checks_.BeginScan();
    checks_.Queue(Entry(1, Fixture(L"trusted.exe")));
    checks_.EndScan(scan);
    ASSERT_EQ(::WaitForSingleObject(calls_->Entered(), 10000), WAIT_OBJECT_0);
    checks_.Abandon();
    calls_->Release();
    // The end of a later scan of nobody's shows the worker has passed the held check.
    const std::uint64_t later = checks_.BeginScan();
    checks_.EndScan(later);
    ASSERT_TRUE(VX::TestRig::Eventually([&] { return calls_->Embedded() == 1; }, 10000));
    Told witness;
    witness.Install(checks_);
    const std::uint64_t last = checks_.BeginScan();
    checks_.EndScan(last);
    ASSERT_TRUE(witness.DoneWithin());
    VX::Win::ExclusiveLock hold(told.lock);
    EXPECT_TRUE(told.answers.empty());
    EXPECT_EQ(told.dones, 0);
}

}  // namespace
}  // namespace Security
