// Look up file's hashing, off the window thread: a large file or a slow drive never holds the
// window. Each request hashes on a thread of its own and posts the window its id when done;
// the window takes the result and opens the page. An id the runner did not hand out (another
// sender's message) gives nothing.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Security {

constexpr UINT WM_LOOKUP_HASHED = WM_USER + 120;

class LookUpRunner {
public:
    struct Result {
        std::wstring file;
        std::wstring name;      // the row's name, for the status line
        std::string hexDigest;  // empty when the file could not be read
    };

    // Window thread. False when no thread could be started.
    bool Start(HWND window, const std::wstring& file, const std::wstring& name);
    // The finished request `id` (WM_LOOKUP_HASHED's wParam), once.
    std::optional<Result> Take(WPARAM id);

private:
    struct Job;
    std::map<WPARAM, std::shared_ptr<Job>> jobs_;
    WPARAM next_ = 0;
};

}  // namespace Security
