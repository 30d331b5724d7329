// Tasks that the 360safe product disabled by moving their .job files into its own folder
// (Windows directory\Tasks\360Disabled), where the scheduler no longer sees them.
#pragma once

#include <optional>
#include <string>

// 360safe's install folder from its "App Paths" entry: the whole REG_SZ value, up to its
// first NUL. Nothing when the value is missing, of another type or longer than a path can be.
std::optional<std::wstring> Read360SafeFolder();

// True when that folder holds a file (not a directory) named 360safe.exe.
bool Is360SafeInstalled();

// Copies every .job file of 360safe's folder that the tasks folder lacks into it, marked
// disabled before it takes its name, and disables the copy through Task Scheduler 1.0 (on a
// worker thread, waited for). A copy that cannot be disabled is deleted again, so that it
// does not run; the original stays.
void BringBack360DisabledTasks();

// Sets the disabled flag in a work item file's header; false when the file is too short to
// hold one or cannot be written.
bool MarkWorkItemDisabled(const std::wstring& path);
