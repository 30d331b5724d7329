// The connection list on screen: a child window holding a virtual report list view, fed by
// a worker thread that gathers the tables once per interval and posts the snapshot back.
// The window thread only merges, sorts and repaints, so it stays responsive.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "connview/conn_rows.h"
#include "connview/connection_source.h"

namespace VX::ConnView {

class ConnectionView {
public:
    // intervalMs 0: no timer; the view changes only through RefreshNow.
    explicit ConnectionView(std::shared_ptr<ConnectionSource> source, UINT intervalMs = 1000);
    ~ConnectionView();
    ConnectionView(const ConnectionView&) = delete;
    ConnectionView& operator=(const ConnectionView&) = delete;

    bool Create(HWND parent, const RECT& rect);
    void Move(const RECT& rect);

    HWND Window() const { return window_; }
    HWND List() const { return list_; }

    // Gathers on the calling thread and shows the result at once; returns the gather result.
    DWORD RefreshNow();

    const RowModel& Model() const { return model_; }

    // Durations of the work one refresh does, in milliseconds.
    struct Timing {
        double gatherMs = 0;    // table calls and process names (worker thread)
        double applyMs = 0;     // merge, sort and list update (window thread)
        double maxApplyMs = 0;  // longest window-thread update so far
        unsigned refreshes = 0;
    };
    Timing LastTiming() const;

private:
    struct Snapshot {
        std::vector<Endpoint> endpoints;
        double gatherMs = 0;
    };

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnNotify(NMHDR* header);
    void CreateColumns();
    void RequestRefresh();
    void TakeSnapshot();
    void Show(std::vector<Endpoint> endpoints);
    void UpdateSortArrows();
    void WorkerMain();
    void StopWorker();

    std::shared_ptr<ConnectionSource> source_;
    UINT intervalMs_;
    HWND window_ = nullptr;
    HWND list_ = nullptr;
    RowModel model_;
    bool inFlight_ = false;
    Timing timing_;
    std::wstring textBuffer_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool stop_ = false;
    std::unique_ptr<Snapshot> pending_;
    std::thread worker_;
};

}  // namespace VX::ConnView
