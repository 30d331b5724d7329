// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "connview/connection_view.h"
#include "connview/network_record_impl.h"
#include "tests/rig/screenshot.h"
#include "tests/rig/wait.h"
#include "vx/win/gdi.h"
#include "vx/win/scoped_handle.h"
#include "vx/win/unique_socket.h"

namespace VX::ConnView {
namespace {

// Drives the connection list view with tables built in memory and reads the outcome back from the
// list's cells, the model's rows and marks, and the list's update region. Most tests use SeamView,
// whose view has no timer, so rows change when the test calls RefreshNow on its own thread. The
// worker tests start a timed gather instead, and GateSource can hold it halfway while the test
// acts on the window thread. Results posted by a worker arrive once the test pumps messages, so
// those tests wait through PumpUntil. A last group uses real loopback sockets and the system
// source. The enum values are the list's column indices from left to right.
enum { kProcess, kPid, kProtocol, kLocalAddress, kLocalPort, kRemoteAddress, kRemotePort, kState };

// Writes rows in the layout the IP helper returns: a DWORD count, then the rows at their
// natural alignment; on success the size becomes the bytes written. `claimed`: a count to
// write instead of the real one; `reportBuffer`: leave the size at the whole buffer.
template <typename RowT>
DWORD FillTable(const std::vector<RowT>& rows, void* buffer, DWORD* size,
                std::optional<DWORD> claimed = std::nullopt, bool reportBuffer = false) {
    // The four row types used here consist of DWORDs and bytes, so the offset is 4. Two IPv4 TCP
    // rows of 24 bytes then need 4 + 48 = 52 bytes. A row type with 8-byte alignment would start
    // at 8.
    constexpr std::size_t offset = alignof(RowT) > sizeof(DWORD) ? alignof(RowT) : sizeof(DWORD);
    const DWORD need = static_cast<DWORD>(offset + rows.size() * sizeof(RowT));
    // A null or short buffer receives nothing but the needed size, so the caller can allocate and
    // call again. The size comes from the real rows, whatever count is claimed.
    if (buffer == nullptr || *size < need) {
        *size = need;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // A claimed count changes just the number written. The copy below still goes by the real rows,
    // so a huge claim cannot make this function write past the buffer.
    const DWORD count = claimed.value_or(static_cast<DWORD>(rows.size()));
    std::memcpy(buffer, &count, sizeof(count));
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!rows.empty()) {
        std::memcpy(static_cast<char*>(buffer) + offset, rows.data(), rows.size() * sizeof(RowT));
    }
    // When the size is left alone it still holds the capacity the caller passed in, so it no
    // longer tells how many bytes are rows.
    if (!reportBuffer) {
        *size = need;
    }
    return NO_ERROR;
}

// Tables and process names given by the test, in the layouts the IP helper returns.
class FakeSource final : public ConnectionSource {
public:
    // The fields have no lock, so a test may change them only while no gather runs. Addresses and
    // ports are stored in network byte order; build them with V4 and NetPort.
    std::vector<MIB_TCPROW_OWNER_PID> tcp4;
    std::vector<MIB_TCP6ROW_OWNER_PID> tcp6;
    std::vector<MIB_UDPROW_OWNER_PID> udp4;
    std::vector<MIB_UDP6ROW_OWNER_PID> udp6;
    std::map<DWORD, std::wstring> names;
    // Counts lookups per pid over the life of the source; a refresh does not reset it.
    std::map<DWORD, int> nameCalls;
    // A damaged IPv4 TCP table: this row count, with the size left at the whole buffer or not.
    std::optional<DWORD> tcp4Claim;
    bool tcp4ReportsBuffer = false;

    DWORD TcpTable(ULONG family, void* buffer, DWORD* size) override {
        // The damage settings reach the IPv4 TCP table alone. The other three stay well formed, so
        // a test can tell whether refusing one table leaves the rest on show.
        return family == AF_INET ? FillTable(tcp4, buffer, size, tcp4Claim, tcp4ReportsBuffer)
                                 : Fill(tcp6, buffer, size);
    }
    DWORD UdpTable(ULONG family, void* buffer, DWORD* size) override {
        return family == AF_INET ? Fill(udp4, buffer, size) : Fill(udp6, buffer, size);
    }
    std::wstring ProcessName(DWORD pid) override {
        ++nameCalls[pid];
        const auto it = names.find(pid);
        // A pid without an entry gets an empty name, which lets a test add the name later and see
        // the row's text change.
        return it == names.end() ? std::wstring() : it->second;
    }

private:
    template <typename RowT>
    static DWORD Fill(const std::vector<RowT>& rows, void* buffer, DWORD* size) {
        return FillTable(rows, buffer, size);
    }
};

// Swaps the two low bytes, as the table rows carry ports in network order within a DWORD. Port 443
// is 0x01BB and becomes 0xBB01. Bits above the low 16 are dropped.
DWORD NetPort(unsigned port) {
    return ((port & 0xFF) << 8) | ((port >> 8) & 0xFF);
}

// Loopback listeners on the ports the test sets. A gather on any thread but the test's is
// held at a gate right after it has read the IPv4 TCP rows, as a slow gather on a loaded
// machine would be, until the test opens the gate.
class GateSource final : public ConnectionSource {
public:
    // Both events are manual-reset and start unsignalled, so one Open lets through the held gather
    // and those after it. The constructing thread becomes the owner that is never held; it must be
    // the one that calls RefreshNow, or that call would wait at its own gate.
    GateSource()
        : entered_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          open_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          owner_(::GetCurrentThreadId()) {}

