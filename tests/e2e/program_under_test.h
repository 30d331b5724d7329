// Black-box helpers for end-to-end tests: start a built program, find its windows, read and
// click them from this process, as a person (or an accessibility tool) would.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "vx/win/scoped_handle.h"

namespace VX::E2E {

class ProgramUnderTest {
public:
    // Starts `exe` (a file next to the test binary) with `arguments` (may be empty).
    bool Start(const std::wstring& exe, const std::wstring& arguments = L"");
    // Waits for the process to end; false on time-out.
    bool WaitExit(DWORD ms, DWORD* exitCode = nullptr);
    bool Running() const;
    DWORD Pid() const { return pid_; }
    HANDLE Process() const { return process_.Get(); }
    // Ends it (test clean-up).
    void Kill();
    ~ProgramUnderTest() { Kill(); }

private:
    VX::Win::UniqueHandle process_;
    DWORD pid_ = 0;
};

std::wstring WindowText(HWND window);
std::wstring ItemText(HWND dialog, int id);

// Rows of a list view in another process: one vector of column texts per row.
std::vector<std::vector<std::wstring>> ReadListView(HWND list, int columns);

template <typename F>
bool Eventually(F condition, DWORD ms = 10000) {
    for (DWORD waited = 0; waited < ms; waited += 20) {
        if (condition()) {
            return true;
        }
        ::Sleep(20);
    }
    return condition();
}

}  // namespace VX::E2E
