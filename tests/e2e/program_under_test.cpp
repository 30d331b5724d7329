/*
 * Starts a program from the test binary's directory, tracks it by process handle, and reads list
 * views that belong to another process. Start must succeed before the waiting and ending methods
 * have anything to act on; without a process they report false or do nothing. List reading needs
 * no started program, only a window handle, and works by lending the list's process a buffer to
 * write into.
 */
#include "tests/e2e/program_under_test.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>

#include "tests/rig/test_rig.h"

namespace VX::E2E {

bool ProgramUnderTest::Start(const std::wstring& exe, const std::wstring& arguments) {
    std::wstring path = VX::TestRig::BinaryDirectory() + exe;
    // The path is quoted so that spaces in it don't split it; arguments follow one space,
    // unaltered, so "-Start " keeps its trailing space.
    std::wstring commandLine = L"\"" + path + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // Under a loaded Wine a start has been seen to fail now and then before the program ran
    // (seen once in a full run, cause not known yet): say so with the error and try again for
    // a few seconds, so that a refusal that lasts still fails the test.
    const bool started = VX::TestRig::Eventually(
        [&] {
            // The null environment makes the child inherit this process's variables as they are
            // now, so tests set theirs before Start. CreateProcessW may write to the command line,
            // hence data() of a non-const string.
            if (::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                 nullptr, nullptr, &startup, &info)) {
                return true;
            }
            std::fprintf(stderr, "CreateProcessW(%ls) failed: error %lu\n", path.c_str(),
                         ::GetLastError());
            return false;
        },
        5000, 100);
    if (!started) {
        return false;
    }
    VX::Win::UniqueHandle thread(info.hThread);
    // While this handle is open Windows can't reuse the process id, so finding windows by pid_
    // can't match a later process.
    process_.Reset(info.hProcess);
    pid_ = info.dwProcessId;
    return true;
}

bool ProgramUnderTest::WaitExit(DWORD ms, DWORD* exitCode) {
    if (!process_ || ::WaitForSingleObject(process_.Get(), ms) != WAIT_OBJECT_0) {
        return false;
    }
    if (exitCode != nullptr) {
        ::GetExitCodeProcess(process_.Get(), exitCode);
    }
    return true;
}

bool ProgramUnderTest::Running() const {
    // A zero wait only polls: time-out means not yet ended.
    return process_ && ::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
}

void ProgramUnderTest::Kill() {
    if (Running()) {
        ::TerminateProcess(process_.Get(), 99);
        ::WaitForSingleObject(process_.Get(), 5000);
    }
}

// Rows are read one message at a time, not as a snapshot, so the list should be still. Failure to
// open the process or allocate gives no rows, just like an empty list.
std::vector<std::vector<std::wstring>> ReadListView(HWND list, int columns) {
    std::vector<std::vector<std::wstring>> rows;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(list, &pid);
    VX::Win::UniqueHandle process(
        ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid));
    if (!process) {
        return rows;
    }
    // An LVITEMW and its text buffer inside the other process.
    constexpr SIZE_T kTextChars = 1040;
    void* remote = ::VirtualAllocEx(process.Get(), nullptr, sizeof(LVITEMW) + kTextChars * 2,
                                    MEM_COMMIT, PAGE_READWRITE);
    if (remote == nullptr) {
        return rows;
    }
    // Valid only in the other process; here it is just an address to pass on.
    auto* remoteText = reinterpret_cast<wchar_t*>(static_cast<BYTE*>(remote) + sizeof(LVITEMW));
    const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        std::vector<std::wstring> cells;
        for (int column = 0; column < columns; ++column) {
            LVITEMW item{};
            item.iSubItem = column;
            item.pszText = remoteText;
            item.cchTextMax = kTextChars;
            ::WriteProcessMemory(process.Get(), remote, &item, sizeof(item), nullptr);
            // Windows doesn't marshal this message's pointers between processes, so both the item
            // and its text must lie in the list's own memory. The result is the text length
            // without the terminator.
            LRESULT n =
                ::SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(remote));
            wchar_t text[kTextChars] = {};
            if (n > 0) {
                ::ReadProcessMemory(process.Get(), remoteText, text,
                                    static_cast<SIZE_T>(n) * sizeof(wchar_t), nullptr);
            }
            cells.emplace_back(text, static_cast<size_t>(n > 0 ? n : 0));
        }
        rows.push_back(std::move(cells));
    }
    ::VirtualFreeEx(process.Get(), remote, 0, MEM_RELEASE);
    return rows;
}

int FindRow(HWND list, const std::wstring& name, std::vector<std::wstring>* cells) {
    const auto rows = ReadListView(list, 4);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i][0] == name) {
            if (cells != nullptr) {
                *cells = rows[i];
            }
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace VX::E2E