    // Takes the lock because a worker may be reading the ports. A gather already held has copied
    // its rows, so new ports show up in later gathers only.
    void SetPorts(std::vector<unsigned> ports) {
        std::lock_guard<std::mutex> hold(mutex_);
        ports_ = std::move(ports);
    }
    // A held gather has its rows and waits at the gate.
    bool WaitHeld() const { return ::WaitForSingleObject(entered_.Get(), 10000) == WAIT_OBJECT_0; }
    void Open() { ::SetEvent(open_.Get()); }

    DWORD TcpTable(ULONG family, void* buffer, DWORD* size) override {
        std::vector<MIB_TCPROW_OWNER_PID> rows;
        if (family == AF_INET) {
            // The lock covers the copying of the ports and is released before the wait below. Held
            // any longer, it would block SetPorts and RefreshNow on the test's thread while the
            // gate is shut.
            std::lock_guard<std::mutex> hold(mutex_);
            for (unsigned port : ports_) {
                rows.push_back(
                    MIB_TCPROW_OWNER_PID{MIB_TCP_STATE_LISTEN, 0x0100007F, NetPort(port), 0, 0, 0});
            }
        }
        const DWORD rc = FillTable(rows, buffer, size);
        // The rows are in the caller's buffer before the wait, so a held gather keeps the ports it
        // read. A call that merely learns the needed size returns an error and passes, so entered_
        // being set means that rows were delivered.
        if (rc == NO_ERROR && ::GetCurrentThreadId() != owner_) {
            ::SetEvent(entered_.Get());
            ::WaitForSingleObject(open_.Get(), INFINITE);
        }
        return rc;
    }
    DWORD UdpTable(ULONG, void* buffer, DWORD* size) override {
        return FillTable(std::vector<MIB_UDPROW_OWNER_PID>{}, buffer, size);
    }
    std::wstring ProcessName(DWORD) override { return L"listener.exe"; }

private:
    VX::Win::UniqueHandle entered_;
    VX::Win::UniqueHandle open_;
    DWORD owner_;
    // Guards ports_ alone. The events synchronise by themselves and owner_ does not change after
    // construction.
    std::mutex mutex_;
    std::vector<unsigned> ports_;
};

// Lays the four parts out in memory in the order they are written, which is network order. V4(127,
// 0, 0, 1) therefore reads as 0x0100007F on a little-endian machine.
DWORD V4(unsigned a, unsigned b, unsigned c, unsigned d) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                    static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    DWORD out = 0;
    std::memcpy(&out, bytes, 4);
    return out;
}

MIB_TCPROW_OWNER_PID Tcp4(DWORD local, unsigned port, DWORD state, DWORD pid, DWORD remote = 0,
                          unsigned remotePort = 0) {
    return MIB_TCPROW_OWNER_PID{state, local, NetPort(port), remote, NetPort(remotePort), pid};
}

// Asks the list control rather than the model, so the result is the text a user would see. Text
// beyond 255 characters is cut.
std::wstring Cell(HWND list, int row, int column) {
    wchar_t text[256] = {};
    ListView_GetItemText(list, row, column, text, 256);
    return text;
}

std::vector<std::wstring> RowCells(HWND list, int row) {
    std::vector<std::wstring> cells;
    for (int c = kProcess; c <= kState; ++c) {
        cells.push_back(Cell(list, row, c));
    }
    return cells;
}

std::vector<std::vector<std::wstring>> AllRows(HWND list) {
    std::vector<std::vector<std::wstring>> rows;
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
        rows.push_back(RowCells(list, i));
    }
    return rows;
}

std::vector<std::wstring> ColumnCells(HWND list, int column) {
    std::vector<std::wstring> cells;
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
        cells.push_back(Cell(list, i, column));
    }
    return cells;
}

// Dispatches messages on the calling thread, without which neither the timer nor a posted snapshot
// would reach the view. The wait ends after 10 ms even with no message, so a condition set by
// another thread is noticed. A timeout is not reported: callers have to check the condition again
// afterwards.
void PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// A plain top-level window to hold the view.
class Host {
public:
    explicit Host(int width = 1000, int height = 300) {
        // STATIC is a system class, so nothing needs registering. The window is created visible
        // because a hidden window gathers no update region, and the redraw tests read that region.
        hwnd_ = ::CreateWindowExW(0, L"STATIC", L"Connections", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  20, 20, width, height, nullptr, nullptr, nullptr, nullptr);
    }
    // Destroying the host also destroys its child windows, among them the view's if it is still
    // there.
    ~Host() { ::DestroyWindow(hwnd_); }
    HWND Get() const { return hwnd_; }
    RECT Client() const {
        RECT r{};
        ::GetClientRect(hwnd_, &r);
        return r;
    }

private:
    HWND hwnd_;
};

