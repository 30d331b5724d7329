#pragma once

// Where an entry lives, as an administrator goes to look for it: the registry key of a Run
// value (live, or the store key it was disabled into), the folder of a startup file (live or
// store), a registered task's path in the scheduler's tree, the file of a Task Scheduler 1.0
// work item, the service's key.

#include <string>

#include "startdeck/scan/startup_item.h"

namespace Security {

// `windowsFolder` (e.g. C:\Windows) places work items in its Tasks folder.
std::wstring ItemWhere(const StartupItem& item, const std::wstring& windowsFolder);

}  // namespace Security
