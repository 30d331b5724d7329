// Test helper: where the other places live in the registry, as the tests seed and name them.
#pragma once

#include <windows.h>

#include <string>

namespace Security::Testing::OtherKeys {

constexpr REGSAM k64 = KEY_WOW64_64KEY;
constexpr REGSAM k32 = KEY_WOW64_32KEY;
inline const HKEY kLm = HKEY_LOCAL_MACHINE;
inline const HKEY kCu = HKEY_CURRENT_USER;

inline const std::wstring kVersion = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
inline const std::wstring kNt = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline const std::wstring kWinlogon = kNt + L"\\Winlogon";
inline const std::wstring kWindows = kNt + L"\\Windows";
inline const std::wstring kIfeo = kNt + L"\\Image File Execution Options";
inline const std::wstring kSession = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
inline const std::wstring kActiveSetup = L"SOFTWARE\\Microsoft\\Active Setup\\Installed Components";
inline const std::wstring kLmText = L"HKEY_LOCAL_MACHINE\\";
inline const std::wstring kCuText = L"HKEY_CURRENT_USER\\";

}  // namespace Security::Testing::OtherKeys
