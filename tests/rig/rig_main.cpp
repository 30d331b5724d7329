// main() of every Windows test binary: refuses to run outside the rig's Wine prefix.
#include <cstdio>

#include <gtest/gtest.h>

#include "tests/rig/test_rig.h"

int main(int argc, char** argv) {
    std::wstring why = VX::TestRig::WhyNotInRig();
    if (!why.empty()) {
        std::fwprintf(stderr, L"refusing to run: %ls\n", why.c_str());
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
