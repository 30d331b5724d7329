#include "startdeck/sources/runkeys/reg_run_oper.h"

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "startdeck/scan/startup_item.h"
#include "startdeck/sources/runkeys/run_keys.h"
#include "startdeck/sources/runkeys/scratch_registry.h"

namespace {

using Value = ScratchRegistry::Value;

// The real registry calls, counted, with one of them made to fail on request.
class CountingOps : public RegValueOps {
public:
    LONG Read(HKEY root, const wchar_t* key, const wchar_t* name, DWORD* type, BYTE* data,
              DWORD* size) const override {
        if (std::wcscmp(key, readsOf) == 0) {
            ++reads;
        }
        return Fails() ? ERROR_ACCESS_DENIED : Real().Read(root, key, name, type, data, size);
    }
    LONG Write(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type, const BYTE* data,
               DWORD size) const override {
        return Fails() ? ERROR_ACCESS_DENIED : Real().Write(root, key, name, type, data, size);
    }
    LONG Delete(HKEY root, const wchar_t* key, const wchar_t* name) const override {
        if (Fails() || (failDeleteOf != nullptr && std::wcscmp(key, failDeleteOf) == 0)) {
            if (meanwhile) {
                meanwhile();
            }
            return ERROR_ACCESS_DENIED;
        }
        return Real().Delete(root, key, name);
    }

