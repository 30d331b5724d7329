// One small owner per kind of Windows handle: the traits say what "no handle" is and how
// to close one. Move-only; Close() on destruction.
#pragma once

#include <windows.h>
#include <winsvc.h>

#include <utility>

namespace VX::Win {

template <typename Traits>
class ScopedHandle {
public:
    using Handle = typename Traits::Handle;

    ScopedHandle() noexcept = default;
    explicit ScopedHandle(Handle h) noexcept : handle_(h) {}
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() { Reset(); }

    Handle Get() const noexcept { return handle_; }
    bool IsValid() const noexcept { return Traits::IsValid(handle_); }
    explicit operator bool() const noexcept { return IsValid(); }

    // Gives up ownership without closing.
    Handle Release() noexcept { return std::exchange(handle_, Traits::Null()); }

    void Reset(Handle h = Traits::Null()) noexcept {
        Handle old = std::exchange(handle_, h);
        if (Traits::IsValid(old)) {
            Traits::Close(old);
        }
    }

    // For out-parameters of creating calls: closes what is held first.
    Handle* Receive() noexcept {
        Reset();
        return &handle_;
    }

private:
    Handle handle_ = Traits::Null();
};

// Kernel objects: files, events, threads, pipes. Both null and INVALID_HANDLE_VALUE mean none.
struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle Null() noexcept { return nullptr; }
    static bool IsValid(Handle h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Handle h) noexcept { ::CloseHandle(h); }
};

struct RegKeyTraits {
    using Handle = HKEY;
    static Handle Null() noexcept { return nullptr; }
    static bool IsValid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::RegCloseKey(h); }
};

struct ServiceHandleTraits {
    using Handle = SC_HANDLE;
    static Handle Null() noexcept { return nullptr; }
    static bool IsValid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::CloseServiceHandle(h); }
};

struct FindHandleTraits {
    using Handle = HANDLE;
    static Handle Null() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Handle h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Handle h) noexcept { ::FindClose(h); }
};

// A block from the process heap (HeapAlloc).
struct HeapBlockTraits {
    using Handle = void*;
    static Handle Null() noexcept { return nullptr; }
    static bool IsValid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::HeapFree(::GetProcessHeap(), 0, h); }
};

// A block the system allocated with LocalAlloc for the caller (FormatMessage, CommandLineToArgvW).
struct LocalBlockTraits {
    using Handle = void*;
    static Handle Null() noexcept { return nullptr; }
    static bool IsValid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::LocalFree(h); }
};

// A block from GlobalAlloc (clipboard data before the clipboard takes it).
struct GlobalBlockTraits {
    using Handle = HGLOBAL;
    static Handle Null() noexcept { return nullptr; }
    static bool IsValid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::GlobalFree(h); }
};

// A counted reference on a loaded module (LoadLibrary, GetModuleHandleEx without
// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT).
struct ModuleTraits {
    using Handle = HMODULE;
    static Handle Null() noexcept { return nullptr; }
    static bool IsValid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::FreeLibrary(h); }
};

// A window this thread made; destroyed with its owner.
struct WindowTraits {
    using Handle = HWND;
    static Handle Null() noexcept { return nullptr; }
    static bool IsValid(Handle h) noexcept { return h != nullptr; }
    static void Close(Handle h) noexcept { ::DestroyWindow(h); }
};

using UniqueHandle = ScopedHandle<KernelHandleTraits>;
using UniqueModule = ScopedHandle<ModuleTraits>;
using UniqueKey = ScopedHandle<RegKeyTraits>;
using UniqueServiceHandle = ScopedHandle<ServiceHandleTraits>;
using UniqueFindHandle = ScopedHandle<FindHandleTraits>;
using UniqueHeapBlock = ScopedHandle<HeapBlockTraits>;
using UniqueLocalBlock = ScopedHandle<LocalBlockTraits>;
using UniqueWindow = ScopedHandle<WindowTraits>;
using UniqueGlobalBlock = ScopedHandle<GlobalBlockTraits>;

// Allocates `bytes` zeroed bytes on the process heap; empty on failure.
inline UniqueHeapBlock HeapAllocZeroed(SIZE_T bytes) noexcept {
    return UniqueHeapBlock(::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
}

}  // namespace VX::Win
