/*
 * Runs HashFile, ReadLookupEndpoint and WriteLookupPage against real files, a named pipe and the
 * registry. The fixture replaces the shell's open function with CaptureOpen, which records
 * requests in g_opens, so no browser starts. Page tests write the page, read the file back and
 * compare it with LookupPageText plus a terminating zero. The tests share g_opens, the page file
 * in the temporary folder and one HKLM key, so they must not run side by side. Each of them
 * deletes the whole HKLM\Software\VexilSecurity tree, including settings that were there before.
 */
#include "vx/lookup/lookup_page_win.h"

#include <winioctl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vx/lookup/lookup_page.h"
#include "sparse_file.h"  // generated at build time
#include "vx/win/scoped_handle.h"
#include "vx/win/shell_open.h"

namespace VX::Lookup {
namespace {

using VX::Win::UniqueHandle;
using VX::Win::UniqueKey;

constexpr char kAbcSha1[] = "a9993e364706816aba3e25717850c26c9cd0d89d";
constexpr char kEmptySha1[] = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
// What HashFile's twenty zero bytes look like in hex when the file cannot be opened.
const std::string kZeroDigits(40, '0');

// A path for messages (non-ASCII units become '?').
std::string Ascii(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// GetTempPathW ends the path with a backslash, so callers append file names directly.
std::wstring TempDir() {
    wchar_t buffer[MAX_PATH] = {};
    DWORD n = ::GetTempPathW(MAX_PATH, buffer);
    return std::wstring(buffer, n);
}

std::wstring PagePath() {
    // Must name the same file as kPageFileName in lookup_page_win.cpp, which is not visible here.
    return TempDir() + L"VXL_Report.htm";
}

void PutFile(const std::wstring& path, const std::string& content) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
    // on.
    ASSERT_TRUE(file) << "creating a fixture file: " << ::GetLastError();
    DWORD done = 0;
    ASSERT_TRUE(::WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &done,
                            nullptr));
}

std::string FileContent(const std::wstring& path) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    while (file && ::ReadFile(file.Get(), buffer, sizeof(buffer), &got, nullptr) && got != 0) {
        content.append(buffer, got);
    }
    return content;
}

std::string HashOf(const std::wstring& path) {
    uint8_t digest[20];
    // Filled with 0xEE so that the zeros expected for an unopened file must come from HashFile; an
    // untouched array would read "eeee...".
    std::memset(digest, 0xEE, sizeof(digest));
    HashFile(path.c_str(), digest);
    return HexDigest(digest);
}

// The shell's open requests, captured instead of starting a browser.
struct OpenCall {
    std::wstring verb;
    std::wstring file;
    // For these two pointers only their presence is kept; the page is expected to be opened
    // without either.
    bool parameters;
    bool directory;
    INT show;
};
// Global because CaptureOpen is a plain callback with no context argument through which to reach
// the fixture.
std::vector<OpenCall> g_opens;

HINSTANCE WINAPI CaptureOpen(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                             LPCWSTR directory, INT show) {
    // The strings are copied, as the caller's pointers need not outlive the call; a null string is
    // recorded as empty.
    g_opens.push_back(
        {verb ? verb : L"", file ? file : L"", parameters != nullptr, directory != nullptr, show});
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));  // above 32: success
}

class LookupPageWin : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts each test with no recorded opens, no setting and no earlier page. The results of
        // the deletions are ignored because there may be nothing to delete.
        g_opens.clear();
        before_ = VX::Win::SetShellOpenForTest(&CaptureOpen);
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\VexilSecurity");
        ::DeleteFileW(PagePath().c_str());
    }
    void TearDown() override {
        // Puts back the function that SetUp replaced. The page file stays behind until the next
        // SetUp deletes it.
        VX::Win::SetShellOpenForTest(before_);
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\VexilSecurity");
    }

    static std::string ExpectedPage(const std::string& endpoint, const std::string& hex) {
        // WriteLookupPage stores the terminating zero too. It is added as a character, because
        // appending the literal "\0" would add nothing.
        return LookupPageText(endpoint, hex) + '\0';
    }

    void ExpectOneOpenOfThePage() {
        // ASSERT, not EXPECT: it returns before g_opens[0] is read from an empty vector.
        ASSERT_EQ(g_opens.size(), 1u);
        EXPECT_EQ(g_opens[0].verb, L"open");
        // The shell gets the ordinary path, without the "\\?\" prefix that WriteLookupPage uses
        // when it creates the file.
        EXPECT_EQ(g_opens[0].file, PagePath());
        EXPECT_FALSE(g_opens[0].parameters);
        EXPECT_FALSE(g_opens[0].directory);
        EXPECT_EQ(g_opens[0].show, SW_SHOWNORMAL);
    }

