#pragma once

// Windows' own startup switches. Task Manager and Settings turn a Run value or a startup file
// off without moving it: they write a REG_BINARY value of the entry's name under
// Explorer\StartupApproved\Run, Run32 or StartupFolder, in the entry's hive. Its first byte is
// even while the entry may start (2) and odd once it is switched off (3, 7). Read only.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace StartupApproved {

inline constexpr wchar_t kRunKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
inline constexpr wchar_t kRun32Key[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run32";
inline constexpr wchar_t kStartupFolderKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

struct Entry {
    std::wstring name;
    std::int32_t state;  // WindowsSwitchAllowed or WindowsSwitchDisabled
};

// What a value says: WindowsSwitchNone unless it is REG_BINARY with at least one byte.
std::int32_t SwitchOfValue(DWORD type, const BYTE* data, DWORD size);

// Appends every switch value of root\key, in one pass over the key. A key that cannot be
// opened adds nothing; its error is returned.
LONG ReadKey(HKEY root, const wchar_t* key, std::vector<Entry>& out);

}  // namespace StartupApproved
