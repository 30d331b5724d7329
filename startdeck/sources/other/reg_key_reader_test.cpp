// One key read once: its string values in order whatever their length or termination, values
// of other types passed over, and values that change while they are listed.
#include "startdeck/sources/other/reg_key_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "startdeck/sources/other/test/seed_registry.h"

namespace {

using namespace Security::Testing;

// Gives each test a registry key of its own under HKEY_CURRENT_USER, with helpers that store
// values in the exact type and byte size a case needs. The ASSERT checks in the helpers return
// only from the helper, so a failed write is reported while the test body runs on.
class RegKeyReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Static because gtest builds a new fixture object for each test; the number has to
        // outlive it to give the next test another key. The delete that follows clears what an
        // aborted run may have left under the same number.
        static int serial = 0;
        key_ = L"Software\\VxRegKeyReaderTest\\" + std::to_wstring(++serial);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    }
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }

    void Set(const std::wstring& name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(SetRegBytes(HKEY_CURRENT_USER, key_, KEY_WOW64_64KEY, name, type, data, size),
                  ERROR_SUCCESS);
    }
    void SetText(const std::wstring& name, const std::wstring& text, DWORD type = REG_SZ) {
        ASSERT_EQ(SetRegText(HKEY_CURRENT_USER, key_, KEY_WOW64_64KEY, name, text, type),
                  ERROR_SUCCESS);
    }
    // Text stored without its terminator, a guard unit after it in the caller's memory.
    void SetUnterminated(const std::wstring& name, const std::wstring& text) {
        // RegSetValueExW may add a terminator by itself when a NUL follows the counted bytes; the
        // X prevents that. For `C:\f.exe` the size is 8 units, 16 bytes, so neither the X nor the
        // NUL after it is stored.
        const std::wstring guarded = text + L"X";
        Set(name, REG_SZ, guarded.c_str(), static_cast<DWORD>(text.size() * sizeof(wchar_t)));
    }
    void Open(CRegKeyReader& reader) {
        ASSERT_EQ(reader.Open(HKEY_CURRENT_USER, key_.c_str(), KEY_WOW64_64KEY), ERROR_SUCCESS);
    }
    std::vector<std::pair<std::wstring, std::wstring>> Listed(CRegKeyReader& reader) {
        std::vector<std::pair<std::wstring, std::wstring>> listed;
        reader.ForEachText([&](const std::wstring& name, const std::wstring& text) {
            listed.emplace_back(name, text);
        });
        return listed;
    }

    std::wstring key_;
};

// The values are created in alphabetical order of their names, so the expected list is the same
// whether the key enumerates by name or by creation. Types to be passed over stand between the
// strings, which shows that they don't end the listing.
TEST_F(RegKeyReaderTest, ListsTheNonEmptyStringsInOrderWhateverTheirSize) {
    const std::wstring longName(300, L'n');
    // 3 + 5000 + 4 = 5007 characters. This value and its 300-character name set the size of both
    // buffers for the whole listing.
    const std::wstring longText = L"C:\\" + std::wstring(5000, L'x') + L".exe";
    const DWORD one = 1;
    SetText(L"", L"C:\\default.exe");
    SetText(L"a-plain", L"C:\\a.exe /x");
    Set(L"b-dword", REG_DWORD, &one, sizeof one);
    SetText(L"c-expand", L"%ProgramFiles%\\c.exe", REG_EXPAND_SZ);
    SetText(L"d-empty", L"");
    // Holds a single non-empty string, so it would look like a plain text if Next went by the
    // number of texts alone.
    const wchar_t multi[] = L"C:\\m.exe\0\0";
    Set(L"e-multi", REG_MULTI_SZ, multi, sizeof multi);
    SetUnterminated(L"f-unterminated", L"C:\\f.exe");
    // The explicit count of 13 takes in the 8 characters of the path, the NUL and `tail`; without
    // it the string would end at the NUL before it was ever stored. The reader gives back just the
    // first 8.
    SetText(L"g-nul-inside", std::wstring(L"C:\\g.exe\0tail", 13));
    SetText(longName, longText);
    Set(L"o-binary", REG_BINARY, "\x01\x02", 2);
    SetText(L"p-after", L"C:\\p.exe");

    CRegKeyReader reader;
    Open(reader);
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"", L"C:\\default.exe"},
        {L"a-plain", L"C:\\a.exe /x"},
        {L"c-expand", L"%ProgramFiles%\\c.exe"},
        {L"f-unterminated", L"C:\\f.exe"},
        {L"g-nul-inside", L"C:\\g.exe"},
        {longName, longText},
        {L"p-after", L"C:\\p.exe"},
    };
    EXPECT_EQ(Listed(reader), expected);
}

