#pragma once

// Values that hold several programs (Winlogon's Userinit and Shell, AppInit_DLLs) and the
// programs Windows puts there itself.

#include <string>
#include <vector>

// The items of `text` between any of `separators`, blanks around each trimmed, empty ones
// left out.
std::vector<std::wstring> SplitProgramList(const std::wstring& text, const wchar_t* separators);

// Whether `program` names `fileName` alone or `fileName` in `folder` (environment references
// expanded, quotes around it and letter case aside): the system's own entry.
bool IsSystemProgram(const std::wstring& program, const wchar_t* fileName,
                     const std::wstring& folder);
