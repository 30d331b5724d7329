#include "startdeck/sources/runkeys/startup_approved.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "startdeck/scan/startup_item.h"
#include "startdeck/sources/runkeys/scratch_registry.h"

namespace {

using StartupApproved::Entry;

struct ValueCase {
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> bytes;
    std::int32_t state;  // what the value says
};

// As Task Manager writes them (twelve bytes, the first the switch), and values that say nothing.
const std::vector<ValueCase> kValues = {
    {L"Allowed", REG_BINARY, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, WindowsSwitchAllowed},
    {L"Off",
     REG_BINARY,
     {3, 0, 0, 0, 0x5a, 0x1c, 0x33, 0x7e, 0x10, 0x2b, 0xd9, 0x01},
     WindowsSwitchDisabled},
    {L"Off by policy", REG_BINARY, {7, 0, 0, 0}, WindowsSwitchDisabled},
    {L"Six", REG_BINARY, {6}, WindowsSwitchAllowed},
    {L"Empty", REG_BINARY, {}, WindowsSwitchNone},
    {L"Dword", REG_DWORD, {3, 0, 0, 0}, WindowsSwitchNone},
    {L"Text", REG_SZ, {'3', 0, 0, 0}, WindowsSwitchNone},
    {L"Werkzeug \u00fcber \u65e5\u672c", REG_BINARY, {3}, WindowsSwitchDisabled},
};

TEST(StartupApprovedTest, FirstByteOfABinaryValueIsTheSwitch) {
    for (const ValueCase& c : kValues) {
        EXPECT_EQ(StartupApproved::SwitchOfValue(c.type, c.bytes.data(),
                                                 static_cast<DWORD>(c.bytes.size())),
                  c.state)
            << testing::PrintToString(std::wstring(c.name));
    }
}

TEST(StartupApprovedTest, AKeyIsReadWholeAndValuesThatSayNothingAreLeftOut) {
    ScratchRegistry registry;
    for (const ValueCase& c : kValues) {
        ScratchRegistry::Set(HKEY_CURRENT_USER, StartupApproved::kRunKey, c.name, c.type,
                             c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
    }
    // A name far longer than a path, and data longer than the usual twelve bytes.
    const std::wstring longName(700, L'n');
    const std::vector<BYTE> longData(4000, 3);
    ScratchRegistry::Set(HKEY_CURRENT_USER, StartupApproved::kRunKey, longName.c_str(), REG_BINARY,
                         longData.data(), static_cast<DWORD>(longData.size()));

    std::vector<Entry> entries;
    EXPECT_EQ(StartupApproved::ReadKey(HKEY_CURRENT_USER, StartupApproved::kRunKey, entries),
              ERROR_SUCCESS);
    std::vector<std::pair<std::wstring, std::int32_t>> got;
    for (const Entry& e : entries)
        got.emplace_back(e.name, e.state);
    std::vector<std::pair<std::wstring, std::int32_t>> expected;
    for (const ValueCase& c : kValues) {
        if (c.state != WindowsSwitchNone)
            expected.emplace_back(c.name, c.state);
    }
    expected.emplace_back(longName, WindowsSwitchDisabled);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);

    // The other hive's key, and one that is not there.
    entries.clear();
    EXPECT_EQ(StartupApproved::ReadKey(HKEY_LOCAL_MACHINE, StartupApproved::kRunKey, entries),
              ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(entries.empty());
}

}  // namespace
