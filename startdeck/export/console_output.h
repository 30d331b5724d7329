#pragma once

// Standard output and standard error of a program built without a console of its own. Std
// handles the program was given (a pipe, a file) are used as they are; when there are none,
// it attaches to the console of the process that started it (cmd, PowerShell), if any, and
// writes there. Lines go to a console as UTF-16, to anything else as UTF-8 with CRLF.

#include <windows.h>

#include <string_view>

#include "vx/win/scoped_handle.h"

namespace Security::Export {

class ConsoleOutput {
public:
    ConsoleOutput();
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    void Out(std::u16string_view line) { Write(out_, line); }
    void Err(std::u16string_view line) { Write(err_, line); }

private:
    static bool Usable(HANDLE handle);
    static void Write(HANDLE handle, std::u16string_view line);

    HANDLE out_ = nullptr;
    HANDLE err_ = nullptr;
    VX::Win::UniqueHandle console_;  // the parent's console, when attached to it
};

}  // namespace Security::Export
