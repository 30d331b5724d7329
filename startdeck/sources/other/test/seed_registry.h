// Test and benchmark helper: writes values of the rig's registry in a chosen view, and takes
// the right to read a key away for a while. Only for the disposable prefix.
#pragma once

#include <windows.h>

#include <sddl.h>

#include <cwchar>
#include <string>
#include <vector>

#include "vx/win/scoped_handle.h"

namespace Security::Testing {

inline LONG SetRegBytes(HKEY root, const std::wstring& key, REGSAM view, const std::wstring& name,
                        DWORD type, const void* data, DWORD size) {
    VX::Win::UniqueKey opened;
    const LONG created = ::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view,
                                           nullptr, opened.Receive(), nullptr);
    if (created != ERROR_SUCCESS) {
        return created;
    }
    return ::RegSetValueExW(opened.Get(), name.c_str(), 0, type, static_cast<const BYTE*>(data),
                            size);
}

// A string with its terminator, as programs store it.
inline LONG SetRegText(HKEY root, const std::wstring& key, REGSAM view, const std::wstring& name,
                       const std::wstring& text, DWORD type = REG_SZ) {
    return SetRegBytes(root, key, view, name, type, text.c_str(),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

inline LONG SetRegMulti(HKEY root, const std::wstring& key, REGSAM view, const std::wstring& name,
                        const std::vector<std::wstring>& texts) {
    std::wstring block;
    for (const std::wstring& text : texts) {
        block += text;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return SetRegBytes(root, key, view, name, REG_MULTI_SZ, block.data(),
                       static_cast<DWORD>(block.size() * sizeof(wchar_t)));
}

inline LONG DeleteRegValue(HKEY root, const std::wstring& key, REGSAM view,
                           const std::wstring& name) {
    VX::Win::UniqueKey opened;
    const LONG result =
        ::RegOpenKeyExW(root, key.c_str(), 0, KEY_SET_VALUE | view, opened.Receive());
    return result != ERROR_SUCCESS ? result : ::RegDeleteValueW(opened.Get(), name.c_str());
}

// The type and bytes of a value as stored; type REG_NONE and no bytes when it cannot be read.
struct RegRaw {
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
    bool operator==(const RegRaw&) const = default;
};

inline RegRaw GetRegRaw(HKEY root, const std::wstring& key, REGSAM view, const std::wstring& name) {
    RegRaw raw;
    VX::Win::UniqueKey opened;
    DWORD size = 0;
    if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, opened.Receive()) !=
            ERROR_SUCCESS ||
        ::RegQueryValueExW(opened.Get(), name.c_str(), nullptr, &raw.type, nullptr, &size) !=
            ERROR_SUCCESS) {
        return {};
    }
    raw.bytes.resize(size);
    if (::RegQueryValueExW(opened.Get(), name.c_str(), nullptr, &raw.type, raw.bytes.data(),
                           &size) != ERROR_SUCCESS) {
        return {};
    }
    raw.bytes.resize(size);
    return raw;
}

// While it lives, nobody may use the `denied` rights on the key (a deny entry for everyone);
// its own access list comes back on Restore or destruction.
class DeniedKey {
public:
    DeniedKey(HKEY root, const std::wstring& key, REGSAM view, DWORD denied) {
        DWORD size = 0;
        VX::Win::UniqueLocalBlock descriptor;
        if (::RegOpenKeyExW(root, key.c_str(), 0, READ_CONTROL | WRITE_DAC | view,
                            key_.Receive()) != ERROR_SUCCESS ||
            ::RegGetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, nullptr, &size) !=
                ERROR_INSUFFICIENT_BUFFER) {
            return;
        }
        previous_.resize(size);
        const std::wstring sddl = L"D:(D;;0x" + ToHex(denied) + L";;;WD)(A;;KA;;;WD)";
        if (::RegGetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, previous_.data(), &size) !=
                ERROR_SUCCESS ||
            !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                sddl.c_str(), SDDL_REVISION_1,
                reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.Receive()), nullptr)) {
            return;
        }
        ok_ = ::RegSetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, descriptor.Get()) ==
              ERROR_SUCCESS;
    }
    DeniedKey(const DeniedKey&) = delete;
    DeniedKey& operator=(const DeniedKey&) = delete;
    ~DeniedKey() { Restore(); }

    bool Ok() const { return ok_; }
    // The key's own access list back; false when it could not be put back.
    bool Restore() {
        if (!ok_) {
            return true;
        }
        ok_ = false;
        return ::RegSetKeySecurity(key_.Get(), DACL_SECURITY_INFORMATION, previous_.data()) ==
               ERROR_SUCCESS;
    }

private:
    static std::wstring ToHex(DWORD value) {
        wchar_t text[16] = {};
        ::swprintf(text, 16, L"%lx", static_cast<unsigned long>(value));
        return text;
    }

    VX::Win::UniqueKey key_;
    std::vector<BYTE> previous_;
    bool ok_ = false;
};

// Nobody may read the key's values or list its subkeys.
class UnreadableKey : public DeniedKey {
public:
    UnreadableKey(HKEY root, const std::wstring& key, REGSAM view)
        : DeniedKey(root, key, view, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS) {}
};

}  // namespace Security::Testing
