#include "startdeck/export/export_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startdeck/export/utf8.h"

namespace Security::Export {
namespace {

constexpr char16_t kRun[] =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char16_t kUserRun[] =
    u"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

ExportRow Row(std::int32_t kind, std::u16string location, std::u16string name,
              std::u16string commandLine = u"C:\\a.exe") {
    ExportRow row;
    row.kind = kind;
    row.location = std::move(location);
    row.name = std::move(name);
    row.displayName = row.name;
    row.enabled = true;
    row.commandLine = commandLine;
    row.path = u"C:\\a.exe";
    row.fileExists = true;
    row.sha1 = u"aaaa";
    row.publisher = u"Vexil Ltd";
    row.signature = u"Verified";
    row.runs = u"";
    row.notes = u"";
    return row;
}

std::vector<std::string> Lines(const std::vector<ExportRow>& before,
                               const std::vector<ExportRow>& after) {
    std::vector<std::string> lines;
    for (const ExportChange& change : DiffExports(before, after))
        lines.push_back(ToUtf8(DescribeChange(change)));
    return lines;
}

TEST(ExportDiffTest, TheSameEntriesInAnotherOrderAreNoChange) {
    const std::vector<ExportRow> rows = {Row(Startup, kRun, u"A"), Row(Task, u"\\T", u"\\T"),
                                         Row(Service, u"K\\s", u"s")};
    EXPECT_TRUE(DiffExports(rows, rows).empty());
    EXPECT_TRUE(DiffExports(rows, {rows[2], rows[0], rows[1]}).empty());
    EXPECT_TRUE(DiffExports({}, {}).empty());
}

// Each field that makes a change, alone; the texts people read change nothing.
TEST(ExportDiffTest, EachWatchedFieldIsAChangeAndOnlyThose) {
    const ExportRow base = Row(Startup, kRun, u"App");
    const struct {
        void (*edit)(ExportRow&);
        std::string what;  // empty: no change
    } cases[] = {
        {[](ExportRow& r) { r.enabled = false; }, "enabled Yes -> No"},
        {[](ExportRow& r) { r.commandLine = u"C:\\a.exe /x"; },
         "command line \"C:\\a.exe\" -> \"C:\\a.exe /x\""},
        {[](ExportRow& r) { r.path = u"C:\\b.exe"; }, "path \"C:\\a.exe\" -> \"C:\\b.exe\""},
        {[](ExportRow& r) { r.sha1 = u"bbbb"; }, "SHA-1 aaaa -> bbbb"},
        {[](ExportRow& r) { r.sha1.clear(); }, "SHA-1 aaaa -> (none)"},
        {[](ExportRow& r) { r.windowsSwitch = WindowsSwitchDisabled; },
         "Windows switch (none) -> Disabled"},
        {[](ExportRow& r) { r.runs = u"C:\\t.dll"; }, "runs (none) -> \"C:\\t.dll\""},
        {[](ExportRow& r) { r.publisher = u"Ormex"; }, "publisher \"Vexil Ltd\" -> \"Ormex\""},
        {[](ExportRow& r) { r.publisher = u""; }, "publisher \"Vexil Ltd\" -> (none)"},
        {[](ExportRow& r) { r.signature = u"Unsigned"; },
         "signature Verified -> Unsigned (no longer signed)"},
        {[](ExportRow& r) { r.notes = u"runs from a folder any user can write to"; }, ""},
        {[](ExportRow& r) { r.description = u"new words"; }, ""},
        {[](ExportRow& r) { r.displayName = u"Shown otherwise"; }, ""},
        {[](ExportRow& r) { r.fileExists = false; }, ""},
    };
    for (const auto& c : cases) {
        ExportRow after = base;
        c.edit(after);
        const auto lines = Lines({base}, {after});
        if (c.what.empty()) {
            EXPECT_TRUE(lines.empty()) << lines.front();
            continue;
        }
        const std::string subject = "changed Startup \"App\" at " + ToUtf8(kRun) + ": ";
        EXPECT_EQ(lines, std::vector<std::string>{subject + c.what});
    }

    ExportRow all = base;
    all.enabled = false;
    all.path = u"C:\\b.exe";
    all.windowsSwitch = WindowsSwitchAllowed;
    all.publisher = u"";
    all.signature = u"Unsigned";
    EXPECT_EQ(Lines({base}, {all}),
              std::vector<std::string>{"changed Startup \"App\" at " + ToUtf8(kRun) +
                                       ": enabled Yes -> No; path \"C:\\a.exe\" -> \"C:\\b.exe\"; "
                                       "Windows switch (none) -> Allowed; publisher \"Vexil Ltd\" "
                                       "-> (none); signature Verified -> Unsigned (no longer "
                                       "signed)"});
}

// The state counts, not the reason; a verified file that lost its signature is marked.
TEST(ExportDiffTest, SignatureChangesByStateAndMarksALostOne) {
    const struct {
        std::u16string before;
        std::u16string after;
        std::string what;  // empty: no change
    } cases[] = {
        {u"Verified", u"Unsigned", "signature Verified -> Unsigned (no longer signed)"},
        {u"Verified", u"Not verified: the file was changed\nsince",
         "signature Verified -> Not verified: the file was changed\\x0Asince (no longer "
         "verified)"},
        {u"Verified", u"Not verified", "signature Verified -> Not verified (no longer verified)"},
        {u"Verified", u"Not checked", "signature Verified -> Not checked"},
        {u"Verified", u"", "signature Verified -> (not answered)"},
        {u"", u"Verified", "signature (not answered) -> Verified"},
        {u"Unsigned", u"Verified", "signature Unsigned -> Verified"},
        {u"Not verified: no root", u"Unsigned", "signature Not verified: no root -> Unsigned"},
        {u"Not checked", u"Unsigned", "signature Not checked -> Unsigned"},
        {u"Not verified: no root", u"Not verified: expired", ""},
        {u"Not verified", u"Not verified: expired", ""},
        {u"Unsigned", u"Unsigned", ""},
    };
    for (const auto& c : cases) {
        ExportRow before = Row(Startup, kRun, u"App");
        ExportRow after = before;
        before.signature = c.before;
        after.signature = c.after;
        const auto lines = Lines({before}, {after});
        const std::string label = ToUtf8(c.before) + " -> " + ToUtf8(c.after);
        if (c.what.empty()) {
            EXPECT_TRUE(lines.empty()) << label;
            continue;
        }
        EXPECT_EQ(lines, std::vector<std::string>{"changed Startup \"App\" at " + ToUtf8(kRun) +
                                                  ": " + c.what})
            << label;
    }
}

// An export written before the signature fields knows nothing of them: against a newer one,
// only what both know is compared, in either direction.
TEST(ExportDiffTest, FieldsOnlyOneExportKnowsAreNoChange) {
    ExportRow old = Row(Startup, kRun, u"App");
    old.publisher.reset();
    old.signature.reset();
    old.runs.reset();
    old.notes.reset();
    ExportRow now = Row(Startup, kRun, u"App");
    now.signature = u"Unsigned";
    now.publisher = u"";
    now.runs = u"C:\\t.dll";
    EXPECT_TRUE(DiffExports({old}, {now}).empty());
    EXPECT_TRUE(DiffExports({now}, {old}).empty());

    now.enabled = false;
    const std::string subject = "changed Startup \"App\" at " + ToUtf8(kRun) + ": ";
    EXPECT_EQ(Lines({old}, {now}), std::vector<std::string>{subject + "enabled Yes -> No"});
    EXPECT_EQ(Lines({now}, {old}), std::vector<std::string>{subject + "enabled No -> Yes"});

    // A JSON entry may leave out one member and hold the others.
    ExportRow partial = Row(Startup, kRun, u"App");
    partial.publisher = std::nullopt;
    partial.signature = u"Unsigned";
    ExportRow signedBy = Row(Startup, kRun, u"App");
    signedBy.publisher = u"Ormex";
    EXPECT_EQ(
        Lines({signedBy}, {partial}),
        std::vector<std::string>{subject + "signature Verified -> Unsigned (no longer signed)"});
}

// An entry is its list, location and name together: the same name elsewhere is another entry.
TEST(ExportDiffTest, IdentityIsListLocationAndName) {
    const std::vector<ExportRow> before = {
        Row(Startup, kRun, u"Tool"),
        Row(Startup, kRun, u"Gone"),
        Row(Service, u"K\\Tool", u"Tool"),
    };
    const std::vector<ExportRow> after = {
        Row(Startup, kUserRun, u"Tool"),    // the other hive: added, and the first removed
        Row(Task, kRun, u"Gone"),           // another list at the same place
        Row(Service, u"K\\Tool", u"tool"),  // names compare unit by unit
        Row(Startup, kRun, u"New", u"\"C:\\new.exe\" /s"),
    };
    EXPECT_EQ(Lines(before, after),
              (std::vector<std::string>{
                  "added Startup \"Tool\" at " + ToUtf8(kUserRun) + ": C:\\a.exe",
                  "added Task \"Gone\" at " + ToUtf8(kRun) + ": C:\\a.exe",
                  "added Service \"tool\" at K\\Tool: C:\\a.exe",
                  "added Startup \"New\" at " + ToUtf8(kRun) + ": \"C:\\new.exe\" /s",
                  "removed Startup \"Tool\" at " + ToUtf8(kRun),
                  "removed Startup \"Gone\" at " + ToUtf8(kRun),
                  "removed Service \"Tool\" at K\\Tool",
              }));
}

TEST(ExportDiffTest, AddedThenRemovedThenChangedEachInFileOrder) {
    const std::vector<ExportRow> before = {Row(Startup, kRun, u"B"), Row(Startup, kRun, u"R1"),
                                           Row(Startup, kRun, u"A"), Row(Startup, kRun, u"R2")};
    ExportRow a = before[2], b = before[0];
    a.enabled = b.enabled = false;
    const std::vector<ExportRow> after = {Row(Startup, kRun, u"N1", u""), a, b,
                                          Row(Startup, kRun, u"N2", u"")};
    const std::string at = " at " + ToUtf8(kRun);
    EXPECT_EQ(Lines(before, after), (std::vector<std::string>{
                                        "added Startup \"N1\"" + at,
                                        "added Startup \"N2\"" + at,
                                        "removed Startup \"R1\"" + at,
                                        "removed Startup \"R2\"" + at,
                                        "changed Startup \"A\"" + at + ": enabled Yes -> No",
                                        "changed Startup \"B\"" + at + ": enabled Yes -> No",
                                    }));
}

// A file edited by hand may hold an entry twice: copies pair up in order.
TEST(ExportDiffTest, RepeatedEntriesPairInOrder) {
    ExportRow one = Row(Startup, kRun, u"Twice");
    ExportRow two = one;
    two.commandLine = u"C:\\two.exe";
    EXPECT_TRUE(DiffExports({one, two}, {one, two}).empty());
    EXPECT_EQ(Lines({one, two}, {one}),
              std::vector<std::string>{"removed Startup \"Twice\" at " + ToUtf8(kRun)});
    EXPECT_EQ(Lines({one}, {one, two}), std::vector<std::string>{"added Startup \"Twice\" at " +
                                                                 ToUtf8(kRun) + ": C:\\two.exe"});
}

// Line breaks, controls and direction marks from a file would split a change or make it read
// otherwise than it is stored.
TEST(ExportDiffTest, AChangeStaysOnOneLineInStoredOrder) {
    ExportRow before = Row(Startup, u"C:\\Start\x01up\u0085", u"two\r\nlines\there\u2028");
    ExportRow after = before;
    after.commandLine = u"new\nline \u202egnp.exe\u2066";
    const ExportRow added = Row(Task, u"\\T\u2029", u"\u200fT", u"C:\\t.exe\u061c\x7f");
    EXPECT_EQ(
        Lines({before}, {after, added}),
        (std::vector<std::string>{"added Task \"\\u200FT\" at \\T\\u2029: C:\\t.exe\\u061C\\x7F",
                                  "changed Startup \"two\\x0D\\x0Alines\\x09here\\u2028\" at "
                                  "C:\\Start\\x01up\\x85: command line \"C:\\a.exe\" -> "
                                  "\"new\\x0Aline \\u202Egnp.exe\\u2066\""}));
}

}  // namespace
}  // namespace Security::Export
