#include "startdeck/export/export_compare.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startdeck/export/csv_export.h"
#include "startdeck/export/json_export.h"
#include "startdeck/export/test/sample_rows.h"
#include "startdeck/export/utf8.h"

namespace Security::Export {
namespace {

TEST(ExportCompareTest, EachFileIsReadByItsNameAndNamedWhenItCannotBe) {
    const std::vector<ExportRow> rows = Testing::SampleRows();
    const std::string csv = FormatCsv(rows);
    const std::string json = FormatJson(rows);
    const struct {
        std::u16string file;
        std::string bytes;
        std::string why;  // empty: read
    } cases[] = {
        {u"C:\\a.csv", csv, ""},
        {u"C:\\a.JSON", json, ""},
        {u"C:\\a.csv", json, "\"C:\\a.csv\": line 1: the header is not that of a startdeck export"},
        {u"C:\\a.json", csv, "\"C:\\a.json\": line 1: not a JSON value"},
        {u"C:\\new\u2028\u202e\\a.csv", "",
         "\"C:\\new\\u2028\\u202E\\a.csv\": no header line: "
         "not a startdeck export"},
    };
    for (const auto& c : cases) {
        std::vector<ExportRow> read;
        std::u16string why;
        EXPECT_EQ(ReadExportFile(c.file, c.bytes, read, why), c.why.empty()) << ToUtf8(c.file);
        EXPECT_EQ(ToUtf8(why), c.why) << ToUtf8(c.file);
        if (c.why.empty()) {
            EXPECT_EQ(read, rows) << ToUtf8(c.file);
            EXPECT_TRUE(CompareLines(rows, read).empty());
        }
    }
}

// The same machine exported before the signature fields and after: what the older file does
// not know is no change, whichever file comes first.
TEST(ExportCompareTest, AnOlderExportAgainstANewerShowsNoSignatureChanges) {
    const std::vector<ExportRow> rows = Testing::SampleRows();
    std::vector<ExportRow> older = rows;
    for (ExportRow& row : older) {
        row.publisher.reset();
        row.signature.reset();
        row.runs.reset();
        row.notes.reset();
    }
    std::vector<ExportRow> before;
    std::vector<ExportRow> after;
    std::u16string why;
    ASSERT_TRUE(ReadExportFile(u"old.csv", FormatCsv(older), before, why)) << ToUtf8(why);
    ASSERT_TRUE(ReadExportFile(u"new.json", FormatJson(rows), after, why)) << ToUtf8(why);
    EXPECT_EQ(before, older);
    EXPECT_TRUE(CompareLines(before, after).empty());
    EXPECT_TRUE(CompareLines(after, before).empty());
}

}  // namespace
}  // namespace Security::Export