TEST_F(RegKeyReaderTest, ReadsOneValueByTypeAndSize) {
    // With its terminator this takes 6002 bytes, more than the 520 Query tries first, so it is
    // read in a second round.
    const std::wstring longText(3000, L'y');
    const DWORD one = 1;
    SetText(L"plain", L"C:\\a.exe");
    SetText(L"expand", L"%windir%\\b.exe", REG_EXPAND_SZ);
    SetText(L"long", longText);
    // 260 units are exactly 520 bytes: the data fills the first read to its end with no
    // terminator, and only the guard bytes after it stop the text.
    SetUnterminated(L"unterminated", std::wstring(260, L'u'));
    // 15 units with the literal's own NUL. The walk finds `first` at 0, an empty string at 6,
    // `second` at 7 and another empty one at 14, so the gap in the middle doesn't end it.
    const wchar_t multi[] = L"first\0\0second\0";
    Set(L"multi", REG_MULTI_SZ, multi, sizeof multi);
    Set(L"dword", REG_DWORD, &one, sizeof one);
    SetText(L"empty", L"");

    CRegKeyReader reader;
    Open(reader);
    const struct {
        const wchar_t* name;
        std::wstring text;
        std::vector<std::wstring> texts;
    } cases[] = {
        {L"plain", L"C:\\a.exe", {L"C:\\a.exe"}},
        {L"expand", L"%windir%\\b.exe", {L"%windir%\\b.exe"}},
        {L"long", longText, {longText}},
        {L"unterminated", std::wstring(260, L'u'), {std::wstring(260, L'u')}},
        // A multi-string is no single text; its empty strings are left out.
        {L"multi", L"", {L"first", L"second"}},
        {L"dword", L"", {}},
        {L"empty", L"", {}},
        {L"missing", L"", {}},
    };
    // Both reads run on the same open reader for each case. A number, an empty string and a
    // missing value give the same empty results, so callers can't tell them apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + wcslen(c.name)));
        EXPECT_EQ(reader.ReadText(c.name), c.text);
        EXPECT_EQ(reader.ReadTexts(c.name), c.texts);
    }
}

// The buffers are sized when the listing starts; a value another program makes longer meanwhile
// is read whole all the same.
TEST_F(RegKeyReaderTest, AValueThatGrowsDuringTheListingIsReadWhole) {
    // Both values are 9 units with terminator, so the buffers start with room for 18 bytes of
    // data.
    SetText(L"a", L"C:\\a.exe");
    SetText(L"b", L"C:\\b.exe");
    const std::wstring grown = L"C:\\" + std::wstring(4000, L'g') + L".exe";
    CRegKeyReader reader;
    Open(reader);
    std::vector<std::pair<std::wstring, std::wstring>> listed;
    reader.ForEachText([&](const std::wstring& name, const std::wstring& text) {
        // True only during the visit of `a`, when the buffers are already sized and `b` is still
        // unread. `b` then takes 8016 bytes, so its read fails with ERROR_MORE_DATA and Next sizes
        // the buffers again before it retries the same index.
        if (listed.empty()) {
            SetText(L"b", grown);
        }
        listed.emplace_back(name, text);
    });
    EXPECT_EQ(listed, (std::vector<std::pair<std::wstring, std::wstring>>{{L"a", L"C:\\a.exe"},
                                                                          {L"b", grown}}));
}

TEST_F(RegKeyReaderTest, NamesTheSubKeysAndFailsOnAMissingKey) {
    // In alphabetical order, as the check below expects them back. Creating the first one also
    // creates the test's key above it, which Open needs.
    for (const wchar_t* sub : {L"0001", L"Depend", L"notepad.exe"}) {
        VX::Win::UniqueKey created;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, (key_ + L"\\" + sub).c_str(), 0, nullptr, 0,
                                    KEY_WRITE, nullptr, created.Receive(), nullptr),
                  ERROR_SUCCESS);
    }
    CRegKeyReader reader;
    Open(reader);
    EXPECT_EQ(reader.SubKeyNames(),
              (std::vector<std::wstring>{L"0001", L"Depend", L"notepad.exe"}));
    // The key has subkeys but no values, so the listing ends at index 0 without a visit.
    EXPECT_TRUE(Listed(reader).empty());

    // Open reports a missing key through its result and doesn't create it.
    CRegKeyReader missing;
    EXPECT_EQ(missing.Open(HKEY_CURRENT_USER, (key_ + L"\\none").c_str(), KEY_WOW64_64KEY),
              ERROR_FILE_NOT_FOUND);
}

}  // namespace