// Clicks a column header the way the mouse does.
void ClickHeader(HWND list, int column) {
    HWND header = ListView_GetHeader(list);
    RECT r{};
    // A failed assertion returns from this helper only; the calling test carries on with that
    // failure recorded.
    ASSERT_TRUE(Header_GetItemRect(header, column, &r));
    // Aims at the middle of the header item, away from the divider, where a press would begin a
    // column resize instead of a click.
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ::SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(header, WM_LBUTTONUP, 0, at);
}

// Members are built in the order declared and destroyed in reverse, so the view goes while its
// parent window still exists. Keep host and source above view. Interval 0 leaves refreshing to the
// test.
struct SeamView {
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    Host host;
    ConnectionView view{source, 0};
    SeamView() { EXPECT_TRUE(view.Create(host.Get(), host.Client())); }
    HWND List() const { return view.List(); }
    // Returns the mark of the first row with that local port, so it suits tests whose ports are
    // unique. A missing row records a failure, since the None returned could otherwise pass for a
    // real answer.
    Mark MarkOf(unsigned localPort) const {
        for (const Row& r : view.Model().Rows()) {
            if (r.endpoint.local.port == localPort) {
                return r.mark;
            }
        }
        ADD_FAILURE() << "no row for port " << localPort;
        return Mark::None;
    }
};

