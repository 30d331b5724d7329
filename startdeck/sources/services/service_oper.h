#pragma once

// Start-type switch and removal of one service of the local machine, by its key name. Neither
// starts, stops or otherwise controls the service. Both leave the error of the call that
// failed (or ERROR_SUCCESS) as the thread's last error.

#include <string>

// Enabling writes automatic start, disabling start on demand (not "disabled"), whatever the
// start type was before. True when the service manager took the change.
bool EnableService(const std::wstring& name, bool enable);

// Deletes the service only when it is stopped; a service in any other state stays and the
// result is false.
bool RemoveService(const std::wstring& name);
