#pragma once

// The connection view that netpane hosts: a report list of the machine's TCP and UDP
// endpoints that fills the rectangle it is given and refreshes itself every second.
// Exported from connview.dll; netpane links it at load time.

#include <windows.h>

#if defined(VX_CONNVIEW_BUILD)
#define VX_CONNVIEW_API __declspec(dllexport)
#else
#define VX_CONNVIEW_API __declspec(dllimport)
#endif

namespace VX::ConnView {
class ConnectionView;
}

class VX_CONNVIEW_API NetworkRecordImpl {
public:
    NetworkRecordImpl();
    virtual ~NetworkRecordImpl();

    NetworkRecordImpl(const NetworkRecordImpl&) = delete;
    NetworkRecordImpl& operator=(const NetworkRecordImpl&) = delete;

    // Creates the view as a child of parent, placed at rect (client coordinates of parent).
    bool init(HWND parent, RECT rect);
    // Places the view at rect (client coordinates of the parent).
    void move(RECT rect);

private:
    VX::ConnView::ConnectionView* m_view = nullptr;
};
