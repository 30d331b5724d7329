/*
 * Shows network endpoints in a virtual list view and keeps them fresh without gathering on the
 * window's thread. A timer tick wakes a worker, which gathers endpoints, merges them into a copy
 * of the shown rows and posts a message; the window then takes the snapshot and updates the list.
 * A row model is not altered once shared: a refresh or a column click builds a new one and swaps
 * it in through SetModel. Flags, the pending snapshot and the shown model cross threads under the
 * lock in WorkerState. Generation numbers, drawn as a gather starts, keep an older result from
 * replacing a newer one.
 */
#include "connview/connection_view.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "vx/win/scoped_handle.h"
#include "vx/win/srw_lock.h"

namespace VX::ConnView {

namespace {

constexpr wchar_t kClassName[] = L"VxConnectionView";
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kSnapshotReady = WM_APP + 1;
constexpr COLORREF kAddedColor = RGB(200, 245, 200);
constexpr COLORREF kRemovedColor = RGB(250, 200, 200);

struct ColumnLayout {
    const wchar_t* title;
    int width;
    int format;
};
// Must follow the order of Column, because a position in this array is cast to Column when a cell
// is drawn or a header is clicked. The assertion below checks only the number of entries, not
// their order.
constexpr ColumnLayout kColumns[] = {
    {L"Process", 150, LVCFMT_LEFT},     {L"PID", 60, LVCFMT_RIGHT},
    {L"Protocol", 80, LVCFMT_LEFT},     {L"Local Address", 200, LVCFMT_LEFT},
    {L"Local Port", 75, LVCFMT_RIGHT},  {L"Remote Address", 200, LVCFMT_LEFT},
    {L"Remote Port", 85, LVCFMT_RIGHT}, {L"State", 100, LVCFMT_LEFT},
};
static_assert(std::size(kColumns) == static_cast<std::size_t>(Column::Count));

// Finds the module from the address of this very function, so it works in a DLL as well as in an
// executable. The reference count is left unchanged, so the handle must not be freed.
HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Selection and focus by row key, so they follow their rows when the order changes.
struct SavedSelection {
    // Runs parallel to selectedAt: entry i of one is the key, entry i of the other the index that
    // row had.
    std::vector<RowKey> selected;
    std::vector<int> selectedAt;
    bool hasFocus = false;
    RowKey focus;
    int focusAt = -1;
};

// The list knows only indexes, so the model passed in must be the one it is showing; call this
// before SetModel swaps the rows.
SavedSelection SaveSelection(HWND list, const RowModel& model) {
    SavedSelection saved;
    const auto& rows = model.Rows();
    const int count = static_cast<int>(rows.size());
    // The bound stops the walk if the list reports an index the model does not have.
    for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0 && i < count;
         i = ListView_GetNextItem(list, i, LVNI_SELECTED)) {
        saved.selected.push_back(KeyOf(rows[static_cast<std::size_t>(i)]));
        saved.selectedAt.push_back(i);
    }
    const int focus = ListView_GetNextItem(list, -1, LVNI_FOCUSED);
    if (focus >= 0 && focus < count) {
        saved.hasFocus = true;
        saved.focus = KeyOf(rows[static_cast<std::size_t>(focus)]);
        saved.focusAt = focus;
    }
    return saved;
}

// Every selected row and the focused one are still at the index they had.
bool SelectionInPlace(const RowModel& model, const SavedSelection& saved) {
    // Lets Show leave the selection alone in the usual case. If a new row above pushes a selected
    // one from 5 to 6, Find gives 6 against a saved 5 and the answer is false; a row that is gone
    // fails the comparison as well.
    for (std::size_t i = 0; i < saved.selected.size(); ++i) {
        if (model.Find(saved.selected[i]) != saved.selectedAt[i]) {
            return false;
        }
    }
    return !saved.hasFocus || model.Find(saved.focus) == saved.focusAt;
}

void RestoreSelection(HWND list, const RowModel& model, const SavedSelection& saved) {
    // Index -1 means all items. Without this clearing, the old indexes would stay selected and
    // pass the selection on to whatever rows moved there.
    ListView_SetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (const RowKey& key : saved.selected) {
        const int i = model.Find(key);
        // A negative index means the row is no longer in the model, so it drops out of the
        // selection.
        if (i >= 0) {
            ListView_SetItemState(list, i, LVIS_SELECTED, LVIS_SELECTED);
        }
    }
    if (saved.hasFocus) {
        const int i = model.Find(saved.focus);
        if (i >= 0) {
            ListView_SetItemState(list, i, LVIS_FOCUSED, LVIS_FOCUSED);
            // The mark is the anchor for extending a selection with Shift, so it has to follow the
            // focused row.
            ListView_SetSelectionMark(list, i);
        }
    }
}

// Redraws the changed rows that are on screen (`changed` is ascending).
void RedrawShown(HWND list, const std::vector<int>& changed) {
    const int first = ListView_GetTopIndex(list);
    // One more than a page: the row cut off at the bottom shows too.
    const int last = first + ListView_GetCountPerPage(list);
    // With top row 20, 30 rows per page and changes at 3, 25, 50 and 60, the search skips 3, rows
    // 25 and 50 are redrawn, and 60 ends the loop.
    for (auto it = std::lower_bound(changed.begin(), changed.end(), first);
         it != changed.end() && *it <= last; ++it) {
        ListView_RedrawItems(list, *it, *it);
    }
}

void RestoreTopIndex(HWND list, int wantedTop) {
    const int top = ListView_GetTopIndex(list);
    if (top == wantedTop || ListView_GetItemCount(list) == 0) {
        return;
    }
    RECT item{};
    // In report view the list scrolls vertically by pixels, so the row distance is multiplied by
    // the height of one item: from top 0 to 12 at 17 pixels is 204. An empty list was ruled out
    // above, so item 0 exists.
    if (ListView_GetItemRect(list, 0, &item, LVIR_BOUNDS) && item.bottom > item.top) {
        ListView_Scroll(list, 0, (wantedTop - top) * (item.bottom - item.top));
    }
}

}  // namespace