    const wchar_t* readsOf = L"";
    const wchar_t* failDeleteOf = nullptr;
    std::function<void()> meanwhile;  // another program's write, run as a delete fails
    int failCall = 0;                 // 1-based number of the call that fails; 0: none
    mutable int reads = 0;
    mutable int calls = 0;

private:
    bool Fails() const { return ++calls == failCall; }
};

Value Text(const std::wstring& text, DWORD type = REG_SZ, bool terminated = true) {
    Value v{ERROR_SUCCESS, type, {}};
    const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
    v.bytes.assign(p, p + (text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
    return v;
}

const Value kMissing{ERROR_FILE_NOT_FOUND, REG_NONE, {}};

void Put(HKEY root, const wchar_t* key, const wchar_t* name, const Value& v) {
    ScratchRegistry::Set(root, key, name, v.type, v.bytes.data(),
                         static_cast<DWORD>(v.bytes.size()));
}

// Which store each live location moves through.
struct Place {
    std::int32_t live;
    std::int32_t disabled;
    HKEY root;
    const wchar_t* storeKey;
};
const Place kPlaces[] = {
    {HklmRun, HklmRunDisabled, HKEY_LOCAL_MACHINE, L"Software\\Ormex\\run\\Disable\\hklm"},
    {HkcuRun, HkcuRunDisabled, HKEY_CURRENT_USER, L"Software\\Ormex\\run\\Disable\\hkcu"},
};

TEST(RegRunOperTest, DisableEnableRoundTripKeepsTypeAndBytes) {
    const std::wstring longText(299, L'x');  // 600 bytes with its terminator
    const Value values[] = {
        Text(L"C:\\app.exe /min"),
        Text(longText),
        Text(L"%APPDATA%\\x.exe", REG_EXPAND_SZ),
        Text(L"unterminated.exe", REG_SZ, false),
    };
    for (const Place& place : kPlaces) {
        for (const Value& value : values) {
            ScratchRegistry registry;
            Put(place.root, RunKeys::kRunKey, L"App", value);
            std::int32_t location = place.live;

            for (int round = 0; round < 2; ++round) {  // a second round needs no new scan
                ASSERT_TRUE(CRegRunOper().Disable(location, L"App"));
                EXPECT_EQ(place.disabled, location);
                EXPECT_EQ(kMissing, ScratchRegistry::Get(place.root, RunKeys::kRunKey, L"App"));
                EXPECT_EQ(value, ScratchRegistry::Get(place.root, place.storeKey, L"App"));

                ASSERT_TRUE(CRegRunOper().Enable(location, L"App"));
                EXPECT_EQ(place.live, location);
                EXPECT_EQ(value, ScratchRegistry::Get(place.root, RunKeys::kRunKey, L"App"));
                EXPECT_EQ(kMissing, ScratchRegistry::Get(place.root, place.storeKey, L"App"));
            }
        }
    }
}

TEST(RegRunOperTest, SixHundredBytesTakeThreeReads) {
    ScratchRegistry registry;
    const Value value = Text(std::wstring(299, L'y'));
    ASSERT_EQ(600u, value.bytes.size());
    Put(HKEY_LOCAL_MACHINE, RunKeys::kRunKey, L"Big", value);

    CountingOps ops;
    ops.readsOf = RunKeys::kRunKey;
    std::int32_t location = HklmRun;
    EXPECT_TRUE(CRegRunOper(ops).Disable(location, L"Big"));
    EXPECT_EQ(3, ops.reads);  // 260, 520, 780 bytes
    EXPECT_EQ(value, ScratchRegistry::Get(HKEY_LOCAL_MACHINE, RunKeys::kMachineStoreKey, L"Big"));
}

TEST(RegRunOperTest, ValueRemovedMeanwhileChangesNothing) {
    for (const Place& place : kPlaces) {
        ScratchRegistry registry;
        std::int32_t location = place.live;
        EXPECT_FALSE(CRegRunOper().Disable(location, L"Gone"));
        EXPECT_EQ(place.live, location);
        EXPECT_EQ(kMissing, ScratchRegistry::Get(place.root, place.storeKey, L"Gone"));

        location = place.disabled;
        EXPECT_FALSE(CRegRunOper().Enable(location, L"Gone"));
        EXPECT_EQ(place.disabled, location);
        EXPECT_EQ(kMissing, ScratchRegistry::Get(place.root, RunKeys::kRunKey, L"Gone"));
    }
}

TEST(RegRunOperTest, WrongLocationsAreRefused) {
    ScratchRegistry registry;
    Put(HKEY_CURRENT_USER, RunKeys::kRunKey, L"App", Text(L"a.exe"));
    Put(HKEY_CURRENT_USER, RunKeys::kUserStoreKey, L"App", Text(L"a.exe"));
    for (std::int32_t location :
         std::initializer_list<std::int32_t>{0, HkcuRunDisabled, UserStartup, 5}) {
        std::int32_t l = location;
        EXPECT_FALSE(CRegRunOper().Disable(l, L"App"));
        EXPECT_EQ(location, l);
    }
    for (std::int32_t location :
         std::initializer_list<std::int32_t>{0, HkcuRun, UserStartupDisabled, 5}) {
        std::int32_t l = location;
        EXPECT_FALSE(CRegRunOper().Enable(l, L"App"));
        EXPECT_EQ(location, l);
    }
    EXPECT_FALSE(CRegRunOper().Delete(UserStartup, L"App"));
    EXPECT_EQ(Text(L"a.exe"), ScratchRegistry::Get(HKEY_CURRENT_USER, RunKeys::kRunKey, L"App"));
}

TEST(RegRunOperTest, DisableReplacesTheStoredDuplicateEnableKeepsADifferentLiveValue) {
    for (const Place& place : kPlaces) {
        ScratchRegistry registry;
        // Disabled once; then the program added its Run value again, with a new command.
        Put(place.root, place.storeKey, L"App", Text(L"old.exe"));
        Put(place.root, RunKeys::kRunKey, L"App", Text(L"new.exe /update"));

        std::int32_t location = place.live;
        EXPECT_TRUE(CRegRunOper().Disable(location, L"App"));
        EXPECT_EQ(place.disabled, location);
        EXPECT_EQ(kMissing, ScratchRegistry::Get(place.root, RunKeys::kRunKey, L"App"));
        EXPECT_EQ(Text(L"new.exe /update"),
                  ScratchRegistry::Get(place.root, place.storeKey, L"App"));

        // A live value that appeared since the scan is the only copy of its command.
        Put(place.root, RunKeys::kRunKey, L"App", Text(L"other.exe"));
        EXPECT_FALSE(CRegRunOper().Enable(location, L"App"));
        EXPECT_EQ(place.disabled, location);
        EXPECT_EQ(Text(L"other.exe"), ScratchRegistry::Get(place.root, RunKeys::kRunKey, L"App"));
        EXPECT_EQ(Text(L"new.exe /update"),
                  ScratchRegistry::Get(place.root, place.storeKey, L"App"));
    }
}

TEST(RegRunOperTest, IdenticalStoreValueIsReplaced) {
    ScratchRegistry registry;
    // Stored without terminator, as older versions imported 360safe's values; the live one has it.
    Put(HKEY_CURRENT_USER, RunKeys::kUserStoreKey, L"App", Text(L"a.exe", REG_SZ, false));
    Put(HKEY_CURRENT_USER, RunKeys::kRunKey, L"App", Text(L"a.exe"));
    std::int32_t location = HkcuRun;
    EXPECT_TRUE(CRegRunOper().Disable(location, L"App"));
    EXPECT_EQ(HkcuRunDisabled, location);
    EXPECT_EQ(kMissing, ScratchRegistry::Get(HKEY_CURRENT_USER, RunKeys::kRunKey, L"App"));
    EXPECT_EQ(Text(L"a.exe"),
              ScratchRegistry::Get(HKEY_CURRENT_USER, RunKeys::kUserStoreKey, L"App"));
}

TEST(RegRunOperTest, DeleteByLocation) {
    for (const Place& place : kPlaces) {
        ScratchRegistry registry;
        Put(place.root, RunKeys::kRunKey, L"App", Text(L"a.exe"));
        Put(place.root, place.storeKey, L"App", Text(L"a.exe"));
        Put(place.root, place.storeKey, L"Other", Text(L"o.exe"));

        // Clean of a disabled entry touches the store only.
        EXPECT_TRUE(CRegRunOper().Delete(place.disabled, L"Other"));
        EXPECT_EQ(kMissing, ScratchRegistry::Get(place.root, place.storeKey, L"Other"));
        EXPECT_EQ(Text(L"a.exe"), ScratchRegistry::Get(place.root, RunKeys::kRunKey, L"App"));

        // Clean of a live value also removes its store copy.
        EXPECT_TRUE(CRegRunOper().Delete(place.live, L"App"));
        EXPECT_EQ(kMissing, ScratchRegistry::Get(place.root, RunKeys::kRunKey, L"App"));
        EXPECT_EQ(kMissing, ScratchRegistry::Get(place.root, place.storeKey, L"App"));

        EXPECT_FALSE(CRegRunOper().Delete(place.live, L"App"));
        EXPECT_FALSE(CRegRunOper().Delete(place.disabled, L"App"));
    }
}

TEST(RegRunOperTest, LiveValueThatCannotBeDeletedKeepsItsStoreCopy) {
    ScratchRegistry registry;
    Put(HKEY_CURRENT_USER, RunKeys::kRunKey, L"App", Text(L"a.exe"));
    Put(HKEY_CURRENT_USER, RunKeys::kUserStoreKey, L"App", Text(L"a.exe"));
    CountingOps ops;
    ops.failDeleteOf = RunKeys::kRunKey;
    EXPECT_FALSE(CRegRunOper(ops).Delete(HkcuRun, L"App"));
    EXPECT_EQ(Text(L"a.exe"),
              ScratchRegistry::Get(HKEY_CURRENT_USER, RunKeys::kUserStoreKey, L"App"));
}

TEST(RegRunOperTest, SourceThatCannotBeDeletedIsRolledBack) {
    const Value nothing = kMissing;
    const Value identical = Text(L"a.exe", REG_SZ, false);
    const Value different = Text(L"old.exe", REG_EXPAND_SZ);
    for (const Value* before : {&nothing, &identical, &different}) {
        ScratchRegistry registry;
        Put(HKEY_LOCAL_MACHINE, RunKeys::kRunKey, L"App", Text(L"a.exe"));
        if (before->result == ERROR_SUCCESS) {
            Put(HKEY_LOCAL_MACHINE, RunKeys::kMachineStoreKey, L"App", *before);
        }
        CountingOps ops;
        ops.failDeleteOf = RunKeys::kRunKey;
        std::int32_t location = HklmRun;
        EXPECT_FALSE(CRegRunOper(ops).Disable(location, L"App"));
        EXPECT_EQ(HklmRun, location);
        EXPECT_EQ(Text(L"a.exe"),
                  ScratchRegistry::Get(HKEY_LOCAL_MACHINE, RunKeys::kRunKey, L"App"));
        // The store holds again exactly what it held before the move.
        EXPECT_EQ(*before,
                  ScratchRegistry::Get(HKEY_LOCAL_MACHINE, RunKeys::kMachineStoreKey, L"App"));
    }
}

TEST(RegRunOperTest, UndoLeavesATargetSomeoneElseWroteMeanwhile) {
    // The stored value before the move: none, or the same command.
    for (bool storeHeldOne : {false, true}) {
        ScratchRegistry registry;
        Put(HKEY_CURRENT_USER, RunKeys::kRunKey, L"App", Text(L"a.exe"));
        if (storeHeldOne) {
            Put(HKEY_CURRENT_USER, RunKeys::kUserStoreKey, L"App", Text(L"a.exe"));
        }
        CountingOps ops;
        ops.failDeleteOf = RunKeys::kRunKey;
        // The scan's import writes the store value between the move's write and its undo.
        ops.meanwhile = [] {
            Put(HKEY_CURRENT_USER, RunKeys::kUserStoreKey, L"App",
                Text(L"imported.exe", REG_SZ, false));
        };
        std::int32_t location = HkcuRun;
        EXPECT_FALSE(CRegRunOper(ops).Disable(location, L"App"));
        EXPECT_EQ(Text(L"a.exe"),
                  ScratchRegistry::Get(HKEY_CURRENT_USER, RunKeys::kRunKey, L"App"));
        EXPECT_EQ(Text(L"imported.exe", REG_SZ, false),
                  ScratchRegistry::Get(HKEY_CURRENT_USER, RunKeys::kUserStoreKey, L"App"))
            << "store held one before: " << storeHeldOne;
    }
}

TEST(RegRunOperTest, EveryFailingStepLeavesTheValueSomewhere) {
    const Value value = Text(std::wstring(400, L'z'));
    const Value stale = Text(L"stale.exe");
    struct Case {
        bool enable;
        bool targetHeldStale;  // Disable only: a stored duplicate of the live name
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}}) {
        for (int failCall = 1;; ++failCall) {
            ScratchRegistry registry;
            const wchar_t* from = c.enable ? RunKeys::kUserStoreKey : RunKeys::kRunKey;
            const wchar_t* to = c.enable ? RunKeys::kRunKey : RunKeys::kUserStoreKey;
            Put(HKEY_CURRENT_USER, from, L"App", value);
            if (c.targetHeldStale) {
                Put(HKEY_CURRENT_USER, to, L"App", stale);
            }
            CountingOps ops;
            ops.failCall = failCall;
            std::int32_t location = c.enable ? HkcuRunDisabled : HkcuRun;
            const BOOL moved = c.enable ? CRegRunOper(ops).Enable(location, L"App")
                                        : CRegRunOper(ops).Disable(location, L"App");
            const Value source = ScratchRegistry::Get(HKEY_CURRENT_USER, from, L"App");
            const Value target = ScratchRegistry::Get(HKEY_CURRENT_USER, to, L"App");
            if (moved) {
                EXPECT_EQ(kMissing, source);
                EXPECT_EQ(value, target);
            } else {
                EXPECT_EQ(value, source) << "call " << failCall;
                EXPECT_EQ(c.enable ? HkcuRunDisabled : HkcuRun, location);
                // A failed undo may leave the copy beside the source, never a third value.
                const Value before = c.targetHeldStale ? stale : kMissing;
                EXPECT_TRUE(target == before || target == value) << "call " << failCall;
            }
            if (ops.calls < failCall) {
                EXPECT_TRUE(moved);  // every call of the move has failed once
                break;
            }
        }
    }
}

}  // namespace
