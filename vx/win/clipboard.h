// Text onto the clipboard.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

#include "vx/win/scoped_handle.h"

namespace VX::Win {

// The clipboard, open for one scope.
class ClipboardHold {
public:
    explicit ClipboardHold(HWND owner) : open_(::OpenClipboard(owner) != FALSE) {}
    ClipboardHold(const ClipboardHold&) = delete;
    ClipboardHold& operator=(const ClipboardHold&) = delete;
    ~ClipboardHold() {
        if (open_) {
            ::CloseClipboard();
        }
    }
    explicit operator bool() const { return open_; }

private:
    bool open_;
};

// Replaces the clipboard's content with `text` (CF_UNICODETEXT), owned by `owner`. False when
// the clipboard could not be opened (another program holds it) or memory could not be had;
// the thread's last error then tells which.
inline bool SetClipboardText(HWND owner, const std::wstring& text) {
    const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
    UniqueGlobalBlock block(::GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!block) {
        return false;
    }
    void* data = ::GlobalLock(block.Get());
    if (data == nullptr) {
        return false;
    }
    std::memcpy(data, text.c_str(), bytes);
    ::GlobalUnlock(block.Get());

    ClipboardHold clipboard(owner);
    if (!clipboard || !::EmptyClipboard() ||
        ::SetClipboardData(CF_UNICODETEXT, block.Get()) == nullptr) {
        return false;
    }
    block.Release();  // the clipboard owns it now
    return true;
}

}  // namespace VX::Win
