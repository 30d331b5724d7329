#include "startdeck/cmdline/scan_resolve_context.h"

#include <windows.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace VX::CmdLine {
namespace {

const wchar_t* W(const char16_t* s) {
    return reinterpret_cast<const wchar_t*>(s);
}

wchar_t Upper(wchar_t c) {
    return (c >= L'a' && c <= L'z') ? wchar_t(c - 32) : c;
}

bool IsDriveLetter(wchar_t c) {
    return (Upper(c) >= L'A' && Upper(c) <= L'Z');
}

bool SameAscii(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Upper(a[i]) != Upper(b[i])) {
            return false;
        }
    }
    return true;
}

// Names that open a device in any folder ("C:\x\nul.txt" is NUL), whatever a listing says.
bool IsDeviceName(std::wstring_view name) {
    std::wstring_view stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') {
        stem.remove_suffix(1);
    }
    for (const wchar_t* device :
         {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"}) {
        if (SameAscii(stem, device)) {
            return true;
        }
    }
    if (stem.size() == 4 &&
        (SameAscii(stem.substr(0, 3), L"COM") || SameAscii(stem.substr(0, 3), L"LPT"))) {
        const wchar_t n = stem[3];
        return (n >= L'0' && n <= L'9') || n == 0xB9 || n == 0xB2 || n == 0xB3;
    }
    return false;
}

// Splits a full drive path "X:\...\name" into the folder to list and the name to look up in
// it as the file system does when it opens the path: trailing blanks and dots of the name
// dropped. The folder part is listed exactly as written ("X:\a.\..\b " too), so the file
// system treats it as it does in the path. A name with a wildcard or another unit no file
// name holds is simply not in the listing, as it is nowhere. False for what a listing cannot
// answer: other path forms, and names that may be 8.3 names, streams or devices.
bool SplitForListing(std::wstring_view path, std::wstring_view& folder, std::wstring_view& name) {
    if (path.size() < 4 || !IsDriveLetter(path[0]) || path[1] != L':' || path[2] != L'\\') {
        return false;
    }
    const size_t cut = path.rfind(L'\\');
    folder = path.substr(0, cut);
    name = path.substr(cut + 1);
    for (const wchar_t c : name) {
        if (c < 0x20 || c == L':' || c == L'/' || c == L'~') {
            return false;
        }
    }
    while (!name.empty() && (name.back() == L' ' || name.back() == L'.')) {
        name.remove_suffix(1);
    }
    return !name.empty() && !IsDeviceName(name);
}

bool CopyOut(const std::u16string& text, char16_t* buf, size_t cap) {
    if (text.size() + 1 > cap) {
        return false;
    }
    std::copy(text.c_str(), text.c_str() + text.size() + 1, buf);
    return true;
}

}  // namespace

std::optional<uint32_t> CScanResolveContext::QueryFileAttributes(const char16_t* path) {
    const std::wstring_view full(W(path));
    std::wstring_view folder;
    std::wstring_view name;
    if (SplitForListing(full, folder, name) && !IsNetworkDrive(full[0])) {
        const CFolderListing& listing = Listing(folder);
        DWORD attributes = 0;
        if (listing.GetState() == CFolderListing::State::Absent) {
            return std::nullopt;
        }
        if (listing.GetState() == CFolderListing::State::Listed) {
            switch (listing.Find(name, &attributes)) {
                case CFolderListing::Match::None:
                    return std::nullopt;
                case CFolderListing::Match::One:
                    return attributes;
                case CFolderListing::Match::Several:
                    break;
            }
        }
    }
    ++m_calls.probes;
    return m_direct.QueryFileAttributes(path);
}

const CFolderListing& CScanResolveContext::Listing(std::wstring_view folder) {
    auto it = m_folders.find(folder);
    if (it == m_folders.end()) {
        ++m_calls.listings;
        std::wstring key(folder);
        CFolderListing listing = CFolderListing::Read(key, m_maxFolderEntries);
        it = m_folders.emplace(std::move(key), std::move(listing)).first;
    }
    return it->second;
}

bool CScanResolveContext::IsNetworkDrive(wchar_t letter) {
    const wchar_t drive = Upper(letter);
    auto it = m_networkDrives.find(drive);
    if (it == m_networkDrives.end()) {
        ++m_calls.drives;
        const wchar_t root[] = {drive, L':', L'\\', 0};
        it = m_networkDrives.emplace(drive, ::GetDriveTypeW(root) == DRIVE_REMOTE).first;
    }
    return it->second;
}

bool CScanResolveContext::QueryLongPathName(const char16_t* path, char16_t* buf, size_t cap) {
    ++m_calls.longNames;
    return m_direct.QueryLongPathName(path, buf, cap);
}

bool CScanResolveContext::Remembered(Folder& folder,
                                     bool (CWin32CmdLineEnv::*query)(char16_t*, size_t),
                                     char16_t* buf, size_t cap) {
    if (!folder) {
        // Large enough for any folder the system gives.
        std::vector<char16_t> text(32768);
        if ((m_direct.*query)(text.data(), text.size())) {
            folder.emplace(std::u16string(text.data()));
        } else {
            folder.emplace(std::nullopt);
        }
    }
    return *folder && CopyOut(**folder, buf, cap);
}

bool CScanResolveContext::QuerySystemDirectory(char16_t* buf, size_t cap) {
    return Remembered(m_system, &CWin32CmdLineEnv::QuerySystemDirectory, buf, cap);
}

bool CScanResolveContext::QueryWindowsDirectory(char16_t* buf, size_t cap) {
    return Remembered(m_windows, &CWin32CmdLineEnv::QueryWindowsDirectory, buf, cap);
}

bool CScanResolveContext::QueryProgramFilesDirectory(char16_t* buf, size_t cap) {
    return Remembered(m_programFiles, &CWin32CmdLineEnv::QueryProgramFilesDirectory, buf, cap);
}

bool CScanResolveContext::QueryCommonProgramFilesDirectory(char16_t* buf, size_t cap) {
    return Remembered(m_commonProgramFiles, &CWin32CmdLineEnv::QueryCommonProgramFilesDirectory,
                      buf, cap);
}

bool CScanResolveContext::QueryTempDirectory(char16_t* buf, size_t cap) {
    return Remembered(m_temp, &CWin32CmdLineEnv::QueryTempDirectory, buf, cap);
}

// The process's current directory is not the scan's to fix: read each time (no file system
// call, it is the process's own record).
bool CScanResolveContext::QueryCurrentDirectory(char16_t* buf, size_t cap) {
    return m_direct.QueryCurrentDirectory(buf, cap);
}

std::optional<std::u16string> CScanResolveContext::QueryPathVariable() {
    if (!m_path) {
        m_path.emplace(m_direct.QueryPathVariable());
    }
    return *m_path;
}

std::optional<std::u16string> CScanResolveContext::QueryFirstArgument(const char16_t* commandLine) {
    return m_direct.QueryFirstArgument(commandLine);
}

}  // namespace VX::CmdLine