// What the view and its worker share. The worker holds its own reference, so the block
// outlives the view while a gather still runs.
struct ConnectionView::WorkerState {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE wake = CONDITION_VARIABLE_INIT;
    // Set by the constructor before the worker starts and not replaced later, so both kinds of
    // gather read it without the lock. RefreshNow and the worker may call it at the same time, so
    // an implementation must allow that.
    std::shared_ptr<ConnectionSource> source;
    PostFunction post = &::PostMessageW;
    HWND window = nullptr;  // receives "snapshot ready"; null once the view ends
    bool stop = false;
    bool requested = false;                 // a timed gather is asked for
    bool inFlight = false;                  // asked for or running, and its snapshot not yet taken
    std::uint64_t generation = 0;           // of the gather started last, timed or by hand
    std::shared_ptr<const RowModel> shown;  // what the window shows; a gather merges into a copy
    // Holds at most one snapshot, since inFlight blocks a new request until the window has taken
    // this one.
    std::unique_ptr<Snapshot> pending;
};

// The parameter handed to the new thread: a share of the state, and a counted module handle that
// the thread must give back itself.
struct ConnectionView::WorkerStart {
    std::shared_ptr<WorkerState> state;
    HMODULE module;
};

ConnectionView::ConnectionView(std::shared_ptr<ConnectionSource> source, UINT intervalMs)
    : intervalMs_(intervalMs), state_(std::make_shared<WorkerState>()) {
    state_->source = std::move(source);
    // The worker starts from the same model object as the window, so Show can tell by pointer
    // whether the rows were replaced meanwhile.
    state_->shown = model_;
}

ConnectionView::~ConnectionView() {
    if (window_ != nullptr) {
        ::DestroyWindow(window_);
    }
    // Destroying the window has already done this through WM_DESTROY; repeating it is harmless and
    // covers a view that never had a window. It does not wait for the thread, which keeps its own
    // share of the state.
    StopWorker();
}

void ConnectionView::SetPostFunction(PostFunction post) {
    // The worker reads the function under the same lock, so a replacement takes effect at the next
    // post.
    VX::Win::ExclusiveLock hold(state_->lock);
    state_->post = post;
}

