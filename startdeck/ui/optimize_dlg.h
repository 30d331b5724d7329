// The startup manager window: four tabs over four lists (startup entries, tasks, services,
// the other places, listed only), the Scan / Cancel Scan, Change and Clean buttons and a status
// line left of them. A scan starts when the window opens; rows arrive from the scan thread in
// batches, and the window keeps answering while they do, while a scan is cancelled and while
// the lists are cleared. A row's context menu looks its file up, opens its location, copies
// it, changes or cleans it; Delete cleans the selected row after a confirmation, F5 scans.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "startdeck/scan/startup_speed_impl.h"
#include "startdeck/ui/item_outbox.h"
#include "startdeck/ui/item_rows.h"
#include "startdeck/ui/look_up_runner.h"
#include "startdeck/ui/status_text.h"
#include "vx/ui/dialog.h"
#include "vx/ui/dialog_keys.h"

class CVexilOptimizeDlg : public VX::UI::Dialog {
public:
    // Null sources, operations or checks: the machine's own.
    explicit CVexilOptimizeDlg(std::shared_ptr<Security::SourceSet> sources = nullptr,
                               std::shared_ptr<Security::ItemOperations> operations = nullptr,
                               std::shared_ptr<Security::ItemChecks> checks = nullptr);
    ~CVexilOptimizeDlg() override;

    void SetIcon(HICON icon) { icon_ = icon; }
    Security::StartupSpeedImpl& Impl() { return impl_; }
    Security::ItemOutbox& Outbox() { return outbox_; }
    // Whether the last scan's signature checks have not all answered yet.
    bool ChecksRunning() const { return checking_; }

    // The smallest client area: the three buttons and a few rows stay visible.
    static constexpr int kMinClientWidth = 432;
    static constexpr int kMinClientHeight = 160;
    // The Path column's width while the list is narrower than the five columns; wider lists
    // give it the rest of their width.
    static constexpr int kPathWidth = 500;
    // Text of rows whose file is missing; rows that Windows' own switch disables are drawn
    // in the system's grey text colour.
    static constexpr COLORREF kMissingFileColour = RGB(200, 40, 20);
    // Text of notable rows (ItemTrust::notes).
    static constexpr COLORREF kNotableColour = RGB(170, 0, 150);
    static constexpr int kPublisherWidth = 220;
    // The width of "Hide Windows entries" right of the tabs.
    static constexpr int kHideBoxWidth = 170;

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
    // The window's side of a scan that has started: button, status line, take timer.
    void OnScanStarted();
    void OnBnClickedClean();
    void OnBnClickedChange();
    void CleanRow(Security::ItemRows& rows, int row);
    void ChangeRow(Security::ItemRows& rows, int row);
    // Delete on a list: Clean after the user confirmed it.
    void ConfirmAndClean();
    // F5 anywhere in the window: a scan, unless one runs.
    void ScanKey();
    // WM_CONTEXTMENU from a list: the row menu at the row clicked or, from the keyboard
    // (`at` = -1), at the selected row.
    void OnContextMenu(HWND list, LPARAM at);
    void RunRowCommand(UINT command, Security::ItemRows& rows, int row);
    bool OnListNotify(Security::ItemRows& rows, NMHDR* header, LRESULT* result);
    LRESULT CustomDraw(const Security::ItemRows& rows, NMLVCUSTOMDRAW* draw) const;
    // Gives the Path column the list's width beyond the other columns, at least kPathWidth.
    static void FitPathColumn(HWND list);
    void SetStatus(const std::wstring& text);
    // A Look up file request's digest has arrived: the page opens.
    void OnLookUpHashed(WPARAM id);
    // Takes what waits in the outbox, for a few milliseconds at most per call, so that the
    // window goes back to its messages between batches; the finish sets the button.
    void TakeWaiting();
    void OnScanEnded();
    // Signature answers for rows, and the end of the checks.
    void ApplyAnswers(std::vector<Security::CheckAnswer>& answers);
    void OnChecksDone();
    static void RedrawIfOnPage(const Security::ItemRows& rows,
                               const std::vector<const StartupItem*>& answered);
    void OnHideWindowsClicked();
    // The status line once a scan has ended: its counts and the rows hidden.
    void ShowScanEndStatus();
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
    // The status line shows a scan's progress at most this often.
    static constexpr ULONGLONG kStatusMs = 250;

    HICON icon_ = nullptr;
    bool scanning_ = false;         // a scan started here has not been seen to finish
    bool startedEarly_ = false;     // the opening scan started before the window was made
    bool cancelled_ = false;        // Cancel Scan was pressed during the running scan
    bool checking_ = false;         // the running scan's signature checks have not all answered
    bool statusIsScanEnd_ = false;  // the status line shows the last scan's end
    int scanned_ = 0;               // entries the running scan has delivered
    ULONGLONG statusAt_ = 0;        // when the status line last showed the scan's progress
    Security::ItemRows rows_[4];
    // The rows' items by serial, for the checks' answers; answers whose row has not been
    // taken yet wait in pendingAnswers_.
    struct RowOfSerial {
        int list;
        StartupItem* item;
    };
    std::unordered_map<std::int32_t, RowOfSerial> rowOfSerial_;
    std::unordered_map<std::int32_t, ItemTrust> pendingAnswers_;
    ULONGLONG shownAt_[4] = {};
    Security::LookUpRunner lookUps_;
    // Declared before the scan's owner, so that it outlives every scan.
    Security::ItemOutbox outbox_;
    Security::StartupSpeedImpl impl_;
    VX::UI::DialogKeys keys_;
};
