#include "startdeck/export/csv_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startdeck/export/json_export.h"
#include "startdeck/export/test/sample_rows.h"
#include "startdeck/export/utf8.h"

namespace Security::Export {
namespace {

const std::string kOldHeader =
    "List,Name,Display name,Enabled,Description,Path,Command line,Location,File exists,SHA-1,"
    "Windows switch\r\n";
const std::string kHeader =
    "List,Name,Display name,Enabled,Description,Path,Command line,Location,File exists,SHA-1,"
    "Windows switch,Publisher,Signature,Runs,Notes\r\n";

std::string Narrow(const std::u16string& text) {
    return ToUtf8(text);
}

TEST(CsvExportTest, WritesABomAHeaderAndQuotesOnlyFieldsThatNeedIt) {
    ExportRow row;
    row.kind = Task;
    row.name = u"a, \"b\"";
    row.displayName = u"line\r\nbreak";
    row.enabled = true;
    row.description = u"\u00c5sa \U0001F680";
    row.path = u"C:\\x y\\t.exe";
    row.commandLine = u"\"C:\\x y\\t.exe\" ";
    row.location = u"lone\rreturn";
    row.fileExists = false;
    row.sha1 = u"";
    row.windowsSwitch = WindowsSwitchDisabled;
    row.publisher = u"Vexil, Ltd";
    row.signature = u"Not verified: no \"root\"";
    row.runs = u"C:\\x y\\t.dll";
    row.notes = u"";
    EXPECT_EQ(FormatCsv({row}),
              "\xEF\xBB\xBF" + kHeader +
                  "Task,\"a, \"\"b\"\"\",\"line\r\nbreak\",Yes,\xC3\x85sa \xF0\x9F\x9A\x80,"
                  "C:\\x y\\t.exe,\"\"\"C:\\x y\\t.exe\"\" \",\"lone\rreturn\",No,,Disabled,"
                  "\"Vexil, Ltd\",\"Not verified: no \"\"root\"\"\",C:\\x y\\t.dll,\r\n");

    row.fileExists.reset();
    row.windowsSwitch = WindowsSwitchNone;
    row.kind = Service;
    row.enabled = false;
    row.location = u"";
    EXPECT_EQ(FormatCsv({row}),
              "\xEF\xBB\xBF" + kHeader +
                  "Service,\"a, \"\"b\"\"\",\"line\r\nbreak\",No,\xC3\x85sa \xF0\x9F\x9A\x80,"
                  "C:\\x y\\t.exe,\"\"\"C:\\x y\\t.exe\"\" \",,,,,\"Vexil, Ltd\","
                  "\"Not verified: no \"\"root\"\"\",C:\\x y\\t.dll,\r\n");
}

TEST(CsvExportTest, EveryRowComesBackAsItWasWritten) {
    const std::vector<ExportRow> rows = Testing::SampleRows();
    std::vector<ExportRow> back;
    std::u16string error;
    ASSERT_TRUE(ParseCsv(FormatCsv(rows), back, error)) << Narrow(error);
    EXPECT_EQ(back, rows);

    ASSERT_TRUE(ParseCsv(FormatCsv({}), back, error)) << Narrow(error);
    EXPECT_TRUE(back.empty());
}

// A spreadsheet program runs a field that begins like a formula: such a field is written with
// one ' in front and read back without it; JSON keeps the text as it is.
TEST(CsvExportTest, AFieldThatBeginsLikeAFormulaIsMarkedAsTextAndReadBackWithoutTheMark) {
    const struct {
        std::u16string text;
        std::string field;  // as written
    } cases[] = {
        {u"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
        {u"+1", "'+1"},
        {u"-2", "'-2"},
        {u"@SUM(A1)", "'@SUM(A1)"},
        {u"\t=1", "'\t=1"},
        {u"\r=1", "\"'\r=1\""},
        {u"=1,\"2\"", "\"'=1,\"\"2\"\"\""},
        {u"'quoted'", "''quoted'"},
        {u"''", "'''"},
        {u"a=1", "a=1"},
        {u" =1", " =1"},
        {u"\n=1", "\"\n=1\""},
    };
    for (const auto& c : cases) {
        ExportRow row;
        row.kind = Startup;
        row.name = row.displayName = row.description = row.path = row.commandLine = row.location =
            row.sha1 = c.text;
        row.publisher = row.runs = row.notes = c.text;
        row.signature = u"Verified";
        const std::string f = c.field;
        const std::string csv = FormatCsv({row});
        EXPECT_EQ(csv, "\xEF\xBB\xBF" + kHeader + "Startup," + f + "," + f + ",No," + f + "," + f +
                           "," + f + "," + f + ",," + f + ",," + f + ",Verified," + f + "," + f +
                           "\r\n")
            << Narrow(c.text);
        std::vector<ExportRow> back;
        std::u16string error;
        ASSERT_TRUE(ParseCsv(csv, back, error)) << Narrow(error);
        EXPECT_EQ(back, std::vector<ExportRow>{row}) << Narrow(c.text);
        ASSERT_TRUE(ParseJson(FormatJson({row}), back, error)) << Narrow(error);
        EXPECT_EQ(back, std::vector<ExportRow>{row}) << Narrow(c.text);
    }
    ExportRow row;
    row.name = u"=cmd|' /C calc'!A0";
    EXPECT_NE(FormatJson({row}).find("\"name\": \"=cmd|' /C calc'!A0\""), std::string::npos);
}

// As the size users have: a machine's thousands of entries.
TEST(CsvExportTest, ThousandsOfRowsComeBack) {
    std::vector<ExportRow> rows;
    const std::vector<ExportRow> samples = Testing::SampleRows();
    for (int i = 0; i < 5000; ++i) {
        ExportRow row = samples[i % samples.size()];
        const std::string n = std::to_string(i);
        row.name += std::u16string(n.begin(), n.end());
        rows.push_back(row);
    }
    std::vector<ExportRow> back;
    std::u16string error;
    ASSERT_TRUE(ParseCsv(FormatCsv(rows), back, error)) << Narrow(error);
    EXPECT_EQ(back, rows);
}

// Written by hand or saved again by another program: no BOM, LF line ends, empty lines.
TEST(CsvExportTest, ReadsLfLinesWithoutABomAndPassesOverEmptyLines) {
    std::string text =
        kHeader + "\r\n" +
        "Startup,App,App,Yes,,C:\\a.exe,C:\\a.exe,HKEY_CURRENT_USER\\Run,Yes,ab,,V,Verified,,\n" +
        "\n\nService,\"x\ny\",X,No,,,,K,,,Allowed,,,,";
    std::vector<ExportRow> rows;
    std::u16string error;
    ASSERT_TRUE(ParseCsv(text, rows, error)) << Narrow(error);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, u"App");
    EXPECT_EQ(rows[0].fileExists, std::optional<bool>(true));
    EXPECT_EQ(rows[0].sha1, u"ab");
    EXPECT_EQ(rows[0].publisher, u"V");
    EXPECT_EQ(rows[0].signature, u"Verified");
    EXPECT_EQ(rows[1].name, u"x\ny");
    EXPECT_EQ(rows[1].kind, Service);
    EXPECT_EQ(rows[1].fileExists, std::nullopt);
    EXPECT_EQ(rows[1].windowsSwitch, WindowsSwitchAllowed);
    EXPECT_EQ(rows[1].signature, u"");  // known: the check never answered
}

// An export written before the signature columns: its rows do not know those fields, and
// written again they come back as they were read.
TEST(CsvExportTest, AnOlderExportReadsWithoutTheSignatureFields) {
    const std::string text =
        "\xEF\xBB\xBF" + kOldHeader +
        "Startup,App,App,Yes,,C:\\a.exe,C:\\a.exe,HKEY_CURRENT_USER\\Run,Yes,ab,Allowed\r\n"
        "Service,S,S,No,,,,K,,,\r\n";
    std::vector<ExportRow> rows;
    std::u16string error;
    ASSERT_TRUE(ParseCsv(text, rows, error)) << Narrow(error);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, u"App");
    EXPECT_EQ(rows[0].windowsSwitch, WindowsSwitchAllowed);
    for (const ExportRow& row : rows) {
        EXPECT_EQ(row.publisher, std::nullopt);
        EXPECT_EQ(row.signature, std::nullopt);
        EXPECT_EQ(row.runs, std::nullopt);
        EXPECT_EQ(row.notes, std::nullopt);
    }
    EXPECT_EQ(FormatCsv(rows), text);

