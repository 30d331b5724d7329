// The lookup page on this machine: a file's SHA-1, the page written into the user's temporary
// folder, and the shell asked to open it (through VX::Win::ShellOpen). Used by alertpop's
// "More Info..." link and startdeck's "Look up file"; runs on the caller's thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace VX::Lookup {

// The lookup endpoint setting: REG_SZ "LookupEndpoint" under
// HKLM\Software\VexilSecurity\VexilAntivirus. Empty when absent or not a REG_SZ.
std::wstring ReadLookupEndpoint();

// SHA-1 of the file at `path`, read in 64 KiB pieces. Twenty zero bytes when the file cannot
// be opened; the digest of the bytes read so far when a read fails.
void HashFile(const wchar_t* path, uint8_t (&digest)[20]);

// Writes the page for `hexDigest` to %TEMP%\VXL_Report.htm and asks the shell to open it,
// also when writing failed. True when the page was written.
bool WriteLookupPage(const std::string& hexDigest);

}  // namespace VX::Lookup
