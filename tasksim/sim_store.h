// Reading and changing the stand-in's tree (layout in tree_layout.h).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace TaskSim {

// "\", "\A\B", "A\B" or "\A\" in, normalised "\" or "\A\B" out; nullopt for "\\" runs.
std::optional<std::wstring> NormalisePath(const std::wstring& path);
// The registry key (under HKCU) of a normalised folder path.
std::wstring FolderKey(const std::wstring& folderPath);
std::wstring TaskKey(const std::wstring& folderPath, const std::wstring& name);
// Folder path joined with a child name.
std::wstring ChildPath(const std::wstring& folderPath, const std::wstring& name);

bool KeyExists(const std::wstring& key);
// Names of the subkeys of key\sub, in the registry's order.
std::vector<std::wstring> SubkeyNames(const std::wstring& key);
std::optional<DWORD> ReadDword(const std::wstring& key, const wchar_t* value);
std::optional<std::wstring> ReadString(const std::wstring& key, const wchar_t* value);
LSTATUS WriteDword(const std::wstring& key, const wchar_t* value, DWORD data);
LSTATUS DeleteKeyTree(const std::wstring& key);
// True when the task's "Fail" value names `property`.
bool ReadFails(const std::wstring& taskKey, const wchar_t* property);

}  // namespace TaskSim