    // Beside a row that knows them, a row that does not has them written empty.
    std::vector<ExportRow> mixed = rows;
    mixed[1].signature = u"Unsigned";
    ASSERT_TRUE(ParseCsv(FormatCsv(mixed), rows, error)) << Narrow(error);
    EXPECT_EQ(rows[0].signature, u"");
    EXPECT_EQ(rows[0].publisher, u"");
    EXPECT_EQ(rows[1].signature, u"Unsigned");
}

TEST(CsvExportTest, RefusesWhatIsNotAnExportNamingTheLine) {
    const std::string kBadSignature =
        "line 2: Signature is not Verified, Not verified, Unsigned, Not checked or empty";
    const std::string row = "Startup,a,a,Yes,,,,L,,,,,,,\r\n";
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "no header line: not a startdeck export"},
        {"\xEF\xBB\xBF", "no header line: not a startdeck export"},
        {"Name,Path\r\n", "line 1: the header is not that of a startdeck export"},
        {kHeader + row + "Startup,\"open,a,Yes,,,,L,,,,,,,\r\n",
         "line 3: a quoted field is not closed"},
        {kHeader + "Startup,\"a\"b,a,Yes,,,,L,,,,,,,\r\n",
         "line 2: text after the closing quote of a field"},
        {kHeader + "Startup,a\"b,a,Yes,,,,L,,,,,,,\r\n",
         "line 2: a quote inside a field that does not begin with one"},
        {kHeader + row + "\"two\nlines\",x\r\n", "line 3: 2 fields where an entry has 15"},
        {kHeader + "Startup,a,a,Yes,,,,L,,,,,,,,\r\n", "line 2: 16 fields where an entry has 15"},
        {kOldHeader + row, "line 2: 15 fields where an entry has 11"},
        {kHeader + "Startup,a,a,Yes,,,,L,,,\r\n", "line 2: 11 fields where an entry has 15"},
        {kOldHeader.substr(0, kOldHeader.size() - 2) + ",Publisher\r\n",
         "line 1: the header is not that of a startdeck export"},
        {kHeader.substr(0, kHeader.size() - 2) + ",More\r\n",
         "line 1: the header is not that of a startdeck export"},
        {kHeader + "Driver,a,a,Yes,,,,L,,,,,,,\r\n",
         "line 2: the list is not Startup, Task or Service"},
        {kHeader + "Startup,a,a,yes,,,,L,,,,,,,\r\n", "line 2: Enabled is not Yes or No"},
        {kHeader + "Startup,a,a,Yes,,,,L,Maybe,,,,,,\r\n",
         "line 2: File exists is not Yes, No or empty"},
        {kHeader + "Startup,a,a,Yes,,,,L,,,On,,,,\r\n",
         "line 2: Windows switch is not Allowed, Disabled or empty"},
        {kOldHeader + "Startup,a,a,Yes,,,,L,,,On\r\n",
         "line 2: Windows switch is not Allowed, Disabled or empty"},
        {kHeader + "Startup,a,a,Yes,,,,L,,,,,verified,,\r\n", kBadSignature},
        {kHeader + "Startup,a,a,Yes,,,,L,,,,,Not verified:x,,\r\n", kBadSignature},
        {kHeader + "Startup,a,a,Yes,,,,L,,,,,Unsigned: why,,\r\n", kBadSignature},
        {kHeader + "Startup,\xE9t\xE9,a,Yes,,,,L,,,,,,,\r\n", "line 2: the text is not UTF-8"},
    };
    for (const auto& c : cases) {
        std::vector<ExportRow> rows;
        std::u16string error;
        EXPECT_FALSE(ParseCsv(c.text, rows, error)) << c.text;
        EXPECT_EQ(Narrow(error), c.reason) << c.text;
    }
}

}  // namespace
}  // namespace Security::Export