bool ConnectionView::Create(HWND parent, const RECT& rect) {
    if (window_ != nullptr || state_->source == nullptr) {
        return false;
    }
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_LISTVIEW_CLASSES};
    ::InitCommonControlsEx(&icc);

    const HINSTANCE module = ThisModule();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // The class is shared by all views in the module, so only the first one has to register it.
    if (!::GetClassInfoExW(module, kClassName, &wc)) {
        wc = WNDCLASSEXW{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &ConnectionView::WindowProc;
        wc.hInstance = module;
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kClassName;
        // Another thread may have registered the class since the check above; that counts as
        // success.
        if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            return false;
        }
    }
    // Passing this lets WindowProc fill in window_ during WM_NCCREATE, so it is already set when
    // the call returns. The control-parent style lets keyboard navigation in a dialog reach the
    // list inside.
    if (::CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, L"",
                          WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, module,
                          this) == nullptr) {
        return false;
    }
    // With LVS_OWNERDATA the list stores no text or rows, only a count and the item states; it
    // asks for each cell through LVN_GETDISPINFOW.
    list_ = ::CreateWindowExW(
        WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
        WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_OWNERDATA, 0, 0,
        rect.right - rect.left, rect.bottom - rect.top, window_, nullptr, module, nullptr);
    // Destroying the outer window also clears window_ and list_ by way of WM_NCDESTROY, so no
    // half-built view remains.
    if (list_ == nullptr) {
        ::DestroyWindow(window_);
        return false;
    }
    ListView_SetExtendedListViewStyle(
        list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_HEADERDRAGDROP);
    HFONT font = parent != nullptr
                     ? reinterpret_cast<HFONT>(::SendMessageW(parent, WM_GETFONT, 0, 0))
                     : nullptr;
    // WM_GETFONT answers null when a window uses the system font. Neither the parent's font nor
    // the stock one is owned here, so nothing deletes it.
    if (font == nullptr) {
        font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    }
    ::SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    CreateColumns();

    if (!StartWorker()) {
        ::DestroyWindow(window_);
        return false;
    }
    // An interval of 0 means no timer and no first gather: the list then fills only through
    // RefreshNow. Otherwise the request below spares the user an empty list for the first
    // interval.
    if (intervalMs_ != 0) {
        ::SetTimer(window_, kRefreshTimer, intervalMs_, nullptr);
        RequestRefresh();
    }
    return true;
}

void ConnectionView::Move(const RECT& rect) {
    if (window_ != nullptr) {
        ::MoveWindow(window_, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                     TRUE);
    }
}

// Gathers and shows on the calling thread, so it belongs on the window's thread and blocks it
// meanwhile. Rows that could be read are shown even when the returned code reports a failure.
DWORD ConnectionView::RefreshNow() {
    Snapshot snapshot;
    {
        VX::Win::ExclusiveLock hold(state_->lock);
        // Drawn before gathering, so a worker gather that began earlier loses. If the worker runs
        // as 7, this one becomes 8, and when 7 arrives later TakeSnapshot drops it.
        snapshot.generation = ++state_->generation;
    }
    snapshot.base = model_;
    const auto start = std::chrono::steady_clock::now();
    std::vector<Endpoint> endpoints;
    const DWORD rc = GatherEndpoints(*state_->source, endpoints);
    snapshot.gatherMs = MillisecondsSince(start);
    Merge(snapshot, std::move(endpoints));
    Show(std::move(snapshot));
    return rc;
}

bool ConnectionView::RefreshPending() const {
    VX::Win::ExclusiveLock hold(state_->lock);
    return state_->inFlight;
}

ConnectionView::Timing ConnectionView::LastTiming() const {
    return timing_;
}

void ConnectionView::CreateColumns() {
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        // The structure's text pointer is writable because it also serves for reading; inserting a
        // column does not write through it.
        column.pszText = const_cast<wchar_t*>(kColumns[i].title);
        column.cx = kColumns[i].width;
        column.fmt = kColumns[i].format;
        column.iSubItem = i;
        ListView_InsertColumn(list_, i, &column);
    }
    UpdateSortArrows();
}

void ConnectionView::UpdateSortArrows() {
    HWND header = ListView_GetHeader(list_);
    for (int i = 0; i < static_cast<int>(std::size(kColumns)); ++i) {
        HDITEMW item{};
        item.mask = HDI_FORMAT;
        // The present format is read first so that alignment and other flags survive; only the two
        // arrow bits are changed.
        Header_GetItem(header, i, &item);
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (i == static_cast<int>(model_->SortColumn())) {
            item.fmt |= model_->Ascending() ? HDF_SORTUP : HDF_SORTDOWN;
        }
        Header_SetItem(header, i, &item);
    }
}

