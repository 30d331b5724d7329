// Which entries start for the whole machine.
#include "startdeck/scan/machine_wide.h"

#include <gtest/gtest.h>

namespace Security {
namespace {

StartupItem Item(std::int32_t kind, std::int32_t location, std::wstring where = {}) {
    StartupItem item;
    item.kind = kind;
    item.location = location;
    item.where = std::move(where);
    return item;
}

TEST(MachineWideTest, ByKindPlaceAndHive) {
    EXPECT_TRUE(IsMachineWide(Item(Task, 0)));
    EXPECT_TRUE(IsMachineWide(Item(Service, 0)));
    for (const std::int32_t location :
         {HklmRun, HklmRunDisabled, CommonStartup, CommonStartupDisabled}) {
        EXPECT_TRUE(IsMachineWide(Item(Startup, location))) << location;
    }
    for (const std::int32_t location :
         {HkcuRun, HkcuRunDisabled, UserStartup, UserStartupDisabled}) {
        EXPECT_FALSE(IsMachineWide(Item(Startup, location))) << location;
    }
    EXPECT_TRUE(IsMachineWide(
        Item(Other, 0,
             L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\x")));
    EXPECT_TRUE(IsMachineWide(Item(Other, 0, L"hkey_local_machine\\SYSTEM\\x")));
    EXPECT_FALSE(IsMachineWide(Item(
        Other, 0, L"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\x")));
    EXPECT_FALSE(IsMachineWide(Item(Other, 0, L"HKEY_LOCAL_MACHINE")));
    EXPECT_FALSE(IsMachineWide(Item(Other, 0, L"")));
    // An Other entry's hive decides, not a location code it does not have.
    EXPECT_FALSE(IsMachineWide(Item(Other, HklmRun, L"HKEY_CURRENT_USER\\x")));
}

}  // namespace
}  // namespace Security
