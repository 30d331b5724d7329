// Split of a Task Scheduler 2.0 task path into its folder and its name. Portable.
#pragma once

#include <string>

// '\Microsoft\Windows\Defrag\ScheduledDefrag' gives '\Microsoft\Windows\Defrag' and
// 'ScheduledDefrag'; '\MyTask' gives '\' and 'MyTask'. False, outputs untouched, for a key
// without a backslash or one that ends in a backslash (no name).
bool SplitTaskV2Key(const std::wstring& key, std::wstring& folder, std::wstring& name);