private:
    VX::Win::ShellOpenFunction before_ = nullptr;
};

// ---- HashFile

TEST_F(LookupPageWin, HashFileDigestsAndTheLongPathRule) {
    const std::wstring dir = TempDir();
    // Lets the relative name "ab" below reach the file in the temporary folder. The setting holds
    // for the whole process and is not put back.
    ASSERT_TRUE(::SetCurrentDirectoryW(dir.c_str()));
    PutFile(dir + L"abc.txt", "abc");
    PutFile(dir + L"empty.txt", "");
    // Same content under names of two and three characters, one on each side of the length at
    // which HashFile starts to add the prefix.
    PutFile(dir + L"ab", "abc");
    PutFile(dir + L"abc", "abc");

    // A share: Wine serves \\server\share from dosdevices\unc\server\share of the prefix.
    wchar_t prefix[MAX_PATH] = {};
    // Needs WINEPREFIX in the environment; without it the test fails here.
    ASSERT_GT(::GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH), 0u);
    std::wstring unc = std::wstring(L"Z:") + prefix + L"/dosdevices/unc";
    for (wchar_t& c : unc) {
        c = c == L'/' ? L'\\' : c;
    }
    // CreateDirectoryW makes one level at a time, so the empty first part creates "unc" itself,
    // then the server and the share follow. Results are ignored since the folders may remain from
    // an earlier run.
    for (const wchar_t* part : {L"", L"\\vxserver", L"\\share"}) {
        unc += part;
        ::CreateDirectoryW(unc.c_str(), nullptr);
    }
    PutFile(unc + L"\\x.exe", "abc");

    struct Case {
        std::wstring path;
        std::string sha1;
    };
    // An empty file and a missing one must differ: the first gives the digest of no bytes, the
    // second zeros. A folder counts as unopenable, because CreateFileW opens one only with
    // FILE_FLAG_BACKUP_SEMANTICS.
    const Case cases[] = {
        {dir + L"abc.txt", kAbcSha1},
        {dir + L"empty.txt", kEmptySha1},
        {dir + L"missing.txt", kZeroDigits},
        {dir, kZeroDigits},                         // a folder
        {L"\\\\?\\" + dir + L"abc.txt", kAbcSha1},  // already in long-path form
        {L"\\??\\" + dir + L"abc.txt", kAbcSha1},   // third character '?': unprefixed
        {L"\\\\vxserver\\share\\x.exe", kAbcSha1},  // second character a backslash: unprefixed
        {L"ab", kAbcSha1},                          // under three characters: unprefixed, relative
        {L"abc", kZeroDigits},                      // prefixed, and "\\?\abc" names no file
        {L"", kZeroDigits},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ascii(c.path));
        EXPECT_EQ(HashOf(c.path), c.sha1);
    }
}

