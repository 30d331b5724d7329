// Guard for Windows test binaries: they change the registry, files, services and tasks, so
// they run only inside the disposable Wine prefix that cmake/wine-run.sh makes.
#pragma once

#include <string>

namespace VX::TestRig {

// Empty when this process runs under Wine with the rig's marker set; otherwise the reason
// it must not run.
std::wstring WhyNotInRig();

// Directory of the running test binary, with a trailing backslash (fixtures and the
// driver stand-in are built next to it).
std::wstring BinaryDirectory();

// A shell folder of the prefix (CSIDL_*), made if it does not exist yet; empty on failure.
std::wstring KnownFolder(int csidl);
// A file or directory is there.
bool PathExists(const std::wstring& path);

}  // namespace VX::TestRig
