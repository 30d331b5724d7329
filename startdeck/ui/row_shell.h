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

// The file's SHA-1 in hex for the lookup page; false (and an empty digest) when the file cannot
// be read. Reads the whole file: call it off the window thread.
bool HashForLookUp(const std::wstring& path, std::string& hexDigest);
// Writes the lookup page for the digest and opens it through the shell.
void OpenLookUpPage(const std::string& hexDigest);

}  // namespace Security
