/*
 * Checks both readers against DLL fixtures that differ in their version resource. The table pairs
 * a fixture with the joined description and the two raw strings it should give, and one
 * parameterized test runs both functions on each row. Separate tests cover a missing file, entries
 * that must stay as they are and an over-long value name. The fixtures have to lie in
 * description_fixtures under the test binary's directory before the run.
 */
#include "startdeck/cmdline/file_description.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/rig/test_rig.h"

namespace VX::CmdLine {
namespace {

// No separator is added after BinaryDirectory(), so its result has to end in one.
std::wstring Fixture(const wchar_t* name) {
    return VX::TestRig::BinaryDirectory() + L"description_fixtures\\" + name + L".dll";
}

struct Case {
    const wchar_t* fixture;
    const wchar_t* description;
    // Null: GetVersionString fails and leaves its output alone.
    const wchar_t* productName;
    const wchar_t* fileDescription;
};

const Case kCases[] = {
    {L"same", L"Vexil Tools", L"Vexil Tools", L"Vexil Tools"},
    {L"case", L"Vexil Tools - VEXIL tools", L"Vexil Tools", L"VEXIL tools"},
    {L"differ", L"Vexil Tools - Startup helper", L"Vexil Tools", L"Startup helper"},
    {L"product_only", L"Vexil Tools", L"Vexil Tools", nullptr},
    {L"description_only", L"Startup helper", nullptr, L"Startup helper"},
    {L"neither", L"", nullptr, nullptr},
    {L"second_translation", L"", nullptr, nullptr},
    {L"other_codepage", L"Vexil Werkzeuge - Starthilfe", L"Vexil Werkzeuge", L"Starthilfe"},
    {L"no_resource", L"", nullptr, nullptr},
    // Values without NUL end where their length says, not at the next zero in the block.
    {L"unterminated", L"Tool - Helper", L"Tool", L"Helper"},
    {L"short_translation", L"", nullptr, nullptr},
    {L"overlong_child", L"", nullptr, nullptr},
    {L"layout16", L"", nullptr, nullptr},
};

// GoogleTest finds this by argument-dependent lookup and prints the fixture's name for a row
// instead of the bytes of the struct. The cast keeps fixture names to ASCII.
void PrintTo(const Case& c, std::ostream* os) {
    for (const wchar_t* p = c.fixture; *p; ++p)
        *os << static_cast<char>(*p);
}

class FileDescriptionTest : public ::testing::TestWithParam<Case> {};

TEST_P(FileDescriptionTest, DescriptionAndStrings) {
    const Case& c = GetParam();
    const std::wstring path = Fixture(c.fixture);

    std::wstring description;
    FillDescription(path, description);
    EXPECT_EQ(description, c.description);

    const struct {
        const wchar_t* name;
        const wchar_t* expected;
    } values[] = {{L"ProductName", c.productName}, {L"FileDescription", c.fileDescription}};
    for (const auto& value : values) {
        SCOPED_TRACE(value.name);
        // A marker that no row expects as a value, so a failed read that cleared or changed the
        // text would show.
        std::wstring text = L"untouched";
        const bool found = GetVersionString(path.c_str(), value.name, text);
        EXPECT_EQ(found, value.expected != nullptr);
        EXPECT_EQ(text, value.expected ? value.expected : L"untouched");
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FileDescriptionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest accepts letters, digits and underscores in a parameter
                             // name and wants each one unique, so fixture names are bound by that
                             // too.
                             std::string name;
                             for (const wchar_t* p = info.param.fixture; *p; ++p) {
                                 name += static_cast<char>(*p);
                             }
                             return name;
                         });

TEST(FileDescription, MissingFileLeavesEverythingEmpty) {
    const std::wstring path = Fixture(L"not_there");
    std::wstring text = L"untouched";
    EXPECT_FALSE(GetVersionString(path.c_str(), L"ProductName", text));
    EXPECT_EQ(text, L"untouched");

    std::wstring description;
    FillDescription(path, description);
    EXPECT_EQ(description, L"");
}

TEST(FileDescription, KeepsOwnDescriptionAndSkipsEmptyPath) {
    struct Entry {
        std::wstring path;
        std::wstring description;
    };
    // The path leads to a usable resource, so the text survives just because it was not empty.
    Entry own{Fixture(L"differ"), L"Service's own text"};
    FillDescription(own);
    EXPECT_EQ(own.description, L"Service's own text");

    Entry filled{Fixture(L"differ"), L""};
    FillDescription(filled);
    EXPECT_EQ(filled.description, L"Vexil Tools - Startup helper");

    Entry noPath{L"", L""};
    FillDescription(noPath);
    EXPECT_EQ(noPath.description, L"");
}

TEST(FileDescription, ValueNameTooLongForTheQueryFails) {
    // The name alone reaches the 260-unit limit, before any table path is put in front of it.
    const std::wstring name(260, L'P');
    std::wstring text = L"untouched";
    EXPECT_FALSE(GetVersionString(Fixture(L"same").c_str(), name.c_str(), text));
    EXPECT_EQ(text, L"untouched");
}

}  // namespace
}  // namespace VX::CmdLine
