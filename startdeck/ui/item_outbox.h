// The road of items from the scan thread to the window. The scan's callbacks copy each item
// to the heap and post it with the number of the scan that made it; the window takes back
// only copies this outbox handed over, so a WM_STARTUP_ITEM with any other value (any process
// can post one) is ignored. Copies whose post fails, that arrive after the window went, or
// that belong to an earlier scan are freed here.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <unordered_map>

#include "startdeck/scan/startup_item.h"

namespace Security {

constexpr UINT WM_STARTUP_ITEM = WM_USER + 100;
constexpr UINT WM_SCAN_FINISHED = WM_USER + 110;

struct ItemCopyDeleter {
    void operator()(StartupItem* item) const;
};
using ItemCopy = std::unique_ptr<StartupItem, ItemCopyDeleter>;

class ItemOutbox {
public:
    ItemOutbox();
    // Frees the copies still on their way.
    ~ItemOutbox();
    ItemOutbox(const ItemOutbox&) = delete;
    ItemOutbox& operator=(const ItemOutbox&) = delete;

    // Window thread.
    void Open(HWND target) { target_.store(target); }
    // Nothing is posted any more; copies on their way are freed. First thing when the window
    // goes (posting to a null window would land in the scan thread's own queue).
    void Close();
    // A new scan: copies and finishes of earlier scans become stale.
    void BeginScan() { scan_.fetch_add(1); }
    // The posted copy `wParam` handed back, or null when this outbox did not hand it over.
    // `current` tells whether it belongs to the running scan.
    ItemCopy Take(WPARAM wParam, bool* current);
    bool IsCurrentFinish(WPARAM wParam) const { return wParam == scan_.load(); }

    // Scan thread.
    void PostItem(const StartupItem& item);
    void PostFinished();

    // Copies made for the window that are still alive (posted, held or owned by a row).
    static long LiveCopies();
    static StartupItem* NewCopy(const StartupItem& item);

private:
    SRWLOCK lock_;
    std::unordered_map<StartupItem*, UINT_PTR> onTheWay_;  // copy -> scan number
    std::atomic<HWND> target_{nullptr};
    std::atomic<UINT_PTR> scan_{0};
};

}  // namespace Security
