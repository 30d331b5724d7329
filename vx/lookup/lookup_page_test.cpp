/*
 * Pins down the portable half of the lookup page: the exact page text, its cut at the buffer size,
 * the hex form of a digest and the rule for accepting an endpoint. The functions under test depend
 * only on their arguments, so the tests share no state and can run in any order. The endpoint
 * table drives both IsPlainEndpoint and EndpointOrDefault, so the verdict and the value used are
 * checked together.
 */
#include "vx/lookup/lookup_page.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace VX::Lookup {
namespace {

// The units of an ASCII text as 8-bit characters (other units become '?').
std::string Ascii(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

TEST(LookupPage, TextIsTheFormInputAndScriptWithNothingBetween) {
    // Compares the whole text, so a line break or space added between the elements fails here.
    EXPECT_EQ(
        LookupPageText("https://hashes.example.org", "a9993e364706816aba3e25717850c26c9cd0d89d"),
        "<form name=\"search\" method=\"post\" action=\"https://hashes.example.org/search.html\">"
        "<input id=\"chain\" name=\"chain\" type=\"hidden\" "
        "value=\"a9993e364706816aba3e25717850c26c9cd0d89d\"/>"
        "<script language=\"JavaScript\" type=\"text/JavaScript\">search.submit()</script>"
        "</form>");
}

TEST(LookupPage, TextIsCutToThePageBuffer) {
    // At 5008 characters the endpoint alone outgrows the page, so the cut falls inside it.
    // IsPlainEndpoint would refuse this host, but LookupPageText does not check its arguments.
    const std::string endpoint = "https://" + std::string(5000, 'h');
    const std::string page = LookupPageText(endpoint, std::string(40, '0'));
    ASSERT_EQ(page.size(), kLookupPageBufferSize - 1);
    // The opening text takes 42 characters, which leaves 4095 - 42 = 4053 for the endpoint.
    EXPECT_EQ(page, ("<form name=\"search\" method=\"post\" action=\"" + endpoint).substr(0, 4095));
}

TEST(LookupPage, DefaultEndpointIsPlain) {
    // EndpointOrDefault returns the default without checking it, so this test is what holds it to
    // the same rule. Copying char by char into 16-bit units is right for ASCII text only.
    EXPECT_TRUE(IsPlainEndpoint(
        std::u16string(kDefaultLookupEndpoint.begin(), kDefaultLookupEndpoint.end())));
}

TEST(LookupPage, HexDigestIsLowercaseTwoDigitsPerByte) {
    struct Case {
        uint8_t digest[20];
        const char* hex;
    };
    // The empty braces give twenty zero bytes. In the last case, bytes such as 0x01 and 0x0F would
    // expose a dropped leading zero, and pairs such as 0x0F and 0xF0 swapped halves.
    const Case cases[] = {
        {{}, "0000000000000000000000000000000000000000"},
        {{0xA9, 0x99, 0x3E, 0x36, 0x47, 0x06, 0x81, 0x6A, 0xBA, 0x3E,
          0x25, 0x71, 0x78, 0x50, 0xC2, 0x6C, 0x9C, 0xD0, 0xD8, 0x9D},
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {{0x00, 0x01, 0x0F, 0x10, 0x7F, 0x80, 0xF0, 0xFE, 0xFF, 0x0A,
          0xA0, 0x09, 0x90, 0x5B, 0xB5, 0xC3, 0x3C, 0xDE, 0xED, 0x42},
         "00010f107f80f0feff0aa009905bb5c33cdeed42"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HexDigest(c.digest), c.hex);
    }
}

TEST(LookupPage, OnlyPlainSchemeHostAndPortAreTakenFromTheSetting) {
    struct Case {
        std::u16string setting;
        bool plain;
    };
    // Most refused settings are an accepted one with a single thing changed, so a failure points
    // at one rule. Limits are tested from both sides: labels of 63 and 64 letters, ports 65535 and
    // 65536. The setting with an embedded zero gives its length, 26 + 1 + 1 = 28, because a string
    // built from the bare literal would stop at the zero and be accepted.
    const Case cases[] = {
        {u"https://hashes.example.org", true},
        {u"http://hashes.example.org", true},
        {u"HTTPS://Hashes.Example.ORG", true},
        {u"https://hashes.example.org:8443", true},
        {u"http://127.0.0.1:65535", true},
        {u"https://localhost", true},
        {u"https://a-b.c-d.example", true},
        {u"", false},
        {u"https://", false},
        {u"hashes.example.org", false},
        {u"ftp://hashes.example.org", false},
        {u"javascript:alert(1)", false},
        {u"javascript://hashes.example.org", false},
        {u"file://hashes.example.org", false},
        {u"https:/hashes.example.org", false},
        {u" https://hashes.example.org", false},
        {u"https://hashes.example.org ", false},
        {u"https://hashes example.org", false},
        {u"https://hashes.example.org\"", false},
        {u"https://hashes.example.org\"><script>alert(1)</script>", false},
        {u"https://hashes.example.org'", false},
        {u"https://<hashes.example.org>", false},
        {u"https://hashes.example.org/", false},
        {u"https://hashes.example.org/path", false},
        {u"https://hashes.example.org?q=1", false},
        {u"https://hashes.example.org#top", false},
        {u"https://user@hashes.example.org", false},
        {u"https://user:pw@hashes.example.org", false},
        {u"https://hashes.example.org\\x", false},
        {u"https://hashes.example.org%22", false},
        {u"https://hashes.example.org\n", false},
        {u"https://hashes.example.org\t", false},
        {std::u16string(u"https://hashes.example.org\0x", 28), false},
        {u"https://h\u00e4shes.example.org", false},
        {u"https://hashes.example.org:", false},
        {u"https://hashes.example.org:0", false},
        {u"https://hashes.example.org:65536", false},
        {u"https://hashes.example.org:123456", false},
        {u"https://hashes.example.org:80:80", false},
        {u"https://hashes.example.org:8a", false},
        {u"https://[::1]", false},
        {u"https://.example.org", false},
        {u"https://hashes..example.org", false},
        {u"https://hashes.example.org.", false},
        {u"https://-hashes.example.org", false},
        {u"https://hashes-.example.org", false},
        {u"https://" + std::u16string(64, u'a') + u".org", false},
        {u"https://" + std::u16string(63, u'a') + u".org", true},
    };
    for (const Case& c : cases) {
        // Names the failing setting, since the expectations below print only true or false, or the
        // endpoints.
        SCOPED_TRACE(Ascii(c.setting));
        EXPECT_EQ(IsPlainEndpoint(c.setting), c.plain);
        EXPECT_EQ(EndpointOrDefault(c.setting),
                  c.plain ? Ascii(c.setting) : std::string(kDefaultLookupEndpoint));
    }
}

}  // namespace
}  // namespace VX::Lookup
