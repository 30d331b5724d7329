// The Windows major version the system reports to this program.
#pragma once

#include <windows.h>

// 0 when the version cannot be read.
DWORD WindowsMajorVersion();