// Ticks that come during a gather are dropped, not queued. With a 1000 ms interval and a gather of
// 2500 ms begun at 0, the ticks at 1000 and 2000 return early and the one at 3000 starts the next
// gather.
void ConnectionView::RequestRefresh() {
    {
        VX::Win::ExclusiveLock hold(state_->lock);
        if (state_->inFlight || state_->stop) {
            return;  // the previous snapshot is still being gathered
        }
        // The two flags end at different times: requested falls when the worker picks the job up,
        // inFlight only when the snapshot is taken or has come to nothing.
        state_->inFlight = true;
        state_->requested = true;
    }
    ::WakeConditionVariable(&state_->wake);
}

// The snapshot is moved out under the lock but shown after its release: Show reaches SetModel,
// which takes the same lock, and an SRW lock cannot be taken twice by one thread.
void ConnectionView::TakeSnapshot() {
    std::unique_ptr<Snapshot> snapshot;
    {
        VX::Win::ExclusiveLock hold(state_->lock);
        snapshot = std::move(state_->pending);
        state_->inFlight = false;
    }
    // A gather by hand that started later may already show newer endpoints.
    if (snapshot && snapshot->generation > shownGeneration_) {
        Show(std::move(*snapshot));
    }
}

// Works on the snapshot alone, so it needs no lock and runs on either thread. The base is copied
// because the other thread may be reading it.
void ConnectionView::Merge(Snapshot& snapshot, std::vector<Endpoint> endpoints) {
    const auto start = std::chrono::steady_clock::now();
    auto rows = std::make_shared<RowModel>(*snapshot.base);
    rows->Apply(std::move(endpoints));
    // These indexes come from comparing with the base, so they tell what to repaint only while the
    // list still shows that base.
    snapshot.changed = ChangedRows(snapshot.base->Rows(), rows->Rows());
    snapshot.rows = std::move(rows);
    snapshot.mergeMs = MillisecondsSince(start);
}

// model_ is changed only here, on the window's thread, which can therefore read it without the
// lock; the copy in shown is what the worker reads. Freeing many rows under the lock would make
// the worker wait.
void ConnectionView::SetModel(std::shared_ptr<const RowModel> model) {
    model_ = std::move(model);
    std::shared_ptr<const RowModel> old;  // let go after the lock
    {
        VX::Win::ExclusiveLock hold(state_->lock);
        old = std::exchange(state_->shown, model_);
    }
}

// The order matters: selection and top row are saved against the old model, then the model is
// swapped, the count set, and selection and scroll position put back before anything is repainted.
void ConnectionView::Show(Snapshot snapshot) {
    if (snapshot.generation <= shownGeneration_) {
        return;  // older than what the list shows
    }
    shownGeneration_ = snapshot.generation;
    const auto start = std::chrono::steady_clock::now();
    timing_.gatherMs = snapshot.gatherMs;
    // Copied before a possible second merge below, so the time of that merge counts towards
    // applyMs instead.
    timing_.mergeMs = snapshot.mergeMs;
    bool redrawAll = false;
    // Compares pointers, not rows: each sort or refresh installs a new object, so equal pointers
    // prove nothing changed since the gather began.
    if (snapshot.base != model_) {
        // The rows on show changed during the gather (a sort, a refresh by hand): merge the
        // gathered endpoints again onto them. Rows marked gone were not in the gather.
        std::vector<Endpoint> endpoints;
        for (const Row& row : snapshot.rows->Rows()) {
            if (row.mark != Mark::Removed) {
                endpoints.push_back(row.endpoint);
            }
        }
        snapshot.base = model_;
        Merge(snapshot, std::move(endpoints));
        redrawAll = true;
    }
    const SavedSelection saved = SaveSelection(list_, *model_);
    const int top = ListView_GetTopIndex(list_);
    const std::size_t before = model_->Rows().size();
    SetModel(std::move(snapshot.rows));
    const std::size_t after = model_->Rows().size();
    if (after != before) {
        // By default a new count repaints everything and may scroll. These flags suppress both, so
        // that an ordinary refresh touches only the rows that differ.
        ListView_SetItemCountEx(list_, static_cast<int>(after),
                                LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
    }
    if (!SelectionInPlace(*model_, saved)) {
        RestoreSelection(list_, *model_, saved);
    }
    RestoreTopIndex(list_, top);
    // If the old top row could not be kept, for instance because the list became shorter, other
    // rows may be on screen and the list of changes no longer covers them, so all is repainted.
    if (redrawAll || ListView_GetTopIndex(list_) != top) {
        ::InvalidateRect(list_, nullptr, FALSE);
    } else {
        RedrawShown(list_, snapshot.changed);
    }
    timing_.applyMs = MillisecondsSince(start);
    timing_.maxApplyMs = std::max(timing_.maxApplyMs, timing_.applyMs);
    ++timing_.refreshes;
}

LRESULT CALLBACK ConnectionView::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* self =
            static_cast<ConnectionView*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        // CreateWindowExW has not returned yet, but later creation messages reach HandleMessage,
        // which uses window_. Messages before this one find no object and get default handling.
        self->window_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<ConnectionView*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) {
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        // Runs also when the parent destroys its children, and keeps the destructor from
        // destroying a window that is already gone.
        self->window_ = nullptr;
        self->list_ = nullptr;
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
    // The system called in: nothing may unwind through its frames.
    try {
        return self->HandleMessage(msg, wp, lp);
    } catch (...) {
        return 0;
    }
}

