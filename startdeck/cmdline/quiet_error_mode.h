#pragma once

// Keeps the "no disk in drive" and open-file dialogs away for the life of one file-system call.

#include <windows.h>

namespace VX::CmdLine {

class CQuietErrorMode {
public:
    CQuietErrorMode()
        : m_previous(::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) {}
    ~CQuietErrorMode() { ::SetErrorMode(m_previous); }
    CQuietErrorMode(const CQuietErrorMode&) = delete;
    CQuietErrorMode& operator=(const CQuietErrorMode&) = delete;

private:
    UINT m_previous;
};

}  // namespace VX::CmdLine
