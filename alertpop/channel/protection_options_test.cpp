/*
 * Runs CProtectionOptions against real registry keys under HKLM\Software\VexilTest, so the process
 * needs the right to create keys there. A test usually writes raw values through ScratchKey,
 * points an options object at the same key by its native path, calls Reload or ReadValue and
 * compares the result with expected words, paths and byte counts. Table-driven tests give each
 * case a numbered key, so values from one case cannot reach the next. The last two tests need no
 * key: they check the path limit and the shared instance.
 */
#include "alertpop/channel/protection_options.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vx/win/scoped_handle.h"

namespace VX::Channel {
namespace {

using namespace std::string_view_literals;
using Bytes = std::vector<uint8_t>;

constexpr LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005L);
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023L);
// Expected both for a missing value and for a missing key.
constexpr LONG kStatusObjectNameNotFound = static_cast<LONG>(0xC0000034L);

// Written out again rather than shared with the code under test, so that a renamed or reordered
// entry there makes a test fail. The spelling must match the registry value names exactly,
// "KeepSlient" included.
constexpr const wchar_t* kOptionNames[CProtectionOptions::kOptionCount] = {
    L"AntivirusProtection", L"SelfProtection",     L"RegProtection",    L"FileProtection",
    L"PrivacyProtection",   L"UpdateProtection",   L"StartWithWindows", L"ScanCompressedFiles",
    L"CloudyEngine",        L"HeurScanner",        L"BackupFiles",      L"KeepSlient",
    L"ActiveDefenceLevel",  L"DisposeVirusMethod",
};
constexpr uint32_t kDefaults[CProtectionOptions::kOptionCount] = {1, 1, 1, 1, 1, 1, 1,
                                                                  1, 1, 1, 1, 1, 3, 1};

