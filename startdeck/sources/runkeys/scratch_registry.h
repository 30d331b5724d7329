#pragma once

// Test helper: points HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER of this process at two fresh
// scratch keys, so a test sees and changes only its own values.

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vx/win/scoped_handle.h"

class ScratchRegistry {
public:
    ScratchRegistry() {
        static int serial = 0;
        base_ = L"Software\\VexilTestScratch\\" + std::to_wstring(++serial);
        EXPECT_EQ(ERROR_SUCCESS, Create((base_ + L"\\hklm").c_str(), machine_));
        EXPECT_EQ(ERROR_SUCCESS, Create((base_ + L"\\hkcu").c_str(), user_));
        EXPECT_EQ(ERROR_SUCCESS, ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_.Get()));
        EXPECT_EQ(ERROR_SUCCESS, ::RegOverridePredefKey(HKEY_CURRENT_USER, user_.Get()));
    }
    ~ScratchRegistry() {
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        ::RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        machine_.Reset();
        user_.Reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
    }
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;

    static void Set(HKEY root, const wchar_t* key, const wchar_t* name, DWORD type,
                    const void* data, DWORD size) {
        VX::Win::UniqueKey k;
        ASSERT_EQ(ERROR_SUCCESS, Create(key, k, root));
        // Written from a copy with a non-NUL guard after it: RegSetValueExW would otherwise
        // count in a terminator that happens to follow unterminated text.
        std::vector<BYTE> guarded(static_cast<const BYTE*>(data),
                                  static_cast<const BYTE*>(data) + size);
        guarded.insert(guarded.end(), {0xFF, 0xFF});
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(k.Get(), name, 0, type, guarded.data(), size));
    }
    // A string with its terminator, as programs usually store it.
    static void SetText(HKEY root, const wchar_t* key, const wchar_t* name,
                        const std::wstring& text, DWORD type = REG_SZ) {
        Set(root, key, name, type, text.c_str(),
            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    struct Value {
        LONG result = ERROR_FILE_NOT_FOUND;
        DWORD type = REG_NONE;
        std::vector<BYTE> bytes;
        bool operator==(const Value&) const = default;
        friend void PrintTo(const Value& v, std::ostream* os) {
            *os << "{result " << v.result << ", type " << v.type << ", " << v.bytes.size()
                << " bytes:";
            for (BYTE b : v.bytes) {
                *os << ' ' << static_cast<int>(b);
            }
            *os << '}';
        }
    };
    // Raw type and bytes, or the error of reading them.
    static Value Get(HKEY root, const wchar_t* key, const wchar_t* name) {
        Value v;
        VX::Win::UniqueKey k;
        v.result = ::RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, k.Receive());
        if (v.result != ERROR_SUCCESS) {
            return v;
        }
        DWORD size = 0;
        v.result = ::RegQueryValueExW(k.Get(), name, nullptr, &v.type, nullptr, &size);
        if (v.result != ERROR_SUCCESS) {
            return v;
        }
        v.bytes.resize(size);
        v.result = ::RegQueryValueExW(k.Get(), name, nullptr, &v.type, v.bytes.data(), &size);
        v.bytes.resize(size);
        return v;
    }

private:
    static LONG Create(const wchar_t* path, VX::Win::UniqueKey& key,
                       HKEY root = HKEY_CURRENT_USER) {
        return ::RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(),
                                 nullptr);
    }

    std::wstring base_;
    VX::Win::UniqueKey machine_;
    VX::Win::UniqueKey user_;
};
