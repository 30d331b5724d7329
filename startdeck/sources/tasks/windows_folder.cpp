#include "startdeck/sources/tasks/windows_folder.h"

#include <windows.h>

namespace {

// Asks for the size first and reads again when the answer grew in between; empty on failure.
template <typename Call>
std::wstring ReadFolder(Call call) {
    std::wstring text(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const UINT length = call(text.data(), static_cast<UINT>(text.size()));
        if (length == 0) {
            return {};
        }
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        text.assign(length, L'\0');  // `length` counts the terminator here
    }
    return {};
}

}  // namespace

std::wstring WindowsFolder() {
    return ReadFolder([](wchar_t* b, UINT n) { return ::GetWindowsDirectoryW(b, n); });
}

std::wstring SystemWindowsFolder() {
    return ReadFolder([](wchar_t* b, UINT n) { return ::GetSystemWindowsDirectoryW(b, n); });
}
