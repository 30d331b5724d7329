// Owners of window-manager objects that are not windows: menus and hooks.
#pragma once

#include <windows.h>

#include "vx/win/scoped_handle.h"

namespace VX::Win {

// A menu made with CreateMenu / CreatePopupMenu and not attached to a window.
struct MenuTraits {
    using Handle = HMENU;
    static Handle Null() noexcept { return nullptr; }
    static bool IsValid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::DestroyMenu(h); }
};

struct HookTraits {
    using Handle = HHOOK;
    static Handle Null() noexcept { return nullptr; }
    static bool IsValid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::UnhookWindowsHookEx(h); }
};

using UniqueMenu = ScopedHandle<MenuTraits>;
using UniqueHook = ScopedHandle<HookTraits>;

}  // namespace VX::Win