Bytes Dword(uint32_t v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

Bytes Qword(uint64_t v) {
    Bytes b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}

// UTF-16 units as bytes, embedded zero characters included.
Bytes Units(std::wstring_view s) {
    Bytes b(s.size() * sizeof(wchar_t));
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

Bytes Plus(Bytes b, uint8_t oddByte) {
    b.push_back(oddByte);
    return b;
}

// A multi-string of one string of `chars` letters and the closing zeros.
Bytes LongMultiString(size_t chars) {
    // The result has (chars + 2) * 2 bytes. With 0x1000000 / 2 - 8 letters that is 0x1000000 - 12,
    // which the 12-byte header brings exactly to the accepted limit.
    std::wstring s(chars, L'a');
    s.append(2, L'\0');
    return Units(s);
}

// HKLM\Software\VexilTest\<name>, a key of the running test's own.
class ScratchKey {
public:
    // Must be built while a test is running, since the key is named after the current test. Loops
    // pass a suffix because all their cases share that one name.
    explicit ScratchKey(const std::string& suffix = "") {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->name()) + suffix;
        name_.assign(name.begin(), name.end());
    }

    // The same key that Create makes through HKEY_LOCAL_MACHINE, written as the native path that
    // ZwOpenKey takes.
    std::wstring NativePath() const {
        return L"\\Registry\\Machine\\Software\\VexilTest\\" + name_;
    }

    // Separate from the constructor so that a case can have a path whose key was not created.
    void Create() {
        LONG rc =
            ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\VexilTest\\" + name_).c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, key_.Receive(), nullptr);
        ASSERT_EQ(rc, ERROR_SUCCESS);
    }

    // `type` and `data` are stored as given, even when they do not fit each other; the cases for
    // unusable values depend on this.
    void Set(const wchar_t* value, DWORD type, const Bytes& data) {
        // RegSetValueExW stretches a string value by one character when the unit after the
        // data is zero; non-zero filler keeps unterminated data exactly as given.
        Bytes padded = data;
        padded.insert(padded.end(), 4, 0xAB);
        // The length passed leaves the filler out. For empty data the filler also means there is
        // still a buffer to point at.
        LONG rc = ::RegSetValueExW(key_.Get(), value, 0, type, padded.data(),
                                   static_cast<DWORD>(data.size()));
        ASSERT_EQ(rc, ERROR_SUCCESS) << "setting a value of " << data.size() << " bytes";
    }

    void Delete(const wchar_t* value) { ASSERT_EQ(::RegDeleteValueW(key_.Get(), value), 0); }

private:
    std::wstring name_;
    VX::Win::UniqueKey key_;
};

// Walks to the null entry instead of using ExclusionCount(), so a list without its terminator
// would show up here.
std::vector<std::wstring> ListedPaths(const CProtectionOptions& options) {
    std::vector<std::wstring> paths;
    if (const wchar_t* const* list = options.ExclusionList()) {
        for (; *list != nullptr; ++list) {
            paths.emplace_back(*list);
        }
    }
    return paths;
}

// Leaves ExclusionBytes() to the caller, because a value can have a length and still give no list,
// as a single zero character does with 2 bytes.
void ExpectNoList(const CProtectionOptions& options) {
    EXPECT_EQ(options.ExclusionCount(), 0u);
    EXPECT_EQ(options.ExclusionData(), nullptr);
    EXPECT_EQ(options.ExclusionList(), nullptr);
}

std::vector<uint32_t> Words(const CProtectionOptions& options) {
    return {options.Options(), options.Options() + CProtectionOptions::kOptionCount};
}

struct RegValue {
    const wchar_t* name;
    DWORD type;
    Bytes data;
};

// Each case lists only the words that should differ from the defaults. The list must stay empty
// throughout, since no case writes "Excluded".
TEST(ProtectionOptions, OptionWordsTakeUsableValuesAndDefaultsOtherwise) {
    struct Case {
        const char* what;
        bool createKey;
        std::vector<RegValue> values;
        std::vector<std::pair<int, uint32_t>> changed;  // word index, value
    };
    std::vector<RegValue> all;
    std::vector<std::pair<int, uint32_t>> allChanged;
    for (int i = 0; i < 14; ++i) {
        // Each word gets its own number, 100 to 113, so a value stored at the wrong index cannot
        // go unnoticed.
        all.push_back({kOptionNames[i], REG_DWORD, Dword(100 + i)});
        allChanged.emplace_back(i, 100 + i);
    }
    // The unusable values are chosen to pass all checks but one. Eight bytes plus the header fill
    // the 20-byte buffer exactly, so those reads succeed and the type or the length must reject
    // them; the REG_BINARY and REG_SZ data have the right 4 bytes and fail on type alone. Their
    // first bytes differ from the default 1, so a value taken by mistake would be seen.
    const Case cases[] = {
        {"missing key", false, {}, {}},
        {"empty key", true, {}, {}},
        {"every value set", true, all, allChanged},
        {"zero is a value", true, {{L"ActiveDefenceLevel", REG_DWORD, Dword(0)}}, {{12, 0}}},
        {"REG_QWORD", true, {{L"SelfProtection", REG_QWORD, Qword(7)}}, {}},
        {"REG_DWORD of 8 bytes", true, {{L"SelfProtection", REG_DWORD, Qword(7)}}, {}},
        {"REG_DWORD of 2 bytes", true, {{L"SelfProtection", REG_DWORD, Bytes{7, 0}}}, {}},
        {"REG_BINARY of 4 bytes", true, {{L"SelfProtection", REG_BINARY, Dword(7)}}, {}},
        {"REG_SZ", true, {{L"SelfProtection", REG_SZ, Units(L"7\0"sv)}}, {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchKey key("_" + std::to_string(index++));
        if (c.createKey) {
            key.Create();
        }
        for (const RegValue& v : c.values) {
            key.Set(v.name, v.type, v.data);
        }
        std::vector<uint32_t> expected(std::begin(kDefaults), std::end(kDefaults));
        for (auto [i, value] : c.changed) {
            expected[i] = value;
        }

        CProtectionOptions options;
        ASSERT_TRUE(options.SetKeyPath(key.NativePath().c_str()));
        // Setting the path alone reads nothing.
        EXPECT_FALSE(options.Loaded());
        options.Reload();
        EXPECT_TRUE(options.Loaded());
        EXPECT_EQ(Words(options), expected);
        ExpectNoList(options);
        EXPECT_EQ(options.ExclusionBytes(), 0u);
    }
}

// Steps the buffer length across both limits of a 34-byte record, 12 bytes of header and 22 of
// data. Below 12 not even the header fits and the status is "too small"; from 12 to 33 it is
// "overflow"; at 34 the read succeeds.
TEST(ProtectionOptions, ReadValueReportsTheLengthATooSmallBufferNeeds) {
    ScratchKey key;
    key.Create();
    const Bytes excluded = Units(L"C:\\a\0D:\\b\0\0"sv);  // 22 bytes
    key.Set(L"Excluded", REG_MULTI_SZ, excluded);
    key.Set(L"SelfProtection", REG_DWORD, Dword(5));

    struct Case {
        const wchar_t* value;
        bool keyExists;
        uint32_t bufferLength;
        bool ok;
        LONG status;
        uint32_t needed;  // kUntouched: left as it was
    };
    // A number that no case has as its needed length, so an unwanted write to `needed` is visible.
    constexpr uint32_t kUntouched = 0xDEADu;
    const Case cases[] = {
        {L"Excluded", true, 0, false, kStatusBufferTooSmall, 34},
        {L"Excluded", true, 11, false, kStatusBufferTooSmall, 34},
        {L"Excluded", true, 12, false, kStatusBufferOverflow, 34},
        {L"Excluded", true, 33, false, kStatusBufferOverflow, 34},
        {L"Excluded", true, 34, true, 0, kUntouched},
        {L"SelfProtection", true, 20, true, 0, kUntouched},
        {L"Missing", true, 64, false, kStatusObjectNameNotFound, kUntouched},
        {L"Excluded", false, 64, false, kStatusObjectNameNotFound, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.keyExists ? "" : "no key, ") << "value " << c.value
                                        << ", buffer " << c.bufferLength);
        CProtectionOptions options;
        // With the suffix the path names a key that is never created.
        const std::wstring path = key.NativePath() + (c.keyExists ? L"" : L"_none");
        ASSERT_TRUE(options.SetKeyPath(path.c_str()));
        alignas(8) uint8_t buffer[64] = {};
        uint32_t needed = kUntouched;
        // Starts at 1 so that the 0 expected on success must have been written by the call.
        LONG status = 1;
        // A null buffer with length 0 is how ReadExclusions asks for the length.
        EXPECT_EQ(options.ReadValue(c.value, c.bufferLength ? buffer : nullptr, c.bufferLength,
                                    &needed, &status),
                  c.ok);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(needed, c.needed);
        if (c.ok) {
            uint32_t header[3];
            std::memcpy(header, buffer, sizeof(header));
            // Tells the two readable values apart by their second letter: "Excluded" has an x
            // there, "SelfProtection" an e.
            const bool isList = c.value[1] == L'x';
            EXPECT_EQ(header[1], isList ? REG_MULTI_SZ : REG_DWORD);
            // The conditional yields a temporary, which the const reference keeps alive to the end
            // of the block.
            const Bytes& data = isList ? excluded : Dword(5);
            ASSERT_EQ(header[2], data.size());
            EXPECT_EQ(Bytes(buffer + 12, buffer + 12 + data.size()), data);
        }
    }
}

// `bytes` and `paths` are separate expectations because they can disagree: the length covers the
// whole stored value, while the list ends at the first empty string.
TEST(ProtectionOptions, ExcludedValueBecomesTheExclusionList) {
    struct Case {
        const char* what;
        DWORD type;
        Bytes data;
        uint32_t bytes;
        std::vector<std::wstring> paths;
    };
    // "C:\a", an empty string and "D:\b" make 12 characters, so 24 bytes are reported but only one
    // path. A leading empty string gives 14 bytes and no list. Where the type or the size is
    // refused, the byte count is 0 as well. One letter more than the largest accepted string adds
    // 2 bytes and crosses the limit.
    const Case cases[] = {
        {"two paths", REG_MULTI_SZ, Units(L"C:\\a\0D:\\b\0\0"sv), 22, {L"C:\\a", L"D:\\b"}},
        {"strings after an empty string",
         REG_MULTI_SZ,
         Units(L"C:\\a\0\0D:\\b\0\0"sv),
         24,
         {L"C:\\a"}},
        {"last string without zero",
         REG_MULTI_SZ,
         Units(L"C:\\a\0D:\\b"sv),
         18,
         {L"C:\\a", L"D:\\b"}},
        {"odd length", REG_MULTI_SZ, Plus(Units(L"C:\\a\0D:\\b"sv), 'x'), 19, {L"C:\\a", L"D:\\b"}},
        {"largest accepted",
         REG_MULTI_SZ,
         LongMultiString(0x1000000 / 2 - 8),
         0x1000000 - 12,
         {std::wstring(0x1000000 / 2 - 8, L'a')}},
        {"empty value", REG_MULTI_SZ, {}, 0, {}},
        {"one zero character", REG_MULTI_SZ, Units(L"\0"sv), 2, {}},
        {"leading empty string", REG_MULTI_SZ, Units(L"\0C:\\a\0\0"sv), 14, {}},
        {"REG_SZ", REG_SZ, Units(L"C:\\a\0"sv), 0, {}},
        {"just over the limit", REG_MULTI_SZ, LongMultiString(0x1000000 / 2 - 7), 0, {}},
        {"16 MiB and 2 bytes", REG_MULTI_SZ, LongMultiString(0x1000000 / 2 - 1), 0, {}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchKey key("_" + std::to_string(index++));
        key.Create();
        key.Set(L"Excluded", c.type, c.data);

        CProtectionOptions options;
        ASSERT_TRUE(options.SetKeyPath(key.NativePath().c_str()));
        options.Reload();
        EXPECT_EQ(options.ExclusionBytes(), c.bytes);
        // The option words are read in the same Reload and must not be affected by a list that is
        // refused.
        EXPECT_EQ(Words(options),
                  std::vector<uint32_t>(std::begin(kDefaults), std::end(kDefaults)));
        if (c.paths.empty()) {
            ExpectNoList(options);
            continue;
        }
        EXPECT_EQ(options.ExclusionCount(), c.paths.size());
        EXPECT_EQ(ListedPaths(options), c.paths);
        ASSERT_NE(options.ExclusionData(), nullptr);
        // The list points into the stored data itself; separate copies of the strings would fail
        // here.
        EXPECT_EQ(options.ExclusionData(), options.ExclusionList()[0]);
        // The data as stored (an odd trailing byte belongs to no string).
        const size_t whole = c.data.size() & ~size_t{1};
        // For the 19-byte value 18 bytes are compared: the last one was 'x' in the registry but
        // has been cleared in the block.
        EXPECT_EQ(std::memcmp(options.ExclusionData(), c.data.data(), whole), 0);
    }
}

// Covers a first list, a list replacing one read from the registry, and an empty one. Each path
// costs its characters plus a zero, and one more zero closes the data, so C:\a alone gives 12
// bytes.
TEST(ProtectionOptions, SetExclusionsReplacesTheListWithCopies) {
    struct Case {
        const char* what;
        std::optional<Bytes> registry;
        std::vector<std::wstring> paths;
        uint32_t bytes;
    };
    // No paths is not the same as no list: the 2 bytes are the closing zero character, so
    // ExclusionData() is not null even though the count is 0.
    const Case cases[] = {
        {"one path, no list before", std::nullopt, {L"C:\\a"}, 12},
        {"replacing a reloaded list",
         Units(L"C:\\a\0D:\\b\0\0"sv),
         {L"C:\\a", L"D:\\b", L"E:\\new\\file.exe"},
         54},
        {"no paths", Units(L"C:\\a\0\0"sv), {}, 2},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchKey key("_" + std::to_string(index++));
        key.Create();
        if (c.registry) {
            key.Set(L"Excluded", REG_MULTI_SZ, *c.registry);
        }
        CProtectionOptions options;
        ASSERT_TRUE(options.SetKeyPath(key.NativePath().c_str()));
        options.Reload();
        {
            std::vector<std::wstring> given = c.paths;  // gone before the list is read
            std::vector<const wchar_t*> pointers;
            for (const std::wstring& p : given) {
                pointers.push_back(p.c_str());
            }
            ASSERT_TRUE(
                options.SetExclusions(pointers.data(), static_cast<uint32_t>(given.size())));
        }
        EXPECT_EQ(options.ExclusionCount(), c.paths.size());
        EXPECT_EQ(options.ExclusionBytes(), c.bytes);
        EXPECT_EQ(ListedPaths(options), c.paths);
        // Builds the expected data by hand, so that the closing zeros are compared too and not
        // just the strings.
        std::wstring multi;
        for (const std::wstring& p : c.paths) {
            multi += p;
            multi += L'\0';
        }
        multi += L'\0';
        ASSERT_NE(options.ExclusionData(), nullptr);
        EXPECT_EQ(Bytes(static_cast<const uint8_t*>(options.ExclusionData()),
                        static_cast<const uint8_t*>(options.ExclusionData()) + c.bytes),
                  Units(multi));
    }
}

// Takes one object through several reloads to show that nothing carries over: neither a list set
// in memory nor a value since deleted from the key.
TEST(ProtectionOptions, ReloadReadsTheRegistryAfresh) {
    ScratchKey key;
    key.Create();
    // 0 differs from the default 1, so it proves that the word was read.
    key.Set(L"SelfProtection", REG_DWORD, Dword(0));
    key.Set(L"Excluded", REG_MULTI_SZ, Units(L"C:\\a\0D:\\b\0\0"sv));
    CProtectionOptions options;
    ASSERT_TRUE(options.SetKeyPath(key.NativePath().c_str()));
    options.Reload();
    EXPECT_EQ(options.Options()[1], 0u);

    const wchar_t* added[] = {L"C:\\a", L"D:\\b", L"E:\\c"};
    ASSERT_TRUE(options.SetExclusions(added, 3));
    // The third path was only in memory, so the reload brings back the two stored ones and their
    // 22 bytes.
    options.Reload();
    EXPECT_EQ(ListedPaths(options), (std::vector<std::wstring>{L"C:\\a", L"D:\\b"}));
    EXPECT_EQ(options.ExclusionBytes(), 22u);

    key.Delete(L"SelfProtection");
    key.Set(L"Excluded", REG_MULTI_SZ, Units(L"F:\\c\0\0"sv));
    options.Reload();
    // With the value deleted the word returns to its default 1 instead of keeping the 0 read
    // earlier.
    EXPECT_EQ(options.Options()[1], 1u);
    EXPECT_EQ(ListedPaths(options), (std::vector<std::wstring>{L"F:\\c"}));
    EXPECT_EQ(options.ExclusionBytes(), 12u);

    // With the key still there but the value gone, the earlier list must be dropped and the length
    // set back to 0.
    key.Delete(L"Excluded");
    options.Reload();
    ExpectNoList(options);
    EXPECT_EQ(options.ExclusionBytes(), 0u);
}

TEST(ProtectionOptions, KeyPathHoldsAtMost150Characters) {
    CProtectionOptions options;
    EXPECT_STREQ(options.KeyPath(),
                 L"\\Registry\\Machine\\Software\\VexilSecurity\\VexilAntivirus\\Options");
    const std::wstring longest(150, L'k');
    EXPECT_TRUE(options.SetKeyPath(longest.c_str()));
    EXPECT_FALSE(options.SetKeyPath((longest + L"k").c_str()));
    // The refused 151-character path must leave the accepted one unchanged. Comparing with a
    // std::wstring compares the text, not the pointers.
    EXPECT_EQ(options.KeyPath(), longest);
}

// Holds only while nothing else in the process has reloaded or changed the shared instance, so
// other tests should use objects of their own.
TEST(ProtectionOptions, ProcessInstanceStartsUnloaded) {
    CProtectionOptions& options = ProcessProtectionOptions();
    EXPECT_EQ(&options, &ProcessProtectionOptions());
    EXPECT_FALSE(options.Loaded());
    EXPECT_STREQ(options.KeyPath(), CProtectionOptions::kDefaultKeyPath);
    ExpectNoList(options);
}

}  // namespace
}  // namespace VX::Channel