TEST_F(LookupPageWin, HashFileReadsFilesOthersHoldOpenForWritingAndDeleting) {
    const std::wstring path = TempDir() + L"held.bin";
    PutFile(path, "abc");
    // Windows checks sharing both ways. The holder has write and delete access, so HashFile must
    // share both; the holder shares only reading, so HashFile must ask for nothing more.
    UniqueHandle holder(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    // The holder's file position does not matter: ours starts at 0.
    ::SetFilePointer(holder.Get(), 2, nullptr, FILE_BEGIN);
    EXPECT_EQ(HashOf(path), kAbcSha1);
}

TEST_F(LookupPageWin, HashFileKeepsTheBytesBeforeAFailedRead) {
    // A pipe whose writer goes away: the read after "abc" fails with ERROR_BROKEN_PIPE.
    const std::wstring name = L"\\\\.\\pipe\\VxLookupHashPipe";
    // An outbound pipe lets the client read only, which suits HashFile's GENERIC_READ. The second
    // character of the name is a backslash, so it is opened without a prefix.
    UniqueHandle server(::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
    ASSERT_TRUE(server);
    // Needs its own thread: ConnectNamedPipe waits for HashFile to open the pipe, and each
    // FlushFileBuffers waits until the bytes have been read. Flushing between "ab" and "c" makes
    // them arrive in separate reads, and the last flush keeps DisconnectNamedPipe from discarding
    // unread data.
    std::thread writer([&] {
        ::ConnectNamedPipe(server.Get(), nullptr);
        DWORD done = 0;
        ::WriteFile(server.Get(), "ab", 2, &done, nullptr);
        ::FlushFileBuffers(server.Get());
        ::WriteFile(server.Get(), "c", 1, &done, nullptr);
        ::FlushFileBuffers(server.Get());
        ::DisconnectNamedPipe(server.Get());
    });
    const std::string digits = HashOf(name);
    // Releases the writer should HashFile not have connected.
    UniqueHandle late(
        ::CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    // The thread uses `server` by reference and must end before that handle closes; destroying a
    // std::thread that was not joined would also terminate the program.
    writer.join();
    EXPECT_EQ(digits, kAbcSha1);
}

TEST_F(LookupPageWin, HashFileHashesASparseFileOverFourGiBCompletely) {
    const std::wstring path = TempDir() + L"sparse.bin";
    {
        // Opened without sharing, so the enclosing block has to close this handle before HashOf
        // runs; otherwise HashFile could not open the file and would give zeros.
        UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
        DWORD done = 0;
        // Best effort: the holes stay unallocated on the host either way.
        ::DeviceIoControl(file.Get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &done, nullptr);
        LARGE_INTEGER at;
        // The size is set first and the marks are then written in place; the gaps between them
        // read as zeros.
        at.QuadPart = static_cast<LONGLONG>(SparseFile::kSize);
        ASSERT_TRUE(::SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::SetEndOfFile(file.Get()));
        for (const SparseFile::Mark& mark : SparseFile::kMarks) {
            at.QuadPart = static_cast<LONGLONG>(mark.offset);
            ASSERT_TRUE(::SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN));
            // The text goes in without its terminating zero.
            const DWORD length = static_cast<DWORD>(std::strlen(mark.text));
            ASSERT_TRUE(::WriteFile(file.Get(), mark.text, length, &done, nullptr));
        }
        LARGE_INTEGER size;
        ASSERT_TRUE(::GetFileSizeEx(file.Get(), &size));
        // Also shows that no mark was written past the intended end, which would have made the
        // file longer.
        ASSERT_EQ(static_cast<uint64_t>(size.QuadPart), SparseFile::kSize);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HashOf(path), SparseFile::kSha1);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // The time is only reported; no limit is enforced, so a slow machine does not fail the test.
    std::printf("hashed %llu bytes in %.1f s\n", static_cast<unsigned long long>(SparseFile::kSize),
                took.count());
    ::DeleteFileW(path.c_str());
}

// ---- WriteLookupPage

TEST_F(LookupPageWin, WritePageReplacesTheFileAndOpensItEachTime) {
    // If the file were overwritten without being truncated, the tail of x's would remain after the
    // page's zero.
    PutFile(PagePath(), std::string(10000, 'x'));  // longer than any page

    EXPECT_TRUE(WriteLookupPage(kAbcSha1));
    // SetUp removed the setting, so the default endpoint is expected.
    EXPECT_EQ(FileContent(PagePath()), ExpectedPage(std::string(kDefaultLookupEndpoint), kAbcSha1));
    ExpectOneOpenOfThePage();

    EXPECT_TRUE(WriteLookupPage(kEmptySha1));
    EXPECT_EQ(FileContent(PagePath()),
              ExpectedPage(std::string(kDefaultLookupEndpoint), kEmptySha1));
    // The first request is still in the list, hence two; the new one is at index 1.
    ASSERT_EQ(g_opens.size(), 2u);
    EXPECT_EQ(g_opens[1].file, PagePath());
}

TEST_F(LookupPageWin, WritePageThatCannotBeWrittenIsOpenedAllTheSame) {
    PutFile(PagePath(), "earlier page");
    // Opened without sharing: the file exists, but WriteLookupPage cannot replace it while this
    // handle is open.
    UniqueHandle holder(
        ::CreateFileW(PagePath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    EXPECT_FALSE(WriteLookupPage(kAbcSha1));
    ExpectOneOpenOfThePage();
    // Must come before FileContent, whose own open would fail too and give an empty string.
    holder.Reset();
    EXPECT_EQ(FileContent(PagePath()), "earlier page");
}

// Sets the endpoint value with exactly `bytes` of `data`. RegSetValueExW stretches a string
// by one character when the unit after the data is zero; non-zero filler keeps it as given.
void SetEndpointValue(DWORD type, const std::wstring& data) {
    UniqueKey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\VexilSecurity\\VexilAntivirus", 0,
                                nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr),
              ERROR_SUCCESS);
    std::wstring padded = data + L"\xABAB\xABAB";
    // The size covers `data` alone, so the filler is not stored. A zero at the end of `data` is
    // stored, as size() counts it: 27 units make 54 bytes.
    ASSERT_EQ(::RegSetValueExW(key.Get(), L"LookupEndpoint", 0, type,
                               reinterpret_cast<const BYTE*>(padded.data()),
                               static_cast<DWORD>(data.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

TEST_F(LookupPageWin, EndpointComesFromTheSettingOnlyWhenPlain) {
    const std::string fallback(kDefaultLookupEndpoint);
    struct Case {
        const char* what;
        DWORD type;
        std::wstring data;  // nothing stored when type is REG_NONE
        // What ReadLookupEndpoint returns, before any check of its form.
        std::wstring read;
        // The endpoint expected in the written page, after EndpointOrDefault.
        std::string used;
    };
    // Reading and judging are separate steps: a REG_SZ with markup or a path is returned as
    // stored, and only the page falls back to the default. With another type even a plain address
    // reads as empty. Lengths are given where a text holds a zero, since the bare literal would
    // end there.
    const Case cases[] = {
        {"absent", REG_NONE, L"", L"", fallback},
        {"plain https", REG_SZ, std::wstring(L"https://hashes.example.org\0", 27),
         L"https://hashes.example.org", "https://hashes.example.org"},
        {"plain http with port", REG_SZ, std::wstring(L"http://127.0.0.1:8080\0", 22),
         L"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"unterminated", REG_SZ, L"https://hashes.example.org", L"https://hashes.example.org",
         "https://hashes.example.org"},
        {"text after a terminator", REG_SZ, std::wstring(L"https://a.example\0\"><b>", 24),
         L"https://a.example", "https://a.example"},
        {"quote and markup", REG_SZ, L"https://a.example\"><script>alert(1)</script>",
         L"https://a.example\"><script>alert(1)</script>", fallback},
        {"with a path", REG_SZ, L"https://a.example/x", L"https://a.example/x", fallback},
        {"script scheme", REG_SZ, L"javascript:alert(1)", L"javascript:alert(1)", fallback},
        {"empty", REG_SZ, L"", L"", fallback},
        {"not a REG_SZ", REG_EXPAND_SZ, std::wstring(L"https://hashes.example.org\0", 27), L"",
         fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\VexilSecurity");
        // For REG_NONE the key itself stays absent after the deletion above, so this case takes
        // the path where RegOpenKeyExW fails.
        if (c.type != REG_NONE) {
            SetEndpointValue(c.type, c.data);
        }
        EXPECT_EQ(ReadLookupEndpoint(), c.read);
        EXPECT_TRUE(WriteLookupPage(kAbcSha1));
        // Each round replaces the page file, so the content compared belongs to this case.
        EXPECT_EQ(FileContent(PagePath()), ExpectedPage(c.used, kAbcSha1));
    }
}

}  // namespace
}  // namespace VX::Lookup
