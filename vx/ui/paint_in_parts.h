// A list view paints its header, its frame (border and scroll bars) and its rows in one
// WM_PAINT. With a visual style the header and the scroll bar's arrows are theme images that
// cost milliseconds each, and on a busy machine the three together keep the window from
// answering for over a tenth of a second. PaintInParts spreads such a paint over up to three
// WM_PAINTs, the frame, the header and the rows: messages sent to the window are answered
// between them.
#pragma once

#include <windows.h>

namespace VX::UI {

class PaintInParts {
public:
    // Installs the split on the list for its lifetime; false when it could not be installed
    // (the list then paints as usual).
    static bool Install(HWND list);

private:
    static LRESULT CALLBACK Proc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                 DWORD_PTR self);
    LRESULT OnPaint(HWND list, WPARAM wParam, LPARAM lParam);

    // The rows of the pending paint were put off so that the frame was painted alone.
    bool rowsPutOff_ = false;
};

}  // namespace VX::UI
