// List-view changes made without drawing. A new count, a scroll or a selection each make
// the list draw at once: its scroll bar on the spot (costly with a visual style: the arrows
// are theme images), and for a scroll its rows too, before the call returns. On a busy
// machine that keeps the window from answering for tens of milliseconds per call.
#pragma once

#include <windows.h>

namespace VX::UI {

// While it lives, changes to the list only change its state. The list is marked not to be
// drawn with the window's own WM_SETREDRAW handling, which the list itself does not see:
// it keeps its scroll state current, and turning drawing back on does not redraw it all at
// once. At the end its rows and frame are invalidated, to be painted on the next WM_PAINT.
// A list that is not shown is left as it is.
class QuietListChange {
public:
    explicit QuietListChange(HWND list);
    QuietListChange(const QuietListChange&) = delete;
    QuietListChange& operator=(const QuietListChange&) = delete;
    ~QuietListChange();

private:
    HWND list_;
    HWND header_;
    bool quieted_ = false;
    bool headerDue_ = false;  // the header had a paint due, which turning drawing off drops
};

}  // namespace VX::UI
