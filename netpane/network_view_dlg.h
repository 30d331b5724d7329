// The connection view's top-level window: a resizable dialog whose client area the view
// fills. It writes its handle into the single-instance mapping once it exists.
#pragma once

#include <windows.h>

#include "connview/network_record_impl.h"
#include "vx/ui/dialog.h"
#include "vx/win/scoped_handle.h"

class CVexilNetworkViewDlg : public VX::UI::Dialog {
public:
    // `mapping` may be empty (the mapping could not be made).
    explicit CVexilNetworkViewDlg(VX::Win::UniqueHandle mapping);

    // Called once the window has ended.
    void CloseMapping() { mapping_.Reset(); }

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    HICON icon_;
    // Made before the window and destroyed after it (members go in reverse order).
    NetworkRecordImpl view_;
    VX::Win::UniqueHandle mapping_;
};
