#include "startdeck/export/export_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "startdeck/export/utf8.h"

namespace Security::Export {
namespace {

// What the signature check left on an item, as the export carries it: the publisher plain, the
// state with its reason, the file a host program runs (only when there is a host) and the notes.
TEST(ExportRowsTest, CarriesWhatTheSignatureCheckFound) {
    const struct {
        std::int32_t signature;
        std::wstring publisher;
        std::wstring reason;
        std::wstring host;
        std::u16string signatureText;
        std::u16string runs;
    } cases[] = {
        {SignatureVerified, L"Vexil Ltd", L"", L"rundll32.exe", u"Verified", u"C:\\v\\tool.dll"},
        {SignatureNotVerified, L"=Vexil, \"Ltd\"", L"the chain ends at an untrusted root", L"",
         u"Not verified: the chain ends at an untrusted root", u""},
        {SignatureNotVerified, L"Vexil Ltd", L"", L"", u"Not verified", u""},
        {SignatureUnsigned, L"", L"", L"wscript.exe", u"Unsigned", u"C:\\v\\tool.dll"},
        {SignatureNotChecked, L"", L"access denied", L"", u"Not checked", u""},
        {SignaturePending, L"", L"", L"", u"", u""},
    };
    for (const auto& c : cases) {
        StartupItem item;
        item.name = L"Tool";
        item.path = L"C:\\Windows\\system32\\rundll32.exe";
        item.checkedFile = c.host.empty() ? item.path : L"C:\\v\\tool.dll";
        item.host = c.host;
        item.trust.signature = c.signature;
        item.trust.publisher = c.publisher;
        item.trust.reason = c.reason;
        item.trust.notes = L"runs from a folder any user can write to";
        const std::vector<ExportRow> rows = RowsOf({item}, nullptr);
        ASSERT_EQ(rows.size(), 1u);
        const std::string label = ToUtf8(c.signatureText);
        EXPECT_EQ(rows[0].publisher, std::u16string(c.publisher.begin(), c.publisher.end()))
            << label;
        EXPECT_EQ(rows[0].signature, c.signatureText) << label;
        EXPECT_EQ(rows[0].runs, c.runs) << label;
        EXPECT_EQ(rows[0].notes, u"runs from a folder any user can write to") << label;
    }
}

}  // namespace
}  // namespace Security::Export
