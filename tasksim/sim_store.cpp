/*
 * Maps folder paths and task names to registry keys below kTreeKey, and reads, writes or deletes
 * what is stored there. A path has to pass through NormalisePath first, because FolderKey and
 * ChildPath take the normalised form without checking it. Nothing is cached: each call goes to
 * HKEY_CURRENT_USER afresh, so changes made by another process show at the next call. Failed reads
 * come back as false, an empty list or nullopt without the reason, while WriteDword and
 * DeleteKeyTree return the registry's status.
 */
#include "tasksim/sim_store.h"

#include "tasksim/tree_layout.h"
#include "vx/win/scoped_handle.h"

namespace TaskSim {

std::optional<std::wstring> NormalisePath(const std::wstring& path) {
    std::wstring out;
    std::wstring::size_type start = 0;
    while (start < path.size()) {
        const std::wstring::size_type end = path.find(L'\\', start);
        const std::wstring part =
            path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // An empty part at offset 0 is just the leading backslash and is let through. A trailing
        // one leaves start equal to the size, so the loop ends first: "\A\" gives "\A".
        if (part.empty() && start != 0 && end != std::wstring::npos) {
            return std::nullopt;  // "\\" inside the path
        }
        if (!part.empty()) {
            out += L"\\" + part;
        }
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 1;
    }
    return out.empty() ? std::wstring(L"\\") : out;
}

// Starts at 1 to skip the leading backslash and puts "\Folders\" before each part: "\A\B" becomes
// kTreeKey\Folders\A\Folders\B. The root "\" never enters the loop and yields kTreeKey itself.
std::wstring FolderKey(const std::wstring& folderPath) {
    std::wstring key = kTreeKey;
    std::wstring::size_type start = 1;
    while (start < folderPath.size()) {
        std::wstring::size_type end = folderPath.find(L'\\', start);
        if (end == std::wstring::npos) {
            end = folderPath.size();
        }
        key += L"\\Folders\\" + folderPath.substr(start, end - start);
        start = end + 1;
    }
    return key;
}

std::wstring TaskKey(const std::wstring& folderPath, const std::wstring& name) {
    return FolderKey(folderPath) + L"\\Tasks\\" + name;
}

std::wstring ChildPath(const std::wstring& folderPath, const std::wstring& name) {
    // The root already ends in a backslash, so adding another would give "\\Name".
    return folderPath == L"\\" ? L"\\" + name : folderPath + L"\\" + name;
}

bool KeyExists(const std::wstring& key) {
    VX::Win::UniqueKey k;
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, k.Receive()) ==
           ERROR_SUCCESS;
}

std::vector<std::wstring> SubkeyNames(const std::wstring& key) {
    std::vector<std::wstring> names;
    VX::Win::UniqueKey k;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, k.Receive()) !=
        ERROR_SUCCESS) {
        return names;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        // Reset on every pass, because RegEnumKeyExW overwrites the buffer size with the length of
        // the name.
        DWORD length = ARRAYSIZE(name);
        if (::RegEnumKeyExW(k.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    return names;
}

// An absent value and one of another type both give nullopt, so callers apply their default to
// either.
std::optional<DWORD> ReadDword(const std::wstring& key, const wchar_t* value) {
    DWORD data = 0;
    DWORD size = sizeof(data);
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_REG_DWORD, nullptr, &data,
                       &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return data;
}

std::optional<std::wstring> ReadString(const std::wstring& key, const wchar_t* value) {
    DWORD size = 0;
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_REG_SZ, nullptr, nullptr,
                       &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The size is in bytes and counts the terminator: "Name" gives 10, so 6 characters are
    // allocated and the resize below trims them to 4.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text.data(),
                       &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(wcslen(text.c_str()));
    return text;
}

// Opens the key but never creates it, so writing to a deleted task fails instead of bringing back
// its key.
LSTATUS WriteDword(const std::wstring& key, const wchar_t* value, DWORD data) {
    VX::Win::UniqueKey k;
    const LSTATUS status =
        ::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, k.Receive());
    if (status != ERROR_SUCCESS) {
        return status;
    }
    return ::RegSetValueExW(k.Get(), value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                            sizeof(data));
}

LSTATUS DeleteKeyTree(const std::wstring& key) {
    // With a subkey name, the subkey itself goes too.
    return ::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

bool ReadFails(const std::wstring& taskKey, const wchar_t* property) {
    const std::optional<std::wstring> fail = ReadString(taskKey, L"Fail");
    if (!fail) {
        return false;
    }
    const std::wstring wanted = property;
    std::wstring::size_type start = 0;
    // Compares whole entries, case-sensitively: in "Name;Actions" the entries start at 0 and 5,
    // then start becomes 13, past the size of 12, and the loop ends.
    while (start <= fail->size()) {
        std::wstring::size_type end = fail->find(L';', start);
        if (end == std::wstring::npos) {
            end = fail->size();
        }
        if (fail->compare(start, end - start, wanted) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace TaskSim
