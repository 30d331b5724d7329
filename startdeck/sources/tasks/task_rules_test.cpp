#include <gtest/gtest.h>

#include <string>

#include "startdeck/sources/tasks/task_interface_choice.h"
#include "startdeck/sources/tasks/task_key_split.h"

namespace {

using I = TaskInterface;
using Op = TaskOperation;

struct Choice {
    Op operation;
    std::uint32_t major;
    std::int32_t scheduler;
    I expected;
};

// Change follows the version (10 as 6), Clean the record alone.
const Choice kChoices[] = {
    {Op::Change, 5, 0, I::V1},
    {Op::Change, 5, 1, I::V1},
    {Op::Change, 5, 2, I::V1},
    {Op::Change, 6, 0, I::V1},
    {Op::Change, 6, 1, I::V1},
    {Op::Change, 6, 2, I::V2},
    {Op::Change, 10, 0, I::V1},
    {Op::Change, 10, 1, I::V1},
    {Op::Change, 10, 2, I::V2},
    {Op::Clean, 5, 0, I::None},
    {Op::Clean, 5, 1, I::V1File},
    {Op::Clean, 5, 2, I::V2},
    {Op::Clean, 6, 0, I::None},
    {Op::Clean, 6, 1, I::V1File},
    {Op::Clean, 6, 2, I::V2},
    {Op::Clean, 10, 0, I::None},
    {Op::Clean, 10, 1, I::V1File},
    {Op::Clean, 10, 2, I::V2},
    // Versions before 5 have neither interface for Change; Clean still ignores the version.
    {Op::Change, 4, 1, I::None},
    {Op::Change, 0, 2, I::None},
    {Op::Clean, 4, 1, I::V1File},
};

TEST(TaskInterfaceChoice, TableOfVersionSchedulerAndOperation) {
    for (const Choice& c : kChoices) {
        EXPECT_EQ(ChooseTaskInterface(c.operation, c.major, c.scheduler), c.expected)
            << (c.operation == Op::Change ? "Change" : "Clean") << " major " << c.major
            << " scheduler " << c.scheduler;
    }
}

TEST(TaskInterfaceChoice, ListingByMajorVersion) {
    EXPECT_EQ(TaskReadingFor(0), TaskReading::None);
    EXPECT_EQ(TaskReadingFor(4), TaskReading::None);
    EXPECT_EQ(TaskReadingFor(5), TaskReading::V1Only);
    EXPECT_EQ(TaskReadingFor(6), TaskReading::V2ThenV1);
    EXPECT_EQ(TaskReadingFor(10), TaskReading::V2ThenV1);
}

struct Split {
    const wchar_t* key;
    bool ok;
    const wchar_t* folder;
    const wchar_t* name;
};

const Split kSplits[] = {
    {L"\\Microsoft\\Windows\\Defrag\\ScheduledDefrag", true, L"\\Microsoft\\Windows\\Defrag",
     L"ScheduledDefrag"},
    {L"\\MyTask", true, L"\\", L"MyTask"},
    {L"\\A\\B", true, L"\\A", L"B"},
    {L"MyTask", false, nullptr, nullptr},
    {L"", false, nullptr, nullptr},
    {L"\\", false, nullptr, nullptr},
    {L"\\A\\", false, nullptr, nullptr},
};

TEST(TaskKeySplit, Cases) {
    for (const Split& c : kSplits) {
        std::wstring folder = L"untouched";
        std::wstring name = L"untouched";
        ASSERT_EQ(SplitTaskV2Key(c.key, folder, name), c.ok) << std::wstring(c.key).size();
        if (c.ok) {
            EXPECT_EQ(folder, c.folder);
            EXPECT_EQ(name, c.name);
        } else {
            EXPECT_EQ(folder, L"untouched");
            EXPECT_EQ(name, L"untouched");
        }
    }
}

}  // namespace
