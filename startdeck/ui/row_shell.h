// What a row's menu starts outside the window: Explorer at the row's file and the lookup page
// for the file's SHA-1. Both go through the shell's open (VX::Win::ShellOpen).
#pragma once

#include <string>

namespace Security {

// Explorer's arguments that open the folder of `path` with the file selected:
// /select,"path". Empty when the path is empty or holds a quote or a control character, which
// could end the quoted path early and pass Explorer more than the one path.
std::wstring SelectInExplorerArguments(const std::wstring& path);

// Starts Explorer (from the Windows folder) with `path` selected. False when the path cannot
// be passed (above) or the shell did not take the request.
bool OpenFileLocation(const std::wstring& path);

enum class LookUpOutcome { Opened, Unreadable };
// Hashes the file and opens the lookup page for its digest; a file that cannot be read gives
// no page.
LookUpOutcome LookUpFile(const std::wstring& path);

}  // namespace Security
