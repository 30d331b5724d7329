// The one road by which the programs start something else: the shell's open (ShellExecuteW),
// for the lookup page in the browser and for Explorer. Tests put a recorder in its place and
// see what would have started without starting it.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <atomic>

namespace VX::Win {

// ShellExecuteW's shape.
using ShellOpenFunction = HINSTANCE(WINAPI*)(HWND window, LPCWSTR verb, LPCWSTR file,
                                             LPCWSTR parameters, LPCWSTR directory, INT show);

namespace Detail {
inline std::atomic<ShellOpenFunction> shellOpen{&::ShellExecuteW};
}  // namespace Detail

// ShellExecuteW, or the test's recorder. True when the shell took the request (a result
// above 32).
inline bool ShellOpen(LPCWSTR verb, LPCWSTR file, LPCWSTR parameters = nullptr,
                      INT show = SW_SHOWNORMAL) {
    const HINSTANCE result =
        Detail::shellOpen.load()(nullptr, verb, file, parameters, nullptr, show);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

// Null restores ShellExecuteW. Returns the function used before.
inline ShellOpenFunction SetShellOpenForTest(ShellOpenFunction open) {
    return Detail::shellOpen.exchange(open != nullptr ? open : &::ShellExecuteW);
}

}  // namespace VX::Win
