#include "startdeck/export/json_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startdeck/export/json_value.h"
#include "startdeck/export/test/sample_rows.h"
#include "startdeck/export/utf8.h"

namespace Security::Export {
namespace {

std::string Narrow(const std::u16string& text) {
    return ToUtf8(text);
}

TEST(JsonExportTest, OneEntryALineWithEscapesOnlyWhereJsonNeedsThem) {
    ExportRow row;
    row.kind = Startup;
    row.name = u"a \"b\" \\ c";
    row.displayName = u"line\r\nbreak\ttab\x01";
    row.enabled = true;
    row.description = u"\u00c5sa \U0001F680 /";
    row.fileExists = true;
    row.windowsSwitch = WindowsSwitchDisabled;
    row.publisher = u"Vexil \"Ltd\"";
    row.signature = u"Not verified: no root";
    row.runs = u"C:\\t.dll";
    row.notes = u"";
    ExportRow second;  // read from an older export: the signature members are left out
    second.kind = Service;
    EXPECT_EQ(FormatJson({row, second}),
              "{\n  \"entries\": [\n"
              "    {\"list\": \"Startup\", \"name\": \"a \\\"b\\\" \\\\ c\", \"displayName\": "
              "\"line\\r\\nbreak\\ttab\\u0001\", \"enabled\": true, \"description\": "
              "\"\xC3\x85sa \xF0\x9F\x9A\x80 /\", \"path\": \"\", \"commandLine\": \"\", "
              "\"location\": \"\", \"fileExists\": true, \"sha1\": \"\", \"windowsSwitch\": "
              "\"Disabled\", \"publisher\": \"Vexil \\\"Ltd\\\"\", \"signature\": \"Not verified: "
              "no root\", \"runs\": \"C:\\\\t.dll\", \"notes\": \"\"},\n"
              "    {\"list\": \"Service\", \"name\": \"\", \"displayName\": \"\", \"enabled\": "
              "false, \"description\": \"\", \"path\": \"\", \"commandLine\": \"\", "
              "\"location\": \"\", \"fileExists\": null, \"sha1\": \"\", \"windowsSwitch\": "
              "null}\n"
              "  ]\n}\n");
    EXPECT_EQ(FormatJson({}), "{\n  \"entries\": [\n  ]\n}\n");
}

TEST(JsonExportTest, EveryRowComesBackAsItWasWritten) {
    const std::vector<ExportRow> rows = Testing::SampleRows();
    std::vector<ExportRow> back;
    std::u16string error;
    ASSERT_TRUE(ParseJson(FormatJson(rows), back, error)) << Narrow(error);
    EXPECT_EQ(back, rows);

    std::vector<ExportRow> many;
    for (int i = 0; i < 5000; ++i)
        many.push_back(rows[i % rows.size()]);
    ASSERT_TRUE(ParseJson(FormatJson(many), back, error)) << Narrow(error);
    EXPECT_EQ(back, many);
}

// Saved again by another program: other order, other spacing, a BOM, members of its own,
// escapes where we write the characters themselves.
TEST(JsonExportTest, ReadsTheSameEntriesWrittenOtherwise) {
    const std::string text =
        "\xEF\xBB\xBF{\"version\": 1.5e3, \"entries\":[{\r\n\t\"windowsSwitch\":\"Allowed\","
        "\"sha1\":\"ab\",\"fileExists\":false,\"location\":\"\\\\F\",\"commandLine\":\"x\","
        "\"path\":\"\\u00e9\\ud83d\\ude80\",\"description\":\"\",\"enabled\":false,"
        "\"displayName\":\"\\/\",\"name\":\"\\ud800\",\"list\":\"Task\",\"extra\":[null,{}]},"
        "{\"notes\":\"n\",\"signature\":\"Not verified: \\u00e9\",\"runs\":\"\",\"list\":\"Task\","
        "\"name\":\"B\",\"displayName\":\"B\",\"enabled\":true,\"description\":\"\",\"path\":\"\","
        "\"commandLine\":\"\",\"location\":\"\",\"fileExists\":null,\"sha1\":\"\","
        "\"windowsSwitch\":null}]}";
    std::vector<ExportRow> rows;
    std::u16string error;
    ASSERT_TRUE(ParseJson(text, rows, error)) << Narrow(error);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].kind, Task);
    EXPECT_EQ(rows[0].name, u"\ufffd");  // as the export writes an unpaired surrogate
    EXPECT_EQ(rows[0].displayName, u"/");
    EXPECT_EQ(rows[0].path, u"\u00e9\U0001F680");
    EXPECT_EQ(rows[0].location, u"\\F");
    EXPECT_EQ(rows[0].fileExists, std::optional<bool>(false));
    EXPECT_EQ(rows[0].windowsSwitch, WindowsSwitchAllowed);
    // Written before the signature members: the entry does not know them.
    EXPECT_EQ(rows[0].publisher, std::nullopt);
    EXPECT_EQ(rows[0].signature, std::nullopt);
    EXPECT_EQ(rows[0].runs, std::nullopt);
    EXPECT_EQ(rows[0].notes, std::nullopt);
    // Each member stands alone: one that is left out is not known, the others are.
    EXPECT_EQ(rows[1].publisher, std::nullopt);
    EXPECT_EQ(rows[1].signature, u"Not verified: \u00e9");
    EXPECT_EQ(rows[1].runs, u"");
    EXPECT_EQ(rows[1].notes, u"n");

