// "More Info..." of the detection popup: hashes the detected file, writes the lookup page into
// the user's temporary folder and asks the shell to open it. Runs on the popup's thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace VX::AlertUi {

// The popup's label holding the detected file's path.
inline constexpr int kPathLabelId = 1013;

// The lookup endpoint setting: REG_SZ "LookupEndpoint" under
// HKLM\Software\VexilSecurity\VexilAntivirus. Empty when absent or not a REG_SZ.
std::wstring ReadLookupEndpoint();

// SHA-1 of the file at `path`, read in 64 KiB pieces. Twenty zero bytes when the file cannot
// be opened; the digest of the bytes read so far when a read fails.
void HashFile(const wchar_t* path, uint8_t (&digest)[20]);

// Writes the page for `hexDigest` to %TEMP%\VXL_Report.htm and asks the shell to open it,
// also when writing failed. True when the page was written.
bool WriteLookupPage(const std::string& hexDigest);

// NM_CLICK handler of the popup's "More Info..." link: hashes the file named by the path
// label and opens the lookup page. Returns 0 (handled).
LRESULT ShowLookupPage(HWND popup);

// ShellExecuteW's shape. Tests capture the open instead of starting a browser; null restores
// ShellExecuteW. Returns the function used before.
using ShellOpenFunction = HINSTANCE(WINAPI*)(HWND window, LPCWSTR verb, LPCWSTR file,
                                             LPCWSTR parameters, LPCWSTR directory, INT show);
ShellOpenFunction SetShellOpenForTest(ShellOpenFunction open);

}  // namespace VX::AlertUi