LRESULT ConnectionView::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SIZE:
            // The first WM_SIZE comes while the window is being created, before the list exists.
            if (list_ != nullptr) {
                ::MoveWindow(list_, 0, 0, LOWORD(lp), HIWORD(lp), TRUE);
            }
            return 0;
        case WM_SETFOCUS:
            if (list_ != nullptr) {
                ::SetFocus(list_);
            }
            return 0;
        case WM_TIMER:
            if (wp == kRefreshTimer) {
                RequestRefresh();
                return 0;
            }
            break;
        case kSnapshotReady:
            TakeSnapshot();
            return 0;
        case WM_NOTIFY:
            return OnNotify(reinterpret_cast<NMHDR*>(lp));
        case WM_DESTROY:
            ::KillTimer(window_, kRefreshTimer);
            // Done while the handle is still valid, so the worker will not post to a destroyed
            // window.
            StopWorker();
            break;
        default:
            break;
    }
    return ::DefWindowProcW(window_, msg, wp, lp);
}

LRESULT ConnectionView::OnNotify(NMHDR* header) {
    if (header->hwndFrom != list_) {
        return 0;
    }
    // Points into the current model, so it must not be used after SetModel, which the column click
    // below calls.
    const auto& rows = model_->Rows();
    switch (header->code) {
        case LVN_GETDISPINFOW: {
            auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
            LVITEMW& item = info->item;
            if ((item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
                // Emptied first, so a request for a row or column outside the model shows a blank
                // cell.
                item.pszText[0] = L'\0';
                if (item.iItem >= 0 && item.iItem < static_cast<int>(rows.size()) &&
                    item.iSubItem >= 0 && item.iSubItem < static_cast<int>(Column::Count)) {
                    const std::u16string text = CellText(rows[static_cast<std::size_t>(item.iItem)],
                                                         static_cast<Column>(item.iSubItem));
                    // One place is kept for the terminator: with room for 260, a text of 300
                    // characters is cut to 259. The text is copied because the string is local to
                    // this block.
                    const std::size_t n =
                        std::min(text.size(), static_cast<std::size_t>(item.cchTextMax - 1));
                    std::copy_n(text.data(), n, reinterpret_cast<char16_t*>(item.pszText));
                    item.pszText[n] = L'\0';
                }
            }
            return 0;
        }
        case LVN_COLUMNCLICK: {
            // This is the column's own index, not its place on screen, so dragging headers around
            // does not change what gets sorted.
            const int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
            if (column < 0 || column >= static_cast<int>(Column::Count)) {
                return 0;
            }
            const SavedSelection saved = SaveSelection(list_, *model_);
            // Sorts a copy, since the worker may be merging from the current model. The swap also
            // makes Show merge a running gather again, so the new order is kept.
            auto sorted = std::make_shared<RowModel>(*model_);
            sorted->ClickColumn(static_cast<Column>(column));
            SetModel(std::move(sorted));
            RestoreSelection(list_, *model_, saved);
            UpdateSortArrows();
            ::InvalidateRect(list_, nullptr, FALSE);
            return 0;
        }
        case NM_CUSTOMDRAW: {
            auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
            // Only this answer makes the list send the stage for each item, where the colors are
            // set.
            if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
                return CDRF_NOTIFYITEMDRAW;
            }
            if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
                const auto index = static_cast<std::size_t>(draw->nmcd.dwItemSpec);
                if (index < rows.size()) {
                    if (rows[index].mark == Mark::Added) {
                        draw->clrTextBk = kAddedColor;
                    } else if (rows[index].mark == Mark::Removed) {
                        draw->clrTextBk = kRemovedColor;
                    }
                }
                // Tells the control to use the colors just set; rows without a mark keep the
                // default ones.
                return CDRF_NEWFONT;
            }
            return CDRF_DODEFAULT;
        }
        default:
            return 0;
    }
}