    std::vector<ExportRow> again;
    ASSERT_TRUE(ParseJson(FormatJson(rows), again, error)) << Narrow(error);
    EXPECT_EQ(again, rows);
}

TEST(JsonExportTest, RefusesTextThatIsNotJson) {
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "line 1: the text ends where a value should be"},
        {"{\"entries\": []} x", "line 1: text after the end of the value"},
        {"{\"entries\": [],}", "line 1: an object member without a quoted name"},
        {"{\"entries\": [1,]}", "line 1: not a JSON value"},
        {"{\"entries\"\n: [1 2]}", "line 2: an array item not followed by a comma or ]"},
        {"{\"entries\" []}", "line 1: an object member name not followed by :"},
        {"{\"a\": 1 \"b\": 2}", "line 1: an object member not followed by a comma or }"},
        {"{\"a\": \"open", "line 1: a string is not closed"},
        {"{\"a\": \"tab\tinside\"}", "line 1: a control character inside a string"},
        {"{\"a\": \"\\x41\"}", "line 1: an unknown escape in a string"},
        {"{\"a\": \"\\u12G4\"}", "line 1: a \\u escape without four hex digits"},
        {"{\"a\": \"\xC3\"}", "line 1: a string that is not UTF-8"},
        {"{\"a\": -}", "line 1: not a JSON value"},
        {"{\"a\": 1.}", "line 1: a number without digits after its point"},
        {"{\"a\": 1e+}", "line 1: a number without digits in its exponent"},
        {"{\"a\": tru}", "line 1: not a JSON value"},
        {std::string(65, '[') + std::string(65, ']'), "line 1: nested too deeply"},
    };
    for (const auto& c : cases) {
        std::vector<ExportRow> rows;
        std::u16string error;
        EXPECT_FALSE(ParseJson(c.text, rows, error)) << c.text;
        EXPECT_EQ(Narrow(error), c.reason) << c.text;
    }
    JsonValue value;
    std::u16string error;
    EXPECT_TRUE(JsonValue::Parse(std::string(64, '[') + std::string(64, ']'), value, error))
        << Narrow(error);
}

TEST(JsonExportTest, RefusesJsonThatIsNotAnExport) {
    const std::string good =
        "\"list\": \"Startup\", \"name\": \"n\", \"displayName\": \"n\", \"enabled\": true, "
        "\"description\": \"\", \"path\": \"\", \"commandLine\": \"\", \"location\": \"L\", "
        "\"sha1\": \"\"";
    const std::string known = ", \"fileExists\": null, \"windowsSwitch\": null";
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"[]", "no \"entries\" array: not a startdeck export"},
        {"{\"entries\": {}}", "no \"entries\" array: not a startdeck export"},
        {"{\"entries\": [{" + good + ", \"fileExists\": null, \"windowsSwitch\": null}, 3]}",
         "entry 2 is not an object"},
        {"{\"entries\": [{" + good + ", \"windowsSwitch\": null}]}",
         "entry 1: \"fileExists\" is missing or not valid"},
        {"{\"entries\": [{" + good + ", \"fileExists\": \"Yes\", \"windowsSwitch\": null}]}",
         "entry 1: \"fileExists\" is missing or not valid"},
        {"{\"entries\": [{" + good + ", \"fileExists\": true, \"windowsSwitch\": \"\"}]}",
         "entry 1: \"windowsSwitch\" is missing or not valid"},
        {"{\"entries\": [{" + good + ", \"fileExists\": true}]}",
         "entry 1: \"windowsSwitch\" is missing or not valid"},
        {"{\"entries\": [{\"list\": \"Driver\"" + good.substr(good.find(',')) +
             ", \"fileExists\": true, \"windowsSwitch\": null}]}",
         "entry 1: \"list\" is missing or not valid"},
        {"{\"entries\": [{\"name\": 7}]}", "entry 1: \"name\" is missing or not valid"},
        {"{\"entries\": [{" + good + known + ", \"publisher\": null}]}",
         "entry 1: \"publisher\" is missing or not valid"},
        {"{\"entries\": [{" + good + known + ", \"notes\": [\"a\"]}]}",
         "entry 1: \"notes\" is missing or not valid"},
        {"{\"entries\": [{" + good + known + ", \"signature\": \"Signed\"}]}",
         "entry 1: \"signature\" is missing or not valid"},
        {"{\"entries\": [{" + good + known + ", \"signature\": \"Not verified:\"}]}",
         "entry 1: \"signature\" is missing or not valid"},
        {"{\"entries\": [{" + good.substr(0, good.find("\"enabled\"")) +
             "\"enabled\": \"Yes\", \"description\": \"\", \"path\": \"\", \"commandLine\": "
             "\"\", \"location\": \"L\", \"sha1\": \"\", \"fileExists\": true, "
             "\"windowsSwitch\": null}]}",
         "entry 1: \"enabled\" is missing or not valid"},
    };
    for (const auto& c : cases) {
        std::vector<ExportRow> rows;
        std::u16string error;
        EXPECT_FALSE(ParseJson(c.text, rows, error)) << c.text;
        EXPECT_EQ(Narrow(error), c.reason) << c.text;
    }
}

}  // namespace
}  // namespace Security::Export
