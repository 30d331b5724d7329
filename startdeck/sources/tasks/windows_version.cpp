#include "startdeck/sources/tasks/windows_version.h"

DWORD WindowsMajorVersion() {
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#if defined(_MSC_VER)
#pragma warning(push)
#pragma warning(disable : 4996)  // deprecated; the manifest-dependent answer is what we want
#endif
    const BOOL ok = ::GetVersionExW(&info);
#if defined(_MSC_VER)
#pragma warning(pop)
#endif
    return ok ? info.dwMajorVersion : 0;
}
