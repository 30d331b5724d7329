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

TEST(StartupItemTest, NewItemIsEmptyAndCopiesWhole) {
    StartupItem item;
    EXPECT_FALSE(item.enabled);
    EXPECT_EQ(Startup, item.kind);
    EXPECT_EQ(0, item.location);
    EXPECT_EQ(0, item.schedulerVersion);
    EXPECT_FALSE(item.alsoIn360Store);

    item = {true, L"n", L"d", L"p", L"t", L"dn", L"c", Task, 0, 2, true};
    const StartupItem copy = item;
    EXPECT_EQ(item.name, copy.name);
    EXPECT_EQ(item.displayName, copy.displayName);
    EXPECT_EQ(item.commandLine, copy.commandLine);
    EXPECT_EQ(item.target, copy.target);
    EXPECT_EQ(2, copy.schedulerVersion);
    EXPECT_TRUE(copy.alsoIn360Store);
}

}  // namespace
