// The stand-in's objects, created over the tree of tree_layout.h.
#pragma once

#include <windows.h>
#include <taskschd.h>

#include <string>

namespace TaskSim {

// A folder by its normalised path; the caller checks that it exists.
ITaskFolder* NewFolder(const std::wstring& path);
// A task by its folder's normalised path and its name.
IRegisteredTask* NewRegisteredTask(const std::wstring& folderPath, const std::wstring& name);
ITaskDefinition* NewDefinition(const std::wstring& taskKey);

// 1-based VT_I4 index into a collection of `count`; false for anything else.
bool CollectionIndex(const VARIANT& index, LONG count, LONG* zeroBased);

}  // namespace TaskSim
