// The startup manager window: three tabs over three lists (startup entries, tasks,
// services) and the Scan / Cancel Scan, Change and Clean buttons. A scan starts when the
// window opens; rows arrive one by one from the scan thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "startdeck/scan/startup_speed_impl.h"
#include "startdeck/ui/item_outbox.h"
#include "vx/ui/dialog.h"

class CVexilOptimizeDlg : public VX::UI::Dialog {
public:
    // Null sources or operations: the machine's own.
    explicit CVexilOptimizeDlg(std::shared_ptr<Security::SourceSet> sources = nullptr,
                               std::shared_ptr<Security::ItemOperations> operations = nullptr);
    ~CVexilOptimizeDlg() override;

    void SetIcon(HICON icon) { icon_ = icon; }
    Security::StartupSpeedImpl& Impl() { return impl_; }

protected:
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
    void OnBnClickedClean();
    void OnBnClickedChange();
    void OnStartupItem(WPARAM wParam);
    // Appends the row of one posted copy (one of the running scan's, others are freed).
    void AddItemRow(WPARAM wParam);
    void OnScanFinished(WPARAM wParam);
    // The shown list stops drawing while rows arrive, and draws again on a timer or before
    // the list is used (tab change, Change, Clean, a new scan, the scan's finish).
    void FreezeIfShown(HWND list);
    void ThawList();
    void ClearList(HWND list);
    // The list of the selected tab and its one selected row's item; null unless exactly one
    // row is selected.
    StartupItem* SelectedItem(HWND* list, int* row);

    static void PostItem(const StartupItem* item);
    static void PostFinished();

    static constexpr UINT_PTR kThawTimer = 1;
    static constexpr UINT kThawMs = 500;

    HICON icon_ = nullptr;
    HWND frozen_ = nullptr;  // the list whose drawing is off, if any
    // Declared before the scan's owner, so that it outlives every scan.
    Security::ItemOutbox outbox_;
    Security::StartupSpeedImpl impl_;
};
