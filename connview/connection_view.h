// The connection list on screen: a child window holding a virtual report list view, fed by
// a worker thread that gathers the tables once per interval, merges and sorts them into a
// copy of the rows on show and posts the new rows back with the indices that read
// differently. The window thread swaps the rows in and redraws only those indices.
//
// The worker shares only a small state block with the view, never the view itself: when the
// window ends it tells the worker to stop and does not wait for a gather to finish; the
// worker drops its result, frees the block and ends. It holds a reference on the module that
// contains its code until it has ended, so unloading the library cannot pull the code away.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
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
    // A timed gather that started earlier and ends later is not shown over it.
    DWORD RefreshNow();

    // A timed gather has been asked for or runs, and its snapshot has not been taken yet.
    bool RefreshPending() const;

    // How the worker posts "snapshot ready" to the window (PostMessageW). Tests replace it to
    // see a failed post; set before Create.
    using PostFunction = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
    void SetPostFunction(PostFunction post);

    const RowModel& Model() const { return *model_; }

    // Durations of the work one refresh does, in milliseconds.
    struct Timing {
        double gatherMs = 0;    // table calls and process names (worker thread)
        double mergeMs = 0;     // merge, sort and finding the changed rows (worker thread)
        double applyMs = 0;     // taking the rows and updating the list (window thread)
        double maxApplyMs = 0;  // longest window-thread update so far
        unsigned refreshes = 0;
    };
    Timing LastTiming() const;

private:
    // One gather merged into a copy of `base`, the rows on show when it started.
    struct Snapshot {
        std::shared_ptr<const RowModel> base;
        std::shared_ptr<const RowModel> rows;
        std::vector<int> changed;  // indices of `rows` that read differently than in `base`
        double gatherMs = 0;
        double mergeMs = 0;
        std::uint64_t generation = 0;
    };
    struct WorkerState;
    struct WorkerStart;

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnNotify(NMHDR* header);
    void CreateColumns();
    bool StartWorker();
    void RequestRefresh();
    void TakeSnapshot();
    static void Merge(Snapshot& snapshot, std::vector<Endpoint> endpoints);
    // Shows a snapshot unless a gather started later is already shown.
    void Show(Snapshot snapshot);
    void SetModel(std::shared_ptr<const RowModel> model);
    void UpdateSortArrows();
    void StopWorker() noexcept;
    static DWORD WINAPI WorkerThread(void* param);
    static void RunWorker(WorkerState& state) noexcept;

    UINT intervalMs_;
    HWND window_ = nullptr;
    HWND list_ = nullptr;
    // Never changed in place: the worker merges into a copy of it.
    std::shared_ptr<const RowModel> model_ = std::make_shared<RowModel>();
    Timing timing_;
    std::uint64_t shownGeneration_ = 0;
    // Shared with the worker thread, which may outlive the view.
    std::shared_ptr<WorkerState> state_;
};

}  // namespace VX::ConnView
