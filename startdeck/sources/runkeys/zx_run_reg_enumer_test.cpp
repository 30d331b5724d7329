#include "startdeck/sources/runkeys/zx_run_reg_enumer.h"

#include <map>

#include <gtest/gtest.h>

#include "startdeck/scan/startup_item.h"
#include "startdeck/sources/runkeys/reg_run_oper.h"
#include "startdeck/sources/runkeys/run_keys.h"
#include "startdeck/sources/runkeys/scratch_registry.h"

namespace {

using Value = ScratchRegistry::Value;

// REG_SZ with its terminating NUL.
Value Terminated(const std::wstring& text) {
    Value v{ERROR_SUCCESS, REG_SZ, {}};
    const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
    v.bytes.assign(p, p + (text.size() + 1) * sizeof(wchar_t));
    return v;
}

struct Listed {
    std::wstring command;
    std::int32_t location;
    std::int32_t alsoIn360Store;
    bool operator==(const Listed&) const = default;
};

std::map<std::wstring, Listed> ByName(const CZxRunRegEnumer& e) {
    std::map<std::wstring, Listed> out;
    for (std::size_t i = 0; i < e.GetCount(); ++i) {
        const RunRegEntry& r = e.GetEntry(i);
        EXPECT_TRUE(out.emplace(r.name, Listed{r.command, r.location, r.alsoIn360Store}).second);
    }
    return out;
}

TEST(ZxRunRegEnumerTest, ImportsRecognised360ValuesOnce) {
    ScratchRegistry registry;
    const HKEY m = HKEY_LOCAL_MACHINE;
    const wchar_t* k360 = RunKeys::k360DisabledKey;
    const DWORD dword = 1;
    ScratchRegistry::SetText(m, k360, L"A", L"REM C:\\a.exe /x");
    ScratchRegistry::SetText(m, k360, L"B", L"rem ");  // the prefix alone
    ScratchRegistry::SetText(m, k360, L"C", L"C:\\c.exe");
    ScratchRegistry::Set(m, k360, L"D", REG_DWORD, &dword, sizeof dword);
    ScratchRegistry::SetText(m, k360, L"E", L"rem C:\\e.exe");
    ScratchRegistry::SetText(m, k360, L"F", L"rEm C:\\f.exe", REG_EXPAND_SZ);  // after the DWORD
    ScratchRegistry::SetText(m, RunKeys::kMachineStoreKey, L"E", L"C:\\kept.exe");
    ScratchRegistry::SetText(HKEY_CURRENT_USER, k360, L"U", L"rem u.exe");

    CZxRunRegEnumer e;
    EXPECT_TRUE(e.Enumerate());

    // Imported as REG_SZ of the text after the prefix and its terminator: 2 x (length - 3)
    // bytes, so whoever reads the value finds where the command ends.
    const struct {
        HKEY root;
        const wchar_t* key;
        const wchar_t* name;
        Value value;
    } stored[] = {
        {m, RunKeys::kMachineStoreKey, L"A", Terminated(L"C:\\a.exe /x")},
        {m, RunKeys::kMachineStoreKey, L"F", Terminated(L"C:\\f.exe")},
        {HKEY_CURRENT_USER, RunKeys::kUserStoreKey, L"U", Terminated(L"u.exe")},
        {m, RunKeys::kMachineStoreKey, L"B", Value{}},
        {m, RunKeys::kMachineStoreKey, L"C", Value{}},
        {m, RunKeys::kMachineStoreKey, L"D", Value{}},
    };
    for (const auto& s : stored) {
        EXPECT_EQ(s.value, ScratchRegistry::Get(s.root, s.key, s.name)) << s.name;
    }
    EXPECT_EQ(24u, ScratchRegistry::Get(m, RunKeys::kMachineStoreKey, L"A").bytes.size());
    // The store's own value of that name stays untouched.
    EXPECT_EQ(Terminated(L"C:\\kept.exe"),
              ScratchRegistry::Get(m, RunKeys::kMachineStoreKey, L"E"));

    const std::map<std::wstring, Listed> expected = {
        {L"A", {L"C:\\a.exe /x", HklmRunDisabled, 1}},
        {L"E", {L"C:\\kept.exe", HklmRunDisabled, 1}},
        {L"F", {L"C:\\f.exe", HklmRunDisabled, 1}},
        {L"U", {L"u.exe", HkcuRunDisabled, 1}},
    };
    EXPECT_EQ(expected, ByName(e));

    // A second scan imports nothing new and lists the same.
    CZxRunRegEnumer again;
    again.Enumerate();
    EXPECT_EQ(expected, ByName(again));
}

TEST(ZxRunRegEnumerTest, ListsStoreValuesWithTheirMarks) {
    ScratchRegistry registry;
    const DWORD dword = 1;
    ScratchRegistry::SetText(HKEY_LOCAL_MACHINE, RunKeys::kMachineStoreKey, L"Own", L"own.exe");
    ScratchRegistry::SetText(HKEY_LOCAL_MACHINE, RunKeys::kMachineStoreKey, L"Empty", L"");
    ScratchRegistry::Set(HKEY_LOCAL_MACHINE, RunKeys::kMachineStoreKey, L"Number", REG_DWORD,
                         &dword, sizeof dword);
    ScratchRegistry::SetText(HKEY_CURRENT_USER, RunKeys::kUserStoreKey, L"shared", L"s.exe");
    ScratchRegistry::SetText(HKEY_CURRENT_USER, RunKeys::kUserStoreKey, L"Unrecognised", L"u.exe");
    // 360safe holds the user's "shared" under the machine-wide key, in other case; its value
    // "Unrecognised" lacks the prefix.
    ScratchRegistry::SetText(HKEY_LOCAL_MACHINE, RunKeys::k360DisabledKey, L"SHARED", L"rem s.exe");
    ScratchRegistry::SetText(HKEY_CURRENT_USER, RunKeys::k360DisabledKey, L"Unrecognised",
                             L"u.exe");

    CZxRunRegEnumer e;
    e.Enumerate();
    const std::map<std::wstring, Listed> expected = {
        {L"Own", {L"own.exe", HklmRunDisabled, 0}},
        {L"Empty", {L"", HklmRunDisabled, 0}},
        {L"SHARED", {L"s.exe", HklmRunDisabled, 1}},  // imported into the machine store
        {L"shared", {L"s.exe", HkcuRunDisabled, 1}},
        {L"Unrecognised", {L"u.exe", HkcuRunDisabled, 0}},
    };
    EXPECT_EQ(expected, ByName(e));
    EXPECT_TRUE(e.IsIn360Store(L"shared"));
    EXPECT_FALSE(e.IsIn360Store(L"Unrecognised"));
    EXPECT_FALSE(e.IsIn360Store(L"Own"));
}

TEST(ZxRunRegEnumerTest, CleanedImportComesBackAtTheNextScan) {
    ScratchRegistry registry;
    ScratchRegistry::SetText(HKEY_CURRENT_USER, RunKeys::k360DisabledKey, L"App", L"rem a.exe");
    CZxRunRegEnumer().Enumerate();
    EXPECT_TRUE(CRegRunOper().Delete(HkcuRunDisabled, L"App"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              ScratchRegistry::Get(HKEY_CURRENT_USER, RunKeys::kUserStoreKey, L"App").result);
    // 360safe's own key is only read.
    EXPECT_EQ(ERROR_SUCCESS,
              ScratchRegistry::Get(HKEY_CURRENT_USER, RunKeys::k360DisabledKey, L"App").result);

    CZxRunRegEnumer next;
    next.Enumerate();
    ASSERT_EQ(1u, next.GetCount());
    EXPECT_EQ(L"a.exe", next.GetEntry(0).command);

    // Enable, then the next scan copies it into the store again, and Disable still works
    // (the store copy is the same entry).
    std::int32_t location = HkcuRunDisabled;
    ASSERT_TRUE(CRegRunOper().Enable(location, L"App"));
    EXPECT_EQ(Terminated(L"a.exe"),
              ScratchRegistry::Get(HKEY_CURRENT_USER, RunKeys::kRunKey, L"App"));
    CZxRunRegEnumer().Enumerate();
    EXPECT_TRUE(CRegRunOper().Disable(location, L"App"));
    EXPECT_EQ(HkcuRunDisabled, location);
}

}  // namespace
