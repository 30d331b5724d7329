// Black-box helpers for end-to-end tests: start a built program, find its windows, read and
// click them from this process, as a person (or an accessibility tool) would.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/rig/wait.h"
#include "tests/rig/windows.h"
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

using VX::TestRig::ItemText;
using VX::TestRig::WindowText;

// Rows of a list view in another process: one vector of column texts per row.
std::vector<std::vector<std::wstring>> ReadListView(HWND list, int columns);

// Index of the first row of a four-column report list whose first column reads `name`, with
// its cells; -1 when there is none.
int FindRow(HWND list, const std::wstring& name, std::vector<std::wstring>* cells = nullptr);

using VX::TestRig::Eventually;

}  // namespace VX::E2E
