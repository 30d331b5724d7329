#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vx/ui/app.h"
#include "vx/ui/controls.h"
#include "vx/ui/paint_in_parts.h"
#include "vx/ui/quiet_list_change.h"

namespace VX::UI {
namespace {

constexpr int kRows = 10000;

// What was painted while one message was dispatched.
struct Painted {
    int header = 0;  // the header's WM_PAINTs
    int frame = 0;   // the list's WM_NCPAINTs
    int rows = 0;    // cells asked of the owner (the list paints rows)

    bool operator==(const Painted&) const = default;
};

void PrintTo(const Painted& p, std::ostream* os) {
    *os << "{header " << p.header << ", frame " << p.frame << ", rows " << p.rows << "}";
}

// A shown top-level window with an owner-data report list of kRows rows; counts what the
// list and its header paint.
class ListPaintTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitCommonControls();
        WNDCLASSW wc{};
        wc.lpfnWndProc = &OwnerProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = L"VxListPaintTest";
        ::RegisterClassW(&wc);
    }

    void SetUp() override {
        owner_ = ::CreateWindowExW(0, L"VxListPaintTest", L"list paint", WS_OVERLAPPEDWINDOW, 50,
                                   50, 420, 260, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        ::SetWindowLongPtrW(owner_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        list_ = ::CreateWindowExW(
            0, WC_LISTVIEWW, L"",
            WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPCHILDREN | LVS_REPORT | LVS_OWNERDATA, 0, 20,
            400, 180, owner_, nullptr, nullptr, nullptr);
        ASSERT_NE(list_, nullptr);
        ListAddColumn(list_, L"Name", 120);
        ListAddColumn(list_, L"Path", 200);
        ::SendMessageW(list_, LVM_SETITEMCOUNT, kRows, 0);
        header_ = reinterpret_cast<HWND>(::SendMessageW(list_, LVM_GETHEADER, 0, 0));
        ASSERT_NE(header_, nullptr);
        ::SetWindowSubclass(header_, &CountProc, 1, reinterpret_cast<DWORD_PTR>(this));
        ::ShowWindow(owner_, SW_SHOWNOACTIVATE);
        PaintAll();
    }

    void TearDown() override {
        if (owner_ != nullptr) {
            ::DestroyWindow(owner_);
        }
    }

    // Counts the frame's paints; installed after PaintInParts, so it sees what that passes on.
    void CountFrames() {
        ::SetWindowSubclass(list_, &CountProc, 2, reinterpret_cast<DWORD_PTR>(this));
    }

    void PaintAll() {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&msg);
        }
    }

    // Dispatches the thread's WM_PAINTs one at a time until no window is left to paint, and
    // what each of the list's painted; at most `limit` of them.
    std::vector<Painted> PaintOneByOne(int limit = 10) {
        std::vector<Painted> paints;
        MSG msg;
        while (static_cast<int>(paints.size()) < limit &&
               ::PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
            now_ = {};
            ::DispatchMessageW(&msg);
            if (msg.hwnd == list_ || msg.hwnd == header_) {
                paints.push_back(now_);
            }
        }
        return paints;
    }

    bool Due(HWND window) const { return ::GetUpdateRect(window, nullptr, FALSE) != FALSE; }

    HWND owner_ = nullptr;
    HWND list_ = nullptr;
    HWND header_ = nullptr;
    Painted now_;
    int listPaints_ = 0;  // the list's WM_PAINTs, whether or not they paint rows

private:
    static LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<ListPaintTest*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == WM_NOTIFY && self != nullptr) {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header->hwndFrom == self->list_ && header->code == LVN_GETDISPINFOW) {
                auto& item = reinterpret_cast<NMLVDISPINFOW*>(lParam)->item;
                ++self->now_.rows;
                if ((item.mask & LVIF_TEXT) != 0 && item.cchTextMax > 0) {
                    lstrcpynW(item.pszText, std::to_wstring(item.iItem).c_str(), item.cchTextMax);
                }
                return 0;
            }
        }
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }

    static LRESULT CALLBACK CountProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR ref) {
        auto* self = reinterpret_cast<ListPaintTest*>(ref);
        if (id == 1 && message == WM_PAINT) {
            ++self->now_.header;
        }
        if (id == 2 && message == WM_NCPAINT) {
            ++self->now_.frame;
        }
        if (id == 2 && message == WM_PAINT) {
            ++self->listPaints_;
        }
        return ::DefSubclassProc(hwnd, message, wParam, lParam);
    }
};

