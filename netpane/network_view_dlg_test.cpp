// The host window in process, built from the program's own resources (linked into this
// test) around a connview that only records; the end-to-end tests cover the program.
#include "netpane/network_view_dlg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "netpane/instance_mapping.h"
#include "netpane/resource.h"
#include "tests/rig/test_rig.h"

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

TEST(InstanceMappingTest, NameComesFromTheWholePathOfAModuleInALongFolder) {
    // Wine starts no program from a path longer than MAX_PATH, but loads a library from
    // one: a copy of a small DLL stands in for the program.
    const std::wstring folder =
        L"netpane-long\\" + std::wstring(150, L'd') + L"\\" + std::wstring(150, L'e') + L"\\";
    const std::wstring bin = L"\\\\?\\" + VX::TestRig::BinaryDirectory();
    for (size_t end = folder.find(L'\\'); end != std::wstring::npos;
         end = folder.find(L'\\', end + 1)) {
        const std::wstring part = bin + folder.substr(0, end);
        ASSERT_TRUE(::CreateDirectoryW(part.c_str(), nullptr) ||
                    ::GetLastError() == ERROR_ALREADY_EXISTS);
    }
    const std::wstring copy = bin + folder + L"netpane.instance.dll";
    ASSERT_TRUE(::CopyFileW((bin + L"netpane-rec\\connview.dll").c_str(), copy.c_str(), FALSE))
        << ::GetLastError();
    VX::Win::UniqueModule module(::LoadLibraryW(copy.c_str()));
    ASSERT_TRUE(module) << ::GetLastError();

    const std::wstring path = VX::NetPane::ModulePath(module.Get());
    EXPECT_GT(path.size(), size_t{MAX_PATH});
    EXPECT_EQ(path.substr(path.size() - folder.size() - 20), folder + L"netpane.instance.dll");
    EXPECT_EQ(VX::NetPane::InstanceMappingNameFor(path), L"Globalnetpane.instance");

    module.Reset();
    EXPECT_TRUE(::DeleteFileW(copy.c_str()));
    for (size_t end = folder.size() - 1; end != 0 && end != std::wstring::npos;
         end = folder.rfind(L'\\', end - 1)) {
        EXPECT_TRUE(::RemoveDirectoryW((bin + folder.substr(0, end)).c_str()));
    }
}

}  // namespace
