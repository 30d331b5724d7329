/*
 * Reads the values and subkey names of one open registry key. A listing goes through Next, which
 * fills two buffers kept between calls, while reads by name go through Query with a buffer of its
 * own. Both leave zeroed guard bytes after the data and hand it to Texts, which can then look for
 * a NUL without knowing whether one was stored. Open has to succeed before any of the reads.
 */
#include "startdeck/sources/other/reg_key_reader.h"

#include <algorithm>

namespace {

// Two units, because data may end in half a unit: with 5 bytes the first guard byte completes the
// third unit and the next two form the terminator.
constexpr DWORD kGuardBytes = 2 * sizeof(wchar_t);

// The texts of a value's data: the text of a string, the non-empty strings of a multi-string,
// nothing for other types. `data` holds `size` bytes followed by zeroed guard bytes.
std::vector<std::wstring> Texts(DWORD type, const BYTE* data, DWORD size) {
    std::vector<std::wstring> texts;
    const auto* text = reinterpret_cast<const wchar_t*>(data);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::wstring one(text);
        if (!one.empty()) {
            texts.push_back(std::move(one));
        }
    } else if (type == REG_MULTI_SZ) {
        // Rounded up so that a trailing half unit counts. The walk goes by size and not to the
        // first empty string, so strings stored after an empty one are still found.
        const size_t units = (size + sizeof(wchar_t) - 1) / sizeof(wchar_t);
        for (size_t at = 0; at < units;) {
            std::wstring one(text + at);
            at += one.size() + 1;
            if (!one.empty()) {
                texts.push_back(std::move(one));
            }
        }
    }
    return texts;
}

}  // namespace

LONG CRegKeyReader::Open(HKEY root, const wchar_t* subKey, REGSAM view) {
    // Empty buffers make the next listing size them for the newly opened key.
    name_.clear();
    data_.clear();
    return ::RegOpenKeyExW(root, subKey, 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | view,
                           key_.Receive());
}

bool CRegKeyReader::SizeBuffers() {
    DWORD maxName = 0;
    DWORD maxData = 0;
    if (::RegQueryInfoKeyW(key_.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, &maxName, &maxData, nullptr, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The reported name length leaves out the terminator, hence the + 1. It also keeps name_
    // non-empty even for a key without values, which is how Next knows that sizing is done.
    // Neither buffer ever shrinks here.
    name_.assign(std::max<size_t>(maxName + 1, name_.size()), L'\0');
    data_.assign(std::max<size_t>(maxData + kGuardBytes, data_.size()), 0);
    return true;
}

bool CRegKeyReader::Next(DWORD index, std::wstring& name, std::vector<std::wstring>& texts) {
    if (name_.empty() && !SizeBuffers()) {
        return false;
    }
    // Bounded, so a value that keeps growing ends the listing instead of looping forever.
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto nameSize = static_cast<DWORD>(name_.size());
        // The guard bytes are held back from the call, so there is room for them after the longest
        // data.
        auto dataSize = static_cast<DWORD>(data_.size() - kGuardBytes);
        DWORD type = REG_NONE;
        const LONG result = ::RegEnumValueW(key_.Get(), index, name_.data(), &nameSize, nullptr,
                                            &type, data_.data(), &dataSize);
        if (result == ERROR_MORE_DATA) {
            // The value grew since the key was sized: size again and read it anew.
            if (!SizeBuffers()) {
                return false;
            }
            continue;
        }
        if (result != ERROR_SUCCESS) {
            return false;
        }
        // The buffer still holds bytes of earlier values, which would otherwise be read on as part
        // of an unterminated text.
        std::fill(data_.begin() + dataSize, data_.begin() + dataSize + kGuardBytes, 0);
        name.assign(name_.data(), nameSize);
        // A multi-string with a single item would pass the one-text test in ForEachText, so it is
        // dropped here.
        texts = type == REG_MULTI_SZ ? std::vector<std::wstring>()
                                     : Texts(type, data_.data(), dataSize);
        return true;
    }
    return false;
}

std::vector<std::wstring> CRegKeyReader::Query(const wchar_t* name, DWORD* type) {
    DWORD size = 520;  // most values fit at the first read
    std::vector<BYTE> data;
    LONG result = ERROR_MORE_DATA;
    // ERROR_MORE_DATA leaves the needed size in `size` for the next round: 3000 characters with
    // terminator need 6002 bytes, so the first read fails and the second gets 6006 with the guard.
    for (int attempt = 0; attempt < 4 && result == ERROR_MORE_DATA; ++attempt) {
        data.assign(size + kGuardBytes, 0);
        size = static_cast<DWORD>(data.size() - kGuardBytes);
        result = ::RegQueryValueExW(key_.Get(), name, nullptr, type, data.data(), &size);
    }
    if (result != ERROR_SUCCESS) {
        return {};
    }
    std::fill(data.begin() + size, data.begin() + size + kGuardBytes, 0);
    return Texts(*type, data.data(), size);
}

std::wstring CRegKeyReader::ReadText(const wchar_t* name) {
    DWORD type = REG_NONE;
    std::vector<std::wstring> texts = Query(name, &type);
    // The type test keeps out a multi-string that holds just one string.
    return type != REG_MULTI_SZ && texts.size() == 1 ? std::move(texts.front()) : std::wstring();
}

std::vector<std::wstring> CRegKeyReader::ReadTexts(const wchar_t* name) {
    DWORD type = REG_NONE;
    return Query(name, &type);
}

std::vector<std::wstring> CRegKeyReader::SubKeyNames() {
    std::vector<std::wstring> names;
    wchar_t name[256] = {};  // the registry's limit for a key name
    for (DWORD index = 0;; ++index) {
        // Set anew in each round, because the call overwrites it with the length of the name it
        // returned.
        DWORD size = 256;
        if (::RegEnumKeyExW(key_.Get(), index, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            return names;
        }
        names.emplace_back(name, size);
    }
}
