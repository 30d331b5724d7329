/*
 * Calls the click handler directly on a bare window whose one child is the path label. Fixture
 * files with known content go into the temporary folder first, and the shell hook is swapped so
 * that open requests land in g_opened. Each case then compares the page on disk and the recorded
 * request with what its label should produce.
 */
#include "alertpop/ui/more_info.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vx/lookup/lookup_page.h"
#include "vx/win/scoped_handle.h"
#include "vx/win/shell_open.h"

namespace VX::AlertUi {
namespace {

using VX::Win::UniqueHandle;

constexpr char kAbcSha1[] = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string kZeroDigits(40, '0');

// GetTempPathW gives a path ending in a backslash and its length without the terminator, so
// callers append a bare name.
std::wstring TempDir() {
    wchar_t buffer[MAX_PATH] = {};
    DWORD n = ::GetTempPathW(MAX_PATH, buffer);
    return std::wstring(buffer, n);
}

std::wstring PagePath() {
    return TempDir() + L"VXL_Report.htm";
}

// Returns void because ASSERT_TRUE needs that. The file is opened unshared, and the handle closes
// on return, so the code under test can then open it.
void PutFile(const std::wstring& path, const std::string& content) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << "creating a fixture file: " << ::GetLastError();
    DWORD done = 0;
    ASSERT_TRUE(::WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &done,
                            nullptr));
}

// A file that cannot be opened reads as empty, which then fails the caller's comparison.
std::string FileContent(const std::wstring& path) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    std::string content;
    char buffer[4096];
    DWORD got = 0;
    while (file && ::ReadFile(file.Get(), buffer, sizeof(buffer), &got, nullptr) && got != 0) {
        content.append(buffer, got);
    }
    return content;
}

// The shell's open requests, captured instead of starting a browser.
std::vector<std::wstring> g_opened;

// Records only a request of the expected shape: verb open, no parameters, normal show state.
// Anything else leaves g_opened unchanged and shows up as a mismatch in the test.
HINSTANCE WINAPI CaptureOpen(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR,
                             INT show) {
    if (std::wstring(verb ? verb : L"") == L"open" && parameters == nullptr &&
        show == SW_SHOWNORMAL) {
        g_opened.push_back(file ? file : L"");
    }
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));  // above 32: success
}

// A top-level window with the path label as child 1013.
class PopupWindow {
public:
    explicit PopupWindow(const std::wstring& labelText) {
        window_ = ::CreateWindowExW(0, L"STATIC", L"popup", WS_POPUP, 0, 0, 300, 120, nullptr,
                                    nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ::CreateWindowExW(0, L"STATIC", labelText.c_str(), WS_CHILD | WS_VISIBLE, 8, 8, 280, 20,
                          window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kPathLabelId)),
                          ::GetModuleHandleW(nullptr), nullptr);
    }
    ~PopupWindow() { ::DestroyWindow(window_); }
    PopupWindow(const PopupWindow&) = delete;
    PopupWindow& operator=(const PopupWindow&) = delete;
    HWND Get() const { return window_; }

private:
    HWND window_ = nullptr;
};

// A path of exactly `length` characters to a new file holding `content`, in nested folders
// under the temporary folder.
std::wstring MakeLongPathFile(size_t length, const std::string& content) {
    // With a temporary path of 20 characters the start is 24; each folder adds 201, giving 225,
    // 426, 627 and 828, where one more would reach 1029. The separator makes 829, so a length of
    // 1039 leaves a file name of 210 characters. `length` must not be below the folder part, or
    // the unsigned subtraction wraps. Folders that already exist are reused, so two calls yield
    // siblings.
    std::wstring path = TempDir() + L"deep";
    ::CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr);
    while (path.size() + 1 + 200 < 900) {
        path += L"\\" + std::wstring(200, L'd');
        ::CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr);
    }
    path += L"\\";
    path += std::wstring(length - path.size(), L'f');
    PutFile(L"\\\\?\\" + path, content);
    return path;
}

TEST(MoreInfo, ShowPageHashesTheLabelsFileAndOpensThePage) {
    const VX::Win::ShellOpenFunction before = VX::Win::SetShellOpenForTest(&CaptureOpen);
    const std::wstring file = TempDir() + L"detected.exe";
    PutFile(file, "abc");
    // Two files whose paths differ in their 1040th character only.
    const std::wstring file1039 = MakeLongPathFile(1039, "abc");
    // Reading one character too many would hash this file, and its different content would give
    // another digest.
    const std::wstring file1040 = MakeLongPathFile(1040, "not abc");
    ASSERT_EQ(file1040.substr(0, 1039), file1039);

    struct Case {
        const char* what;
        std::wstring label;
        std::string digits;
    };
    const Case cases[] = {
        {"detected file", file, kAbcSha1},
        {"file gone", TempDir() + L"cleaned.exe", kZeroDigits},
        // Only the first 1039 characters of the label are read.
        {"path of 1040 characters", file1040, kAbcSha1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_opened.clear();
        PopupWindow popup(c.label);
        ASSERT_NE(popup.Get(), nullptr);
        EXPECT_EQ(ShowLookupPage(popup.Get()), 0);
        // The page file is expected to end with one NUL byte after the text.
        EXPECT_EQ(FileContent(PagePath()),
                  VX::Lookup::LookupPageText(VX::Lookup::kDefaultLookupEndpoint, c.digits) + '\0');
        EXPECT_EQ(g_opened, std::vector<std::wstring>{PagePath()});
    }
    VX::Win::SetShellOpenForTest(before);
}

}  // namespace
}  // namespace VX::AlertUi