bool ConnectionView::StartWorker() {
    // The worker's own reference on this module, given back as the thread ends.
    HMODULE module = nullptr;
    // Without the unchanged-refcount flag this call adds a reference, so the code stays loaded
    // while the thread runs. Until the thread exists, moduleRef gives it back on failure.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCWSTR>(&ThisModule), &module)) {
        return false;
    }
    VX::Win::UniqueModule moduleRef(module);
    {
        VX::Win::ExclusiveLock hold(state_->lock);
        state_->window = window_;
    }
    auto start = std::make_unique<WorkerStart>(WorkerStart{state_, module});
    // The handle is closed on return and nobody waits on it; closing it does not end the thread.
    // The window was stored above, before the worker could need it.
    const VX::Win::UniqueHandle thread(
        ::CreateThread(nullptr, 0, &ConnectionView::WorkerThread, start.get(), 0, nullptr));
    if (!thread) {
        return false;
    }
    // Both now belong to the thread.
    start.release();
    moduleRef.Release();
    return true;
}

DWORD WINAPI ConnectionView::WorkerThread(void* param) {
    HMODULE module = nullptr;
    {
        const std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(param));
        // Copied out because the block is destroyed at the end of this scope. The scope must close
        // before the exit call, which does not return, so no destructor would run after it.
        module = start->module;
        RunWorker(*start->state);
    }
    // This code may be held in memory by nothing but the worker's reference.
    ::FreeLibraryAndExitThread(module, 0);
    return 0;
}

void ConnectionView::RunWorker(WorkerState& state) noexcept {
    // Kept until the next gather, so the rows the window stops showing are freed here.
    std::shared_ptr<const RowModel> base;
    for (;;) {
        std::uint64_t generation = 0;
        std::shared_ptr<const RowModel> shown;
        {
            VX::Win::ExclusiveLock hold(state.lock);
            // A loop, because a condition variable may wake without cause. The wait releases the
            // lock and holds it again on return, so the flags are always read under it.
            while (!state.stop && !state.requested) {
                ::SleepConditionVariableSRW(&state.wake, &state.lock, INFINITE, 0);
            }
            if (state.stop) {
                return;
            }
            state.requested = false;
            // Numbered under the lock that RefreshNow uses, so the two never draw the same number.
            generation = ++state.generation;
            shown = state.shown;
        }
        base = std::move(shown);

        std::unique_ptr<Snapshot> snapshot;
        try {
            snapshot = std::make_unique<Snapshot>();
            snapshot->base = base;
            snapshot->generation = generation;
            const auto start = std::chrono::steady_clock::now();
            std::vector<Endpoint> endpoints;
            // The result code is not used here: whatever rows were read are merged.
            GatherEndpoints(*state.source, endpoints);
            snapshot->gatherMs = MillisecondsSince(start);
            Merge(*snapshot, std::move(endpoints));
        } catch (...) {
            snapshot.reset();  // out of memory: no snapshot this time
        }

        VX::Win::ExclusiveLock hold(state.lock);
        if (state.stop) {
            return;  // the view has ended: the result is dropped
        }
        if (snapshot) {
            // Stored before posting and under the lock, so the window cannot look for the snapshot
            // before it is there. If posting fails, it is withdrawn before anyone could see it.
            state.pending = std::move(snapshot);
            if (state.post(state.window, kSnapshotReady, 0, 0)) {
                continue;  // the window takes it and clears inFlight
            }
            state.pending.reset();
        }
        // Nothing will arrive: the next timer tick may ask again.
        state.inFlight = false;
    }
}

// Only signals: an idle worker wakes and leaves, while a running gather finishes first and its
// result is dropped at the second stop check.
void ConnectionView::StopWorker() noexcept {
    {
        VX::Win::ExclusiveLock hold(state_->lock);
        state_->stop = true;
        state_->window = nullptr;
        state_->pending.reset();
    }
    ::WakeConditionVariable(&state_->wake);
}

}  // namespace VX::ConnView
