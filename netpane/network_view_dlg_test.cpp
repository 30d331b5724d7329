// The host window in process, built from the program's own resources (linked into this
// test) around a connview that only records; the end-to-end tests cover the program.
#include "netpane/network_view_dlg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "netpane/instance_mapping.h"
#include "netpane/resource.h"

namespace {

std::uint64_t StoredValue(HANDLE mapping) {
    VX::NetPane::MappedView view(mapping, FILE_MAP_READ, 8);
    std::uint64_t value = 0;
    if (view.Get() != nullptr) {
        std::memcpy(&value, view.Get(), sizeof(value));
    }
    return value;
}

TEST(NetworkViewDlgTest, OpensAtTheTemplateSizeWithTitleAndIcon) {
    CVexilNetworkViewDlg dialog{VX::Win::UniqueHandle()};
    ASSERT_TRUE(dialog.CreateModeless());
    HWND window = dialog.Hwnd();

    RECT expected{0, 0, 521, 301};
    ASSERT_TRUE(::MapDialogRect(window, &expected));
    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, expected.right);
    EXPECT_EQ(client.bottom, expected.bottom);

    wchar_t title[64] = {};
    ::GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"Vexil Clean - Net Pane");

    // Icon 128 serves as big, small and drag icon.
    const auto icon = reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, ICON_BIG, 0));
    EXPECT_NE(icon, nullptr);
    EXPECT_EQ(icon, ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME)));
    EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, ICON_SMALL, 0)), icon);
    EXPECT_EQ(reinterpret_cast<HICON>(::SendMessageW(window, WM_QUERYDRAGICON, 0, 0)), icon);
}

TEST(NetworkViewDlgTest, StoresItsHandleInTheMapping) {
    VX::Win::UniqueHandle mapping(
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, nullptr));
    ASSERT_TRUE(mapping);
    // The dialog gets its own handle to the same mapping; this one stays for reading.
    HANDLE copy = nullptr;
    ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), mapping.Get(), ::GetCurrentProcess(),
                                  &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    ASSERT_EQ(StoredValue(mapping.Get()), 0u);

    CVexilNetworkViewDlg dialog{VX::Win::UniqueHandle(copy)};
    ASSERT_TRUE(dialog.CreateModeless());
    EXPECT_EQ(StoredValue(mapping.Get()), reinterpret_cast<std::uintptr_t>(dialog.Hwnd()));
    EXPECT_EQ(VX::NetPane::ReadInstanceWindow(mapping.Get()), dialog.Hwnd());
}

TEST(InstanceMappingTest, NameIsGlobalAndTheExecutableBaseName) {
    EXPECT_EQ(VX::NetPane::InstanceMappingName(), L"Globalnetpane_dlg_test");
}

}  // namespace