// Header, frame and rows all due: three paints, one part each, and nothing left due. On its
// own the list paints all three in one.
TEST_F(ListPaintTest, PaintInPartsSpreadsAPaintOverThreeWakeUps) {
    ASSERT_TRUE(PaintInParts::Install(list_));
    CountFrames();
    ::RedrawWindow(list_, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
    const std::vector<Painted> paints = PaintOneByOne();
    ASSERT_EQ(paints.size(), 3u);
    EXPECT_EQ(paints[0], (Painted{0, 1, 0}));
    EXPECT_EQ(paints[1], (Painted{1, 0, 0}));
    EXPECT_EQ(paints[2].frame + paints[2].header, 0);
    EXPECT_GT(paints[2].rows, 0);
    EXPECT_FALSE(Due(list_));
    EXPECT_FALSE(Due(header_));
}

// Whatever is due, the split ends with everything painted within three paints.
TEST_F(ListPaintTest, PaintInPartsLeavesNothingDue) {
    ASSERT_TRUE(PaintInParts::Install(list_));
    CountFrames();
    const struct {
        const char* what;
        UINT flags;
        bool rows;
    } cases[] = {
        {"rows", RDW_INVALIDATE | RDW_NOCHILDREN, true},
        {"rows, erased", RDW_INVALIDATE | RDW_ERASE | RDW_NOCHILDREN, true},
        {"rows and frame", RDW_INVALIDATE | RDW_FRAME | RDW_NOCHILDREN, true},
        {"header", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.flags != 0) {
            ::RedrawWindow(list_, nullptr, nullptr, c.flags);
        } else {
            ::InvalidateRect(header_, nullptr, TRUE);
        }
        const std::vector<Painted> paints = PaintOneByOne();
        EXPECT_LE(paints.size(), 3u);
        int rows = 0;
        for (const auto& p : paints) {
            rows += p.rows;
        }
        EXPECT_EQ(rows > 0, c.rows);
        EXPECT_FALSE(Due(list_));
        EXPECT_FALSE(Due(header_));
    }
}

// A new count, a selection and a scroll made quietly: none of them paints the list, the list
// has taken every one of them in (scroll bar included), and the rows and frame are painted on
// the next paint; the header, unchanged, is not.
TEST_F(ListPaintTest, QuietChangePaintsNothingUntilTheNextPaint) {
    CountFrames();
    const int target = kRows * 3 / 2;
    now_ = {};
    listPaints_ = 0;
    {
        QuietListChange quiet(list_);
        ::SendMessageW(list_, LVM_SETITEMCOUNT, kRows * 2, LVSICF_NOINVALIDATEALL);
        ListView_SetItemState(list_, target, LVIS_SELECTED, LVIS_SELECTED);
        ::SendMessageW(list_, LVM_ENSUREVISIBLE, target, FALSE);
    }
    EXPECT_EQ(now_.frame, 0);
    EXPECT_EQ(listPaints_, 0);
    EXPECT_TRUE(::IsWindowVisible(list_));
    EXPECT_EQ(::SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0), kRows * 2);
    EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_SELECTED), target);
    const auto top = static_cast<int>(::SendMessageW(list_, LVM_GETTOPINDEX, 0, 0));
    const auto perPage = static_cast<int>(::SendMessageW(list_, LVM_GETCOUNTPERPAGE, 0, 0));
    EXPECT_LE(top, target);
    EXPECT_LT(target, top + perPage);
    SCROLLINFO bar{};
    bar.cbSize = sizeof(bar);
    bar.fMask = SIF_POS | SIF_RANGE;
    ASSERT_TRUE(::GetScrollInfo(list_, SB_VERT, &bar));
    EXPECT_EQ(bar.nPos, top);
    EXPECT_EQ(bar.nMax, kRows * 2 - 1);

    Painted total;
    for (const auto& p : PaintOneByOne()) {
        total.header += p.header;
        total.frame += p.frame;
        total.rows += p.rows;
    }
    EXPECT_EQ(total.header, 0);
    EXPECT_EQ(total.frame, 1);
    EXPECT_GT(total.rows, 0);
}

// A list not shown stays hidden; a header paint that was due before is due after.
TEST_F(ListPaintTest, QuietChangeKeepsWhatWasPending) {
    ::InvalidateRect(header_, nullptr, TRUE);
    {
        QuietListChange quiet(list_);
        ::SendMessageW(list_, LVM_SETITEMCOUNT, kRows + 5, LVSICF_NOINVALIDATEALL);
    }
    EXPECT_TRUE(Due(header_));
    PaintAll();

    ::ShowWindow(list_, SW_HIDE);
    {
        QuietListChange quiet(list_);
        ::SendMessageW(list_, LVM_SETITEMCOUNT, kRows + 10, LVSICF_NOINVALIDATEALL);
    }
    EXPECT_FALSE(::IsWindowVisible(list_));
    EXPECT_EQ(::SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0), kRows + 10);
}

}  // namespace
}  // namespace VX::UI
