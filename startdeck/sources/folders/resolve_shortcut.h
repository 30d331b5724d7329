#pragma once

// Target path and arguments of a shell shortcut (.lnk) file.

#include <windows.h>

#include <string>

// TRUE when the shortcut names a file-system target: `target` is set to it, and `arguments`
// to the argument text unless that is empty. FALSE (nothing set) for a shortcut that cannot
// be loaded or names no file (a Control Panel item, say). Initialises COM for the call.
BOOL ResolveShortcut(const std::wstring& shortcutPath, std::wstring& target,
                     std::wstring& arguments);
