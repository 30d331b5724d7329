#include "startdeck/scan/startup_item.h"

#include <gtest/gtest.h>

namespace {

TEST(StartupItemTest, SamePlaceIsTheCodeOrItsCounterpartInEitherOrder) {
    const std::int32_t codes[] = {0,
                                  HklmRun,
                                  HkcuRun,
                                  HklmRunDisabled,
                                  HkcuRunDisabled,
                                  CommonStartup,
                                  UserStartup,
                                  CommonStartupDisabled,
                                  UserStartupDisabled};
    // The only pairs of different codes that count as one place.
    const std::pair<std::int32_t, std::int32_t> counterparts[] = {
        {HklmRun, HklmRunDisabled},
        {HkcuRun, HkcuRunDisabled},
        {CommonStartup, CommonStartupDisabled},
        {UserStartup, UserStartupDisabled},
    };
    for (std::int32_t a : codes) {
        for (std::int32_t b : codes) {
            bool expected = a == b;
            for (const auto& [live, disabled] : counterparts) {
                expected = expected || (a == live && b == disabled) || (a == disabled && b == live);
            }
            EXPECT_EQ(expected, isSameStartupPlace(a, b)) << a << " " << b;
        }
    }
    // Codes of neighbouring places are not counterparts: 1 and 4, 2 and 3, 101 and 104.
    EXPECT_FALSE(isSameStartupPlace(HklmRun, HkcuRunDisabled));
    EXPECT_FALSE(isSameStartupPlace(HkcuRun, HklmRunDisabled));
    EXPECT_FALSE(isSameStartupPlace(CommonStartup, UserStartupDisabled));
    EXPECT_FALSE(isSameStartupPlace(HklmRun, CommonStartup));
}

TEST(StartupItemTest, NewItemIsEmptyAndFieldsKeepTheirOrder) {
    const StartupItem empty;
    EXPECT_FALSE(empty.enabled);
    EXPECT_EQ(Startup, empty.kind);
    EXPECT_EQ(0, empty.location);
    EXPECT_EQ(0, empty.schedulerVersion);
    EXPECT_FALSE(empty.alsoIn360Store);
    EXPECT_FALSE(empty.fileMissing);
    EXPECT_EQ(WindowsSwitchNone, empty.windowsSwitch);

    // Items are written as braced lists in the record's field order, here and in the tests
    // of the scan; two text fields swapped in the record would swap columns unnoticed.
    const StartupItem item = {true,
                              L"name",
                              L"description",
                              L"path",
                              L"target",
                              L"display",
                              L"cmd",
                              Task,
                              UserStartup,
                              2,
                              true,
                              L"where",
                              true,
                              WindowsSwitchDisabled,
                              7,
                              L"checked",
                              L"host",
                              ItemTrust{}};
    EXPECT_TRUE(item.enabled);
    EXPECT_EQ(L"name", item.name);
    EXPECT_EQ(L"description", item.description);
    EXPECT_EQ(L"path", item.path);
    EXPECT_EQ(L"target", item.target);
    EXPECT_EQ(L"display", item.displayName);
    EXPECT_EQ(L"cmd", item.commandLine);
    EXPECT_EQ(Task, item.kind);
    EXPECT_EQ(UserStartup, item.location);
    EXPECT_EQ(2, item.schedulerVersion);
    EXPECT_TRUE(item.alsoIn360Store);
    EXPECT_EQ(L"where", item.where);
    EXPECT_TRUE(item.fileMissing);
    EXPECT_EQ(WindowsSwitchDisabled, item.windowsSwitch);
    EXPECT_EQ(7, item.serial);
    EXPECT_EQ(L"checked", item.checkedFile);
    EXPECT_EQ(L"host", item.host);
}

}  // namespace
