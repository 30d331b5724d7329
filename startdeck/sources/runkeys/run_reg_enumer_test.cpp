#include "startdeck/sources/runkeys/run_reg_enumer.h"

#include <algorithm>
#include <tuple>

#include <gtest/gtest.h>

#include "startdeck/scan/startup_item.h"
#include "startdeck/sources/runkeys/run_keys.h"
#include "startdeck/sources/runkeys/scratch_registry.h"

namespace {

using Listed = std::tuple<std::wstring, std::wstring, std::int32_t>;  // name, command, location

// The entries of one location in name order (Wine lists values alphabetically, Windows in
// its own order: the tests never rely on either).
std::vector<Listed> EntriesAt(const CRunRegEnumer& e, std::int32_t location) {
    std::vector<Listed> out;
    for (std::size_t i = 0; i < e.GetCount(); ++i) {
        const RunRegEntry& entry = e.GetEntry(i);
        EXPECT_EQ(0, entry.alsoIn360Store);
        if (entry.location == location) {
            out.emplace_back(entry.name, entry.command, entry.location);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(RunRegEnumerTest, MissingUserKeyListsMachineValuesOnly) {
    ScratchRegistry registry;
    ScratchRegistry::SetText(HKEY_LOCAL_MACHINE, RunKeys::kRunKey, L"Tool", L"C:\\tool.exe");

    CRunRegEnumer e;
    EXPECT_TRUE(e.Enumerate());
    ASSERT_EQ(1u, e.GetCount());
    EXPECT_EQ(L"Tool", e.GetEntry(0).name);
    EXPECT_EQ(L"C:\\tool.exe", e.GetEntry(0).command);
    EXPECT_EQ(HklmRun, e.GetEntry(0).location);
}

TEST(RunRegEnumerTest, NoRunKeyAtAllListsNothing) {
    ScratchRegistry registry;
    CRunRegEnumer e;
    EXPECT_TRUE(e.Enumerate());
    EXPECT_EQ(0u, e.GetCount());
}

TEST(RunRegEnumerTest, ListsEveryStringValueAsStoredAndPassesOverOthers) {
    ScratchRegistry registry;
    const HKEY m = HKEY_LOCAL_MACHINE;
    const wchar_t* run = RunKeys::kRunKey;
    const std::wstring longCommand = L"C:\\" + std::wstring(393, L'l') + L".exe";  // 400
    ASSERT_EQ(400u, longCommand.size());
    const DWORD dword = 1;
    const wchar_t unterminated[] = {L'u', L'.', L'e', L'x', L'e'};
    const wchar_t multi[] = L"m1.exe\0m2.exe\0";

    ScratchRegistry::SetText(m, run, L"", L"default.exe");  // the unnamed default value
    ScratchRegistry::SetText(m, run, L"a_empty", L"");
    ScratchRegistry::Set(m, run, L"b_dword", REG_DWORD, &dword, sizeof dword);
    ScratchRegistry::SetText(m, run, L"c_long", longCommand);
    ScratchRegistry::SetText(m, run, L"d_expand", L"%APPDATA%\\x.exe", REG_EXPAND_SZ);
    ScratchRegistry::Set(m, run, L"e_unterminated", REG_SZ, unterminated, sizeof unterminated);
    ScratchRegistry::Set(m, run, L"f_multi", REG_MULTI_SZ, multi, sizeof multi);
    ScratchRegistry::Set(m, run, L"g_binary", REG_BINARY, "\x01\x02", 2);
    ScratchRegistry::SetText(m, run, L"h_after", L"after.exe /q");
    ScratchRegistry::SetText(HKEY_CURRENT_USER, run, L"User", L"user.exe");

    CRunRegEnumer e;
    EXPECT_TRUE(e.Enumerate());

    const std::vector<Listed> machine = {
        {L"", L"default.exe", HklmRun},
        {L"c_long", longCommand, HklmRun},
        {L"d_expand", L"%APPDATA%\\x.exe", HklmRun},
        {L"e_unterminated", L"u.exe", HklmRun},
        {L"h_after", L"after.exe /q", HklmRun},
    };
    EXPECT_EQ(machine, EntriesAt(e, HklmRun));
    const std::vector<Listed> user = {{L"User", L"user.exe", HkcuRun}};
    EXPECT_EQ(user, EntriesAt(e, HkcuRun));
    // Machine-wide values come first.
    ASSERT_EQ(machine.size() + 1, e.GetCount());
    EXPECT_EQ(HkcuRun, e.GetEntry(e.GetCount() - 1).location);
}

TEST(RunRegEnumerTest, ReadStringValueReportsTypeAndEnd) {
    ScratchRegistry registry;
    const DWORD dword = 7;
    ScratchRegistry::Set(HKEY_CURRENT_USER, L"K", L"n", REG_DWORD, &dword, sizeof dword);
    VX::Win::UniqueKey key;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CURRENT_USER, L"K", 0, KEY_READ, key.Receive()));

    CRunRegEnumer e;
    std::wstring name = L"keep", data = L"keep";
    EXPECT_EQ(ERROR_BAD_FORMAT, e.ReadStringValue(key.Get(), 0, name, data));
    EXPECT_EQ(L"keep", name);
    EXPECT_EQ(L"keep", data);
    EXPECT_EQ(ERROR_NO_MORE_ITEMS, e.ReadStringValue(key.Get(), 1, name, data));
}

TEST(RunRegEnumerTest, LongNameAndDataAreReadWhole) {
    ScratchRegistry registry;
    const std::wstring name(300, L'n');
    const std::wstring data(2000, L'd');
    ScratchRegistry::SetText(HKEY_CURRENT_USER, RunKeys::kRunKey, name.c_str(), data);
    CRunRegEnumer e;
    e.Enumerate();
    ASSERT_EQ(1u, e.GetCount());
    EXPECT_EQ(name, e.GetEntry(0).name);
    EXPECT_EQ(data, e.GetEntry(0).command);
}

}  // namespace
