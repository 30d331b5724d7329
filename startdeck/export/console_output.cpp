#include "startdeck/export/console_output.h"

#include <string>

#include "startdeck/export/utf8.h"

namespace Security::Export {

ConsoleOutput::ConsoleOutput()
    : out_(::GetStdHandle(STD_OUTPUT_HANDLE)), err_(::GetStdHandle(STD_ERROR_HANDLE)) {
    if (Usable(out_) && Usable(err_)) {
        return;
    }
    // ERROR_ACCESS_DENIED: this process has a console already (Wine gives a program the
    // console of the process that started it).
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::GetLastError() != ERROR_ACCESS_DENIED) {
        return;
    }
    console_.Reset(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                 nullptr));
    if (!Usable(out_)) {
        out_ = console_.Get();
    }
    if (!Usable(err_)) {
        err_ = console_.Get();
    }
}

bool ConsoleOutput::Usable(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::SetLastError(ERROR_SUCCESS);
    return ::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == ERROR_SUCCESS;
}

void ConsoleOutput::Write(HANDLE handle, std::u16string_view line) {
    if (!Usable(handle)) {
        return;
    }
    std::u16string text(line);
    text += u"\r\n";
    DWORD mode = 0;
    DWORD done = 0;
    if (::GetConsoleMode(handle, &mode)) {
        ::WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
        return;
    }
    const std::string bytes = ToUtf8(text);
    ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
}

}  // namespace Security::Export
