// The startup manager window: four tabs over four lists (startup entries, tasks, services,
// the other places, listed only) and the Scan / Cancel Scan, Change and Clean buttons. A scan
// starts when the window opens; rows arrive from the scan thread in batches, and the window
// keeps answering while they do, while a scan is cancelled and while the lists are cleared.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "startdeck/scan/startup_speed_impl.h"
#include "startdeck/ui/item_outbox.h"
#include "startdeck/ui/item_rows.h"
#include "vx/ui/dialog.h"

class CVexilOptimizeDlg : public VX::UI::Dialog {
public:
    // Null sources or operations: the machine's own.
    explicit CVexilOptimizeDlg(std::shared_ptr<Security::SourceSet> sources = nullptr,
                               std::shared_ptr<Security::ItemOperations> operations = nullptr);
    ~CVexilOptimizeDlg() override;

    void SetIcon(HICON icon) { icon_ = icon; }
    Security::StartupSpeedImpl& Impl() { return impl_; }
    Security::ItemOutbox& Outbox() { return outbox_; }

    // The smallest client area: the three buttons and a few rows stay visible.
    static constexpr int kMinClientWidth = 432;
    static constexpr int kMinClientHeight = 160;

protected:
    void OnBeforeCreate() override;
    BOOL OnInitDialog() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnNotify(NMHDR* header, LRESULT* result) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroy() override;
    void OnTimer(UINT_PTR id) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void InitListColumns(HWND list);
    void LayoutControls();
    void OnTabSelChange();
    void OnBnClickedScan();
    // Starts a scan whose rows the window will take; false when the thread cannot start.
    bool StartScan();
    void OnBnClickedClean();
    void OnBnClickedChange();
    // Takes what waits in the outbox, for a few milliseconds at most per call, so that the
    // window goes back to its messages between batches; the finish sets the button.
    void TakeWaiting();
    void OnScanEnded();
    // Lets the lists show the rows they hold: at once while a list's first page is not full
    // or when `all`, else at most every kShowMs per list.
    void ShowRows(bool all);
    void ClearLists();
    void OnGetMinMaxInfo(MINMAXINFO* info) const;
    Security::ItemRows* RowsOf(HWND list);
    // The rows of the selected tab's list and its one selected row; null unless exactly one
    // row is selected.
    Security::ItemRows* SelectedRow(int* row);

    static void PostItem(const StartupItem* item);
    static void PostFinished();

    // While a scan runs, the window also looks at the outbox on this timer: a notice that
    // could not be posted (a full message queue) only delays rows.
    static constexpr UINT_PTR kTakeTimer = 1;
    static constexpr UINT kTakeMs = 100;
    static constexpr ULONGLONG kShowMs = 250;

    HICON icon_ = nullptr;
    bool scanning_ = false;      // a scan started here has not been seen to finish
    bool startedEarly_ = false;  // the opening scan started before the window was made
    Security::ItemRows rows_[4];
    ULONGLONG shownAt_[4] = {};
    // Declared before the scan's owner, so that it outlives every scan.
    Security::ItemOutbox outbox_;
    Security::StartupSpeedImpl impl_;
};
