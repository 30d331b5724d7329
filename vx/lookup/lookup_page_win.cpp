#include "vx/lookup/lookup_page_win.h"

#include <cstring>

#include "vx/lookup/lookup_page.h"
#include "vx/hashcalc/memory_sha1_calc.h"
#include "vx/win/scoped_handle.h"
#include "vx/win/shell_open.h"
#include "vx/win/u16.h"

namespace VX::Lookup {

namespace {

using VX::Win::UniqueHandle;
using VX::Win::UniqueHeapBlock;
using VX::Win::UniqueKey;

constexpr wchar_t kSettingsKey[] = L"Software\\VexilSecurity\\VexilAntivirus";
constexpr wchar_t kEndpointValue[] = L"LookupEndpoint";
constexpr wchar_t kPageFileName[] = L"VXL_Report.htm";
constexpr DWORD kReadSize = 65536;
constexpr DWORD kTempPathChars = MAX_PATH;

// The long-path form "\\?\path", except for names whose second character is a backslash
// (UNC and device names) or whose third is '?', and names shorter than three characters.
std::wstring OpenName(const wchar_t* path) {
    const size_t length = std::wcslen(path);
    if (length >= 3 && path[1] != L'\\' && path[2] != L'?') {
        return std::wstring(L"\\\\?\\") + path;
    }
    return path;
}

}  // namespace

std::wstring ReadLookupEndpoint() {
    UniqueKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_QUERY_VALUE, key.Receive()) !=
        ERROR_SUCCESS) {
        return {};
    }
    // The value may change between the size query and the read: try again a few times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD type = 0;
        DWORD bytes = 0;
        LONG rc = ::RegQueryValueExW(key.Get(), kEndpointValue, nullptr, &type, nullptr, &bytes);
        if (rc != ERROR_SUCCESS || type != REG_SZ) {
            return {};
        }
        std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        rc = ::RegQueryValueExW(key.Get(), kEndpointValue, nullptr, &type,
                                reinterpret_cast<BYTE*>(value.data()), &bytes);
        if (rc == ERROR_MORE_DATA) {
            continue;
        }
        if (rc != ERROR_SUCCESS || type != REG_SZ) {
            return {};
        }
        // Stored strings need not be terminated; an early terminator ends the text.
        value.resize(bytes / sizeof(wchar_t));
        const size_t end = value.find(L'\0');
        if (end != std::wstring::npos) {
            value.resize(end);
        }
        return value;
    }
    return {};
}

void HashFile(const wchar_t* path, uint8_t (&digest)[20]) {
    std::memset(digest, 0, sizeof(digest));
    const std::wstring name = OpenName(path);
    UniqueHandle file(::CreateFileW(name.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return;
    }
    ::SetFilePointer(file.Get(), 0, nullptr, FILE_BEGIN);
    UniqueHeapBlock buffer(::HeapAlloc(::GetProcessHeap(), 0, kReadSize));
    if (!buffer) {
        return;
    }
    VX::HashCalc::CMemorySHA1Calc sha1;
    sha1.Init();
    for (;;) {
        DWORD got = 0;
        const BOOL ok = ::ReadFile(file.Get(), buffer.Get(), kReadSize, &got, nullptr);
        if (got != 0) {
            sha1.Update(buffer.Get(), got);
        }
        if (!ok || got == 0) {
            break;
        }
    }
    sha1.Final(digest);
}

bool WriteLookupPage(const std::string& hexDigest) {
    const std::string page =
        LookupPageText(EndpointOrDefault(VX::Win::ToU16(ReadLookupEndpoint())), hexDigest);

    wchar_t temp[kTempPathChars] = {};
    const DWORD tempLength = ::GetTempPathW(kTempPathChars, temp);
    if (tempLength == 0 || tempLength >= kTempPathChars) {
        return false;
    }
    const std::wstring fileName = std::wstring(temp, tempLength) + kPageFileName;

    bool written = false;
    {
        UniqueHandle file(::CreateFileW(OpenName(fileName.c_str()).c_str(), GENERIC_ALL, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            // The text and its terminating zero.
            const DWORD size = static_cast<DWORD>(page.size() + 1);
            DWORD done = 0;
            written = ::WriteFile(file.Get(), page.c_str(), size, &done, nullptr) && done == size;
        }
    }
    // Opened even when writing failed: the page of an earlier click may still be there.
    VX::Win::ShellOpen(L"open", fileName.c_str());
    return written;
}

}  // namespace VX::Lookup
