// The Windows directory in a string of its own size (no fixed path buffer).
#pragma once

#include <string>

// GetWindowsDirectoryW: the enumeration's 360safe step.
std::wstring WindowsFolder();
// GetSystemWindowsDirectoryW: where the task operations find .job files.
std::wstring SystemWindowsFolder();
