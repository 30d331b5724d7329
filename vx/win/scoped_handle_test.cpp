#include "vx/win/scoped_handle.h"

#include <gtest/gtest.h>

#include "vx/win/bstr.h"
#include "vx/win/u16.h"

namespace {

using VX::Win::UniqueHandle;
using VX::Win::UniqueKey;

bool IsOpen(HANDLE h) {
    DWORD flags = 0;
    return ::GetHandleInformation(h, &flags) != FALSE;
}

TEST(ScopedHandle, ClosesOnScopeExitAndOnReset) {
    HANDLE raw = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(raw, nullptr);
    {
        UniqueHandle h(raw);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));

    UniqueHandle h(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE first = h.Get();
    h.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    EXPECT_FALSE(IsOpen(first));
    EXPECT_TRUE(IsOpen(h.Get()));
}

TEST(ScopedHandle, MoveTransfersAndReleaseKeepsOpen) {
    UniqueHandle a(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE raw = a.Get();
    UniqueHandle b(std::move(a));
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(b.Get(), raw);
    HANDLE released = b.Release();
    EXPECT_FALSE(b.IsValid());
    EXPECT_TRUE(IsOpen(released));
    ::CloseHandle(released);
}

TEST(ScopedHandle, InvalidHandleValueIsNotClosed) {
    UniqueHandle h(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(h.IsValid());
    // Destruction must not call CloseHandle on the pseudo value (it would close nothing,
    // but on a real file-not-found path this is the value CreateFile returns).
}

TEST(ScopedHandle, RegistryKeyIsClosed) {
    UniqueKey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\VxWinTest", 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr),
              ERROR_SUCCESS);
    HKEY raw = key.Get();
    key.Reset();
    DWORD count = 0;
    EXPECT_NE(::RegQueryInfoKeyW(raw, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VxWinTest");
}

TEST(ScopedBstr, KeepsEmbeddedZerosAndConvertsUnitForUnit) {
    const wchar_t text[] = L"a\0b\x00e9";
    VX::Win::ScopedBstr s(std::wstring_view(text, 4));
    EXPECT_EQ(s.Length(), 4u);
    std::u16string u = VX::Win::ToU16(s.View());
    EXPECT_EQ(u, std::u16string(u"a\0b\u00e9", 4));
    EXPECT_EQ(VX::Win::ToWide(u), std::wstring(text, 4));
}

}  // namespace
