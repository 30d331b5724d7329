// Waiting for something another thread or process does, without a fixed sleep.
#pragma once

#include <windows.h>

namespace VX::TestRig {

// Polls `condition` every `stepMs` for up to `ms` milliseconds; its last answer.
template <typename F>
bool Eventually(F condition, DWORD ms = 10000, DWORD stepMs = 10) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (::GetTickCount64() < end) {
        if (condition()) {
            return true;
        }
        ::Sleep(stepMs);
    }
    return condition();
}

}  // namespace VX::TestRig