TEST(ConnectionViewSeam, ShowsIpv6RowsPidsAndProcessNames) {
    SeamView v;
    MIB_TCP6ROW_OWNER_PID t6{};
    const unsigned char linkLocal[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const unsigned char doc[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
    std::memcpy(t6.ucLocalAddr, linkLocal, 16);
    // The scope id belongs to the link-local address and is expected after it, as in fe80::1%5.
    t6.dwLocalScopeId = 5;
    t6.dwLocalPort = NetPort(443);
    std::memcpy(t6.ucRemoteAddr, doc, 16);
    t6.dwRemotePort = NetPort(51000);
    t6.dwState = MIB_TCP_STATE_ESTAB;
    t6.dwOwningPid = 1234;
    v.source->tcp6 = {t6};
    // The zeroed address stands for the IPv6 wildcard and reads as "::". UDP rows have no remote
    // end or state, so those three cells are expected empty.
    MIB_UDP6ROW_OWNER_PID u6{};
    u6.dwLocalPort = NetPort(53);
    u6.dwOwningPid = 1234;
    v.source->udp6 = {u6};
    v.source->tcp4 = {Tcp4(V4(127, 0, 0, 1), 8080, MIB_TCP_STATE_LISTEN, 88)};
    v.source->udp4 = {MIB_UDPROW_OWNER_PID{V4(0, 0, 0, 0), NetPort(137), 0}};
    v.source->names = {{1234, L"browser.exe"}, {88, L"server.exe"}, {0, L"System Idle Process"}};

    ASSERT_EQ(v.view.RefreshNow(), static_cast<DWORD>(ERROR_SUCCESS));

    using Cells = std::vector<std::wstring>;
    const std::vector<Cells> expected = {
        {L"browser.exe", L"1234", L"TCPv6", L"fe80::1%5", L"443", L"2001:db8::10", L"51000",
         L"ESTABLISHED"},
        {L"browser.exe", L"1234", L"UDPv6", L"::", L"53", L"", L"", L""},
        {L"server.exe", L"88", L"TCP", L"127.0.0.1", L"8080", L"0.0.0.0", L"0", L"LISTEN"},
        {L"System Idle Process", L"0", L"UDP", L"0.0.0.0", L"137", L"", L"", L""},
    };
    const auto rows = AllRows(v.List());
    ASSERT_EQ(rows.size(), expected.size());
    // Looks for each row at any position, because the order is not what is tested here. The equal
    // row counts checked above rule out extra rows.
    for (const Cells& e : expected) {
        EXPECT_NE(std::find(rows.begin(), rows.end(), e), rows.end()) << testing::PrintToString(e);
    }
    // One name lookup per process and refresh, however many rows it owns.
    EXPECT_EQ(v.source->nameCalls[1234], 1);
}

TEST(ConnectionViewSeam, ReadsTablesLargerThanTheFirstBuffer) {
    SeamView v;
    for (unsigned i = 0; i < 6000; ++i) {
        v.source->tcp4.push_back(
            Tcp4(V4(10, 0, i / 256, i % 256), 1000 + i, MIB_TCP_STATE_ESTAB, i));
    }
    v.view.RefreshNow();
    EXPECT_EQ(ListView_GetItemCount(v.List()), 6000);
}

TEST(ConnectionViewSeam, MarksRowsThatComeAndGo) {
    SeamView v;
    const DWORD lo = V4(127, 0, 0, 1);
    v.source->tcp4 = {Tcp4(lo, 1001, 2, 0), Tcp4(lo, 1002, 2, 0)};
    v.view.RefreshNow();
    v.source->tcp4.push_back(Tcp4(lo, 1003, 2, 0));
    v.view.RefreshNow();
    EXPECT_EQ(v.MarkOf(1003), Mark::Added);
    EXPECT_EQ(v.MarkOf(1001), Mark::None);

    // Port 1002 has left the table but stays listed for one refresh, marked as removed, so the
    // count is still 3. Port 1003 was new the last time and loses its mark.
    v.source->tcp4 = {Tcp4(lo, 1001, 2, 0), Tcp4(lo, 1003, 2, 0)};
    v.view.RefreshNow();
    EXPECT_EQ(ListView_GetItemCount(v.List()), 3);
    EXPECT_EQ(v.MarkOf(1002), Mark::Removed);
    EXPECT_EQ(v.MarkOf(1003), Mark::None);

    // The tables are unchanged, yet this refresh matters: it is the one that drops the row marked
    // as removed.
    v.view.RefreshNow();
    EXPECT_EQ(ColumnCells(v.List(), kLocalPort), (std::vector<std::wstring>{L"1001", L"1003"}));
}

TEST(ConnectionViewSeam, SelectionAndTopIndexSurviveRowsAddedAbove) {
    SeamView v;
    const DWORD lo = V4(127, 0, 0, 1);
    for (unsigned p = 2000; p < 2200; ++p) {
        v.source->tcp4.push_back(Tcp4(lo, p, MIB_TCP_STATE_LISTEN, 0));
    }
    v.view.RefreshNow();
    // Sorting by local port makes the lower ports added later land above the rows on screen.
    ClickHeader(v.List(), kLocalPort);
    ASSERT_EQ(Cell(v.List(), 0, kLocalPort), L"2000");
    // EnsureVisible scrolls no further than it must. Coming back up from the last row leaves row
    // 90 at the top; coming down from row 0 would leave it at the bottom.
    ListView_EnsureVisible(v.List(), 199, FALSE);
    ListView_EnsureVisible(v.List(), 90, FALSE);
    ListView_SetItemState(v.List(), 100, LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
    ListView_SetItemState(v.List(), 102, LVIS_SELECTED, LVIS_SELECTED);
    const int top = ListView_GetTopIndex(v.List());
    ASSERT_EQ(top, 90);

    for (unsigned p = 1000; p < 1020; ++p) {
        v.source->tcp4.push_back(Tcp4(lo, p, MIB_TCP_STATE_LISTEN, 0));
    }
    // The 20 new rows shift port 2100 from index 100 to 120, and the selection has to follow it.
    // The top index stays 90 as a number, so the first row in view changes from port 2090 to 2070.
    v.view.RefreshNow();

    EXPECT_EQ(ListView_GetTopIndex(v.List()), top);
    std::vector<std::wstring> selected;
    for (int i = ListView_GetNextItem(v.List(), -1, LVNI_SELECTED); i >= 0;
         i = ListView_GetNextItem(v.List(), i, LVNI_SELECTED)) {
        selected.push_back(Cell(v.List(), i, kLocalPort));
    }
    EXPECT_EQ(selected, (std::vector<std::wstring>{L"2100", L"2102"}));
    const int focus = ListView_GetNextItem(v.List(), -1, LVNI_FOCUSED);
    EXPECT_EQ(Cell(v.List(), focus, kLocalPort), L"2100");
}

TEST(ConnectionViewSeam, HeaderClicksSortAndTheSortHolds) {
    SeamView v;
    v.source->tcp4 = {
        Tcp4(V4(10, 0, 0, 2), 9, MIB_TCP_STATE_LISTEN, 300),
        Tcp4(V4(9, 0, 0, 1), 80, MIB_TCP_STATE_ESTAB, 20),
        Tcp4(V4(192, 168, 0, 1), 443, MIB_TCP_STATE_TIME_WAIT, 1000),
        Tcp4(V4(100, 0, 0, 1), 8080, MIB_TCP_STATE_CLOSE_WAIT, 4),
    };
    v.source->names = {{300, L"c.exe"}, {20, L"B.exe"}, {1000, L"a.exe"}, {4, L"d.exe"}};
    v.view.RefreshNow();

    using Cells = std::vector<std::wstring>;
    struct Case {
        int column;
        Cells ascending;
    };
    const Case cases[] = {
        {kLocalPort, {L"9", L"80", L"443", L"8080"}},
        {kPid, {L"4", L"20", L"300", L"1000"}},
        {kProcess, {L"a.exe", L"B.exe", L"c.exe", L"d.exe"}},
        {kLocalAddress, {L"9.0.0.1", L"10.0.0.2", L"100.0.0.1", L"192.168.0.1"}},
        {kState, {L"CLOSE_WAIT", L"ESTABLISHED", L"LISTEN", L"TIME_WAIT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        // The first click on another column sorts ascending and the second reverses it. The values
        // within a column are distinct, so descending is exactly the reverse.
        ClickHeader(v.List(), c.column);
        EXPECT_EQ(ColumnCells(v.List(), c.column), c.ascending);
        ClickHeader(v.List(), c.column);
        EXPECT_EQ(ColumnCells(v.List(), c.column), Cells(c.ascending.rbegin(), c.ascending.rend()));
    }
    // Still by state, descending, after a refresh that brings a row.
    v.source->tcp4.push_back(Tcp4(V4(1, 1, 1, 1), 22, MIB_TCP_STATE_SYN_SENT, 7));
    v.view.RefreshNow();
    EXPECT_EQ(ColumnCells(v.List(), kState),
              (Cells{L"TIME_WAIT", L"SYN_SENT", L"LISTEN", L"ESTABLISHED", L"CLOSE_WAIT"}));
}

// Paints everything pending, so that what a refresh invalidates can be told afterwards.
void PaintNow(HWND window) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Rows shown whole that the list will repaint: those whose rectangle meets its update region.
std::vector<int> RowsToRepaint(HWND list) {
    std::vector<int> rows;
    // GetUpdateRgn copies into a region that must already exist, hence the empty one made here.
    const VX::Win::UniqueGdiObject region(::CreateRectRgn(0, 0, 0, 0));
    const HRGN rgn = static_cast<HRGN>(region.Get());
    if (::GetUpdateRgn(list, rgn, FALSE) == NULLREGION) {
        return rows;
    }
    // The count per page covers rows that fit whole, so a row cut off at the bottom is left out.
    // The smaller of the two limits keeps a short list from being asked for rows it does not have.
    const int top = ListView_GetTopIndex(list);
    const int last =
        std::min(top + ListView_GetCountPerPage(list), ListView_GetItemCount(list)) - 1;
    for (int i = top; i <= last; ++i) {
        RECT r{};
        if (ListView_GetItemRect(list, i, &r, LVIR_BOUNDS) && ::RectInRegion(rgn, &r)) {
            rows.push_back(i);
        }
    }
    return rows;
}

std::vector<int> Range(int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i) {
        out.push_back(i);
    }
    return out;
}

// 300 listeners on ports 2000..2299, shown twice so no row is marked.
void ShowSteadyRows(SeamView& v) {
    for (unsigned p = 2000; p < 2300; ++p) {
        v.source->tcp4.push_back(Tcp4(V4(127, 0, 0, 1), p, MIB_TCP_STATE_LISTEN, 0));
    }
    v.view.RefreshNow();
    v.view.RefreshNow();
}

TEST(ConnectionViewRedraw, RefreshWithNothingChangedInvalidatesNothing) {
    SeamView v;
    ShowSteadyRows(v);
    ListView_EnsureVisible(v.List(), 120, FALSE);
    ListView_SetItemState(v.List(), 110, LVIS_SELECTED | LVIS_FOCUSED,
                          LVIS_SELECTED | LVIS_FOCUSED);
    const int top = ListView_GetTopIndex(v.List());
    // Empties the update region after the scrolling and selecting above, so that whatever is
    // invalid later comes from the refresh.
    PaintNow(v.host.Get());
    ASSERT_FALSE(::GetUpdateRect(v.List(), nullptr, FALSE));

    v.view.RefreshNow();

    RECT dirty{};
    EXPECT_FALSE(::GetUpdateRect(v.List(), &dirty, FALSE))
        << "invalid: " << dirty.left << "," << dirty.top << " " << dirty.right << ","
        << dirty.bottom << "; rows " << testing::PrintToString(RowsToRepaint(v.List()));
    EXPECT_EQ(ListView_GetTopIndex(v.List()), top);
    EXPECT_EQ(ListView_GetNextItem(v.List(), -1, LVNI_SELECTED), 110);
    EXPECT_EQ(ListView_GetNextItem(v.List(), -1, LVNI_FOCUSED), 110);
    // Together with the index checks above, this shows that the selection is the same single row
    // and has not grown.
    EXPECT_EQ(ListView_GetSelectedCount(v.List()), 1u);
}

TEST(ConnectionViewRedraw, RefreshRepaintsOnlyTheRowsThatChangedOnScreen) {
    const DWORD lo = V4(127, 0, 0, 1);
    struct Case {
        const char* name;
        std::function<void(FakeSource&)> change;
        std::vector<int> repainted;  // on screen; -1: every row on screen
    };
    // A row that goes stays in place with a mark, so only row 5 repaints. Port 9000 sorts below
    // the screen and touches nothing visible, while port 1000 takes index 0 and moves every row
    // down. The name case keeps the endpoint and alters just its text.
    const Case cases[] = {
        {"two states",
         [](FakeSource& s) {
             s.tcp4[2].dwState = MIB_TCP_STATE_ESTAB;
             s.tcp4[7].dwState = MIB_TCP_STATE_CLOSE_WAIT;
         },
         {2, 7}},
        {"a process name", [](FakeSource& s) { s.names[4] = L"late.exe"; }, {4}},
        {"one gone on screen", [](FakeSource& s) { s.tcp4.erase(s.tcp4.begin() + 5); }, {5}},
        {"one come below the screen",
         [lo](FakeSource& s) { s.tcp4.push_back(Tcp4(lo, 9000, MIB_TCP_STATE_LISTEN, 0)); },
         {}},
        {"one come above all",
         [lo](FakeSource& s) { s.tcp4.push_back(Tcp4(lo, 1000, MIB_TCP_STATE_LISTEN, 0)); },
         {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh view for each case keeps one case's rows and marks out of the next.
        SeamView v;
        ShowSteadyRows(v);
        // Row 4's process gets a name when its pid is 4.
        v.source->tcp4[4].dwOwningPid = 4;
        // The changed pid makes row 4 another endpoint, so the first refresh shows the old one as
        // removed and the new one as added. The second clears both marks and leaves row 4 in its
        // place.
        v.view.RefreshNow();
        v.view.RefreshNow();
        PaintNow(v.host.Get());
        ASSERT_TRUE(RowsToRepaint(v.List()).empty());

        c.change(*v.source);
        v.view.RefreshNow();

        // The list has not been scrolled, so the visible rows are 0 to last. The assertion makes
        // sure the rows named in the cases are on screen; otherwise their absence would say
        // nothing.
        const int last = ListView_GetCountPerPage(v.List()) - 1;
        ASSERT_GT(last, 8);
        const std::vector<int> expected =
            c.repainted == std::vector<int>{-1} ? Range(0, last) : c.repainted;
        EXPECT_EQ(RowsToRepaint(v.List()), expected);
    }
}

TEST(ConnectionViewRedraw, RowsReadTheirNewTextsAndMarks) {
    SeamView v;
    ShowSteadyRows(v);
    PaintNow(v.host.Get());
    v.source->tcp4[2].dwState = MIB_TCP_STATE_ESTAB;
    // Another owner is another endpoint: the old row shows as gone, the new one as come.
    v.source->tcp4[7].dwOwningPid = 77;
    v.source->names[77] = L"moved.exe";
    v.view.RefreshNow();

    using Cells = std::vector<std::wstring>;
    EXPECT_EQ(Cell(v.List(), 2, kState), L"ESTABLISHED");
    EXPECT_EQ(Cell(v.List(), 3, kState), L"LISTEN");
    // The old endpoint with pid 0 keeps index 7, the new one with pid 77 takes index 8, and port
    // 2008 moves from 8 to 9.
    EXPECT_EQ((Cells{Cell(v.List(), 7, kPid), Cell(v.List(), 8, kPid), Cell(v.List(), 8, kProcess),
                     Cell(v.List(), 9, kLocalPort)}),
              (Cells{L"0", L"77", L"moved.exe", L"2008"}));
    const auto& rows = v.view.Model().Rows();
    EXPECT_EQ(rows[7].mark, Mark::Removed);
    EXPECT_EQ(rows[8].mark, Mark::Added);
    // The new row pushes every row below it down one.
    std::vector<int> expected = Range(7, ListView_GetCountPerPage(v.List()) - 1);
    // Row 2 changed its state in place and goes in front, because RowsToRepaint lists rows in
    // ascending order.
    expected.insert(expected.begin(), 2);
    EXPECT_EQ(RowsToRepaint(v.List()), expected);
}

// Winsock for the real-socket tests.
class WinsockTest : public testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { ::WSACleanup(); }

    static SOCKET OpenLoopback(int type, unsigned* port) {
        SOCKET s = ::socket(AF_INET, type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
        sockaddr_in addr{};
        // The port stays zero, so the system picks a free one on bind and getsockname reads it
        // back. This keeps the test from clashing with ports already in use.
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(addr);
        if (s == INVALID_SOCKET ||
            ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            (type == SOCK_STREAM && ::listen(s, 4) != 0) ||
            ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            ADD_FAILURE() << "socket: " << ::WSAGetLastError();
        }
        *port = ntohs(addr.sin_port);
        return s;
    }
};

// Row index of a loopback endpoint (by protocol and local port), or -1.
int FindRow(HWND list, const wchar_t* protocol, unsigned port) {
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
        if (Cell(list, i, kProtocol) == protocol && Cell(list, i, kLocalAddress) == L"127.0.0.1" &&
            Cell(list, i, kLocalPort) == std::to_wstring(port)) {
            return i;
        }
    }
    return -1;
}

TEST_F(WinsockTest, OwnSocketsAppearAndAClosedOneLeaves) {
    unsigned tcpPort = 0;
    unsigned udpPort = 0;
    VX::Win::UniqueSocket listener(OpenLoopback(SOCK_STREAM, &tcpPort));
    VX::Win::UniqueSocket udp(OpenLoopback(SOCK_DGRAM, &udpPort));

    Host host;
    ConnectionView view(MakeSystemSource(), 100);
    ASSERT_TRUE(view.Create(host.Get(), host.Client()));
    const auto refreshes = [&view] { return view.LastTiming().refreshes; };
    // The pump may also end by timeout, so the count is asserted right after it.
    PumpUntil([&] { return refreshes() >= 2; }, 20000);
    ASSERT_GE(refreshes(), 2u);

    const int tcpRow = FindRow(view.List(), L"TCP", tcpPort);
    ASSERT_GE(tcpRow, 0);
    EXPECT_EQ(Cell(view.List(), tcpRow, kState), L"LISTEN");
    const int udpRow = FindRow(view.List(), L"UDP", udpPort);
    ASSERT_GE(udpRow, 0);
    EXPECT_EQ(Cell(view.List(), udpRow, kState), L"");
    EXPECT_EQ(Cell(view.List(), udpRow, kRemoteAddress), L"");

    listener.Reset();
    // The next refresh marks it gone, the one after removes it. Refreshed here rather than by
    // the timer: a timed gather already running at the close would still list the socket.
    view.RefreshNow();
    // The test pumps no messages between the two refreshes by hand, so no posted snapshot is
    // dispatched that could remove the marked row early.
    int row = FindRow(view.List(), L"TCP", tcpPort);
    ASSERT_GE(row, 0);
    EXPECT_EQ(view.Model().Rows()[static_cast<std::size_t>(row)].mark, Mark::Removed);
    view.RefreshNow();
    EXPECT_EQ(FindRow(view.List(), L"TCP", tcpPort), -1);
    EXPECT_GE(FindRow(view.List(), L"UDP", udpPort), 0);
}

TEST(NetworkRecordImpl, FillsTheRectangleItIsGiven) {
    Host host;
    NetworkRecordImpl record;
    RECT rect = host.Client();
    ASSERT_TRUE(record.init(host.Get(), rect));
    // The record's view is the host's only child, so the first child is the window to measure.
    HWND view = ::GetWindow(host.Get(), GW_CHILD);
    ASSERT_NE(view, nullptr);
    rect = RECT{0, 0, 300, 120};
    record.move(rect);
    RECT got{};
    ::GetClientRect(view, &got);
    EXPECT_EQ(got.right, 300);
    EXPECT_EQ(got.bottom, 120);
}

TEST(ConnectionViewScreenshot, HostWindowWithMarkedRows) {
    SeamView v;
    const DWORD lo = V4(127, 0, 0, 1);
    // The first two rows share address, port and pid but differ in their remote end, so they are
    // separate endpoints.
    v.source->tcp4 = {
        Tcp4(lo, 8080, MIB_TCP_STATE_LISTEN, 88),
        Tcp4(lo, 8080, MIB_TCP_STATE_ESTAB, 88, lo, 50123),
        Tcp4(V4(192, 168, 1, 5), 50200, MIB_TCP_STATE_TIME_WAIT, 0, V4(93, 184, 216, 34), 443)};
    MIB_TCP6ROW_OWNER_PID t6{};
    t6.ucLocalAddr[15] = 1;
    t6.dwLocalPort = NetPort(631);
    t6.dwState = MIB_TCP_STATE_LISTEN;
    t6.dwOwningPid = 1234;
    v.source->tcp6 = {t6};
    v.source->udp4 = {MIB_UDPROW_OWNER_PID{V4(0, 0, 0, 0), NetPort(5353), 1234}};
    v.source->names = {{88, L"server.exe"}, {1234, L"printer.exe"}, {0, L"System Idle Process"}};
    v.view.RefreshNow();
    // One row comes, one goes: green and red until the next refresh.
    v.source->udp4.push_back(MIB_UDPROW_OWNER_PID{V4(127, 0, 0, 1), NetPort(60000), 88});
    // Removes the last row, the one in TIME_WAIT, which then shows as gone.
    v.source->tcp4.pop_back();
    v.view.RefreshNow();
    ListView_SetItemState(v.List(), 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ::SetForegroundWindow(v.host.Get());
    ::SetFocus(v.List());
    // The condition is never true, so this pumps for the full 300 ms and gives the window time to
    // come forward and paint.
    PumpUntil([] { return false; }, 300);
    ::UpdateWindow(v.host.Get());
    EXPECT_TRUE(VX::TestRig::SaveScreenshot(L"connview.bmp"));
}

TEST(ConnectionViewSeam, RowCountBeyondTheBytesReturnedGivesNoRows) {
    // The table really holds two rows, 52 bytes. A count of 3 would need 4 + 72 = 76, more than
    // the size returned. In the last case the size is the whole buffer, but 0x7FFFFFFF rows would
    // take some 51 GB.
    const struct {
        const char* name;
        std::optional<DWORD> claim;
        bool reportsBuffer;
        bool accepted;
    } cases[] = {
        {"count as written", std::nullopt, false, true},
        {"one row more than the bytes returned", 3, false, false},
        {"a count far past the buffer", 0x7FFFFFFF, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SeamView v;
        const DWORD lo = V4(127, 0, 0, 1);
        v.source->tcp4 = {Tcp4(lo, 1001, MIB_TCP_STATE_LISTEN, 0),
                          Tcp4(lo, 1002, MIB_TCP_STATE_LISTEN, 0)};
        v.source->udp4 = {MIB_UDPROW_OWNER_PID{lo, NetPort(53), 0}};
        v.source->tcp4Claim = c.claim;
        v.source->tcp4ReportsBuffer = c.reportsBuffer;
        EXPECT_EQ(v.view.RefreshNow(),
                  c.accepted ? DWORD{ERROR_SUCCESS} : DWORD{ERROR_INVALID_DATA});
        // The other tables still show.
        EXPECT_EQ(ColumnCells(v.List(), kProtocol).size(), c.accepted ? 3u : 1u);
        EXPECT_EQ(Cell(v.List(), ListView_GetItemCount(v.List()) - 1, kProtocol), L"UDP");
    }
}

// Reads the model in display order; tests that also care about the control compare its cells
// separately.
std::vector<unsigned> ListedPorts(const ConnectionView& view) {
    std::vector<unsigned> ports;
    for (const Row& r : view.Model().Rows()) {
        ports.push_back(r.endpoint.local.port);
    }
    return ports;
}

// The first "snapshot ready" post fails, as when the window's queue is full.
std::atomic<int> g_posts{0};
BOOL WINAPI FirstPostFails(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    // fetch_add returns the value before the addition, so just the first call sees 0 and fails.
    // The counter is global because a plain function pointer carries no state, and atomic because
    // the worker calls this while the test reads it.
    if (g_posts.fetch_add(1) == 0) {
        return FALSE;
    }
    return ::PostMessageW(window, message, wp, lp);
}

TEST(ConnectionViewWorker, FailedPostDoesNotStopTheRefreshes) {
    // The counter outlives a test, so it must start from zero or, on a repeated run, no post would
    // fail.
    g_posts = 0;
    auto source = std::make_shared<FakeSource>();
    source->tcp4 = {Tcp4(V4(127, 0, 0, 1), 1001, MIB_TCP_STATE_LISTEN, 0)};
    Host host;
    ConnectionView view(source, 20);
    view.SetPostFunction(&FirstPostFails);
    ASSERT_TRUE(view.Create(host.Get(), host.Client()));
    PumpUntil([&] { return view.LastTiming().refreshes >= 1; }, 10000);
    // One refused post and at least one accepted post are needed before any row can show, so fewer
    // than two would mean the failure never took place.
    EXPECT_GE(g_posts.load(), 2);
    EXPECT_EQ(ListedPorts(view), std::vector<unsigned>{1001});
}

TEST(ConnectionViewWorker, OlderTimedGatherDoesNotReplaceARefreshByHand) {
    auto source = std::make_shared<GateSource>();
    source->SetPorts({1001});
    Host host;
    // The timed gather starts at once and is held with port 1001 only.
    ConnectionView view(source, 60000);
    ASSERT_TRUE(view.Create(host.Get(), host.Client()));
    // Waiting here ensures that the gather has read 1001. Without it the worker could start late
    // and read 2002, and the test would prove nothing.
    ASSERT_TRUE(source->WaitHeld());

    source->SetPorts({2002});
    // Runs on the thread that made the source, so it passes the shut gate and finishes while the
    // older gather is still held.
    view.RefreshNow();
    ASSERT_EQ(ListedPorts(view), std::vector<unsigned>{2002});

    source->Open();
    // The gather stops being pending once its snapshot has been taken, so the checks below run
    // after the view has decided whether to show it.
    PumpUntil([&] { return !view.RefreshPending(); }, 10000);
    ASSERT_FALSE(view.RefreshPending());
    // Shown over it, the older gather would bring 1001 back and mark 2002 as gone.
    EXPECT_EQ(ListedPorts(view), std::vector<unsigned>{2002});
    // Port 2002 came with the first rows shown, and those bear no mark.
    EXPECT_EQ(view.Model().Rows()[0].mark, Mark::None);
}

TEST(ConnectionViewWorker, SortChosenDuringAGatherAppliesToItsRows) {
    auto source = std::make_shared<GateSource>();
    source->SetPorts({1001, 1003, 1002});
    Host host;
    ConnectionView view(source, 60000);
    ASSERT_TRUE(view.Create(host.Get(), host.Client()));
    ASSERT_TRUE(source->WaitHeld());
    // The gather merges onto the rows shown when it began, still in the first order.
    ClickHeader(view.List(), kLocalPort);
    // The second click turns the order to descending. The list is still empty, so the clicks can
    // only take effect on the rows that the held gather brings.
    ClickHeader(view.List(), kLocalPort);

    source->Open();
    PumpUntil([&] { return view.LastTiming().refreshes >= 1; }, 10000);
    // The 60-second interval keeps a second timed gather out, so the rows checked are those of the
    // held one.
    ASSERT_EQ(view.LastTiming().refreshes, 1u);
    EXPECT_EQ(ListedPorts(view), (std::vector<unsigned>{1003, 1002, 1001}));
    EXPECT_EQ(ColumnCells(view.List(), kLocalPort),
              (std::vector<std::wstring>{L"1003", L"1002", L"1001"}));
    EXPECT_EQ(view.Model().Rows()[0].mark, Mark::None);
}

TEST(ConnectionViewWorker, WindowEndsAtOnceDuringAGatherAndTheWorkerDropsItsResult) {
    auto source = std::make_shared<GateSource>();
    source->SetPorts({1001});
    // Opens the gate if ending the window waits for the gather, so that the fault fails
    // the test instead of hanging it.
    VX::Win::UniqueHandle ended(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> openedByWatchdog{false};
    // The wait is 15 seconds, and it ends early when the block below is left and the event is set.
    // Opening the gate from another thread is the one way out if the test's thread is itself
    // stuck.
    std::thread watchdog([&] {
        if (::WaitForSingleObject(ended.Get(), 15000) != WAIT_OBJECT_0) {
            openedByWatchdog = true;
            source->Open();
        }
    });

    {
        Host host;
        auto view = std::make_unique<ConnectionView>(source, 60000);
        ASSERT_TRUE(view->Create(host.Get(), host.Client()));
        EXPECT_TRUE(source->WaitHeld());
        // What netpane does: the host window ends, then the view object goes.
        ::DestroyWindow(host.Get());
        // Destroying the host has already ended the child window, and the view must have let go of
        // its handle before the object itself is destroyed.
        EXPECT_EQ(view->Window(), nullptr);
        view.reset();
    }
    ::SetEvent(ended.Get());
    watchdog.join();
    EXPECT_FALSE(openedByWatchdog.load());

    // The worker, released, ends and frees what it shared with the view.
    EXPECT_GT(source.use_count(), 1);
    source->Open();
    // The count falls to 1 when the worker side has released the source. That happens on another
    // thread, hence the repeated check instead of a single one.
    EXPECT_TRUE(VX::TestRig::Eventually([&] { return source.use_count() == 1; }));
    MSG msg;
    // Looks at the next message without removing it. The message is read only if the peek found
    // one, since msg is otherwise not filled in.
    EXPECT_FALSE(::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message == WM_APP + 1);
}

}  // namespace
}  // namespace VX::ConnView
