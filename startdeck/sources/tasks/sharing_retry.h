// The scheduler service reads a .job file after each change to it and shares it for reading
// only meanwhile; writing, moving or deleting the file in that moment fails with a sharing
// violation. Operations on .job files wait briefly and try again in that case only.
#pragma once

#include <windows.h>

inline HRESULT LastErrorResult(BOOL ok) {
    return ok ? S_OK : HRESULT_FROM_WIN32(::GetLastError());
}

// Calls `attempt` (returning an HRESULT) until it gives anything but a sharing or lock
// violation, at most about half a second long.
template <typename F>
HRESULT RetryWhileShared(F attempt) {
    constexpr int kTries = 20;
    constexpr DWORD kWaitMs = 25;
    HRESULT hr = attempt();
    for (int i = 1; i < kTries && (hr == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) ||
                                   hr == HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION));
         ++i) {
        ::Sleep(kWaitMs);
        hr = attempt();
    }
    return hr;
}
