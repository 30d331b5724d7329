// One refresh of the connection view (gather the four tables, name the processes, merge,
// sort and update the list) against the bare GetExtendedTcpTable + GetExtendedUdpTable calls
// it makes, with thousands of loopback sockets open, in the same run. Then the view runs on
// its timer and the longest time its window thread was busy with one message is compared
// with one refresh's table calls, next to its work in the last refresh. Runs under Wine.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "connview/connection_view.h"
#include "vx/win/unique_socket.h"
#include "bench/bench_stats.h"

namespace {

using VX::Win::UniqueSocket;

using VX::Bench::Clock;
using VX::Bench::Median;
using VX::Bench::Ms;

// Half TCP listeners, half UDP sockets, all on 127.0.0.1 with ports the system picks.
std::vector<UniqueSocket> OpenSockets(int wanted) {
    std::vector<UniqueSocket> sockets;
    sockets.reserve(static_cast<std::size_t>(wanted));
    for (int i = 0; i < wanted; ++i) {
        const bool tcp = i % 2 == 0;
        UniqueSocket s(
            ::socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, tcp ? IPPROTO_TCP : IPPROTO_UDP));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (!s || ::bind(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            (tcp && ::listen(s.Get(), 1) != 0)) {
            std::printf("stopped opening sockets at %d: error %d\n", i, ::WSAGetLastError());
            break;
        }
        sockets.push_back(std::move(s));
    }
    return sockets;
}

// The bare calls of one refresh: both tables for both families, buffers already large.
double BareTableCalls(std::vector<unsigned char>& buffer) {
    const auto start = Clock::now();
    for (ULONG family : {ULONG{AF_INET}, ULONG{AF_INET6}}) {
        for (int udp = 0; udp < 2; ++udp) {
            for (;;) {
                DWORD size = static_cast<DWORD>(buffer.size());
                const DWORD rc = udp != 0
                                     ? ::GetExtendedUdpTable(buffer.data(), &size, FALSE, family,
                                                             UDP_TABLE_OWNER_PID, 0)
                                     : ::GetExtendedTcpTable(buffer.data(), &size, FALSE, family,
                                                             TCP_TABLE_OWNER_PID_ALL, 0);
                if (rc != ERROR_INSUFFICIENT_BUFFER) {
                    break;
                }
                buffer.resize(size + size / 8);
            }
        }
    }
    return Ms(Clock::now() - start);
}

HWND MakeHost() {
    return ::CreateWindowExW(0, L"STATIC", L"connview bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                             0, 1000, 600, nullptr, nullptr, nullptr, nullptr);
}

RECT ClientOf(HWND w) {
    RECT r{};
    ::GetClientRect(w, &r);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int wanted = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        std::printf("WSAStartup failed\n");
        return 1;
    }
    int result = 0;
    {
        std::vector<UniqueSocket> sockets = OpenSockets(wanted);
        std::printf("loopback sockets open: %zu of %d\n", sockets.size(), wanted);

        HWND host = MakeHost();
        VX::ConnView::ConnectionView view(VX::ConnView::MakeSystemSource(), 0);
        if (!view.Create(host, ClientOf(host))) {
            std::printf("view not created\n");
            return 1;
        }
        std::vector<unsigned char> buffer(64 * 1024);
        BareTableCalls(buffer);
        view.RefreshNow();
        std::vector<double> bare;
        std::vector<double> refresh;
        std::vector<double> update;
        std::vector<double> merge;
        for (int i = 0; i < rounds; ++i) {
            bare.push_back(BareTableCalls(buffer));
            const auto start = Clock::now();
            view.RefreshNow();
            refresh.push_back(Ms(Clock::now() - start));
            update.push_back(view.LastTiming().applyMs);
            merge.push_back(view.LastTiming().mergeMs);
        }
        const double bareMs = Median(bare);
        const double refreshMs = Median(refresh);
        std::printf("rows shown: %d\n", ListView_GetItemCount(view.List()));
        std::printf("bare table calls:          %8.2f ms (median of %d)\n", bareMs, rounds);
        std::printf(
            "one refresh (gather+list): %8.2f ms (median of %d; merge %.2f ms, list update %.2f "
            "ms)\n",
            refreshMs, rounds, Median(merge), Median(update));
        std::printf("ratio refresh / bare:      %8.2f (goal <= 1.5)\n", refreshMs / bareMs);

        // The view on its own timer: table calls on its worker, the list update on this thread.
        HWND host2 = MakeHost();
        VX::ConnView::ConnectionView timed(VX::ConnView::MakeSystemSource(), 250);
        timed.Create(host2, ClientOf(host2));
        double longestMessage = 0;
        // Once the first refresh has filled the list: what every later refresh costs.
        double longestFilled = 0;
        UINT longestFilledId = 0;
        // Table calls under Wine can take seconds with this many sockets: wait for two
        // refreshes, within a bound.
        const auto end = Clock::now() + std::chrono::seconds(180);
        while (Clock::now() < end && timed.LastTiming().refreshes < 2) {
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                const bool filled = timed.LastTiming().refreshes >= 1;
                const auto start = Clock::now();
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
                const double ms = Ms(Clock::now() - start);
                longestMessage = std::max(longestMessage, ms);
                if (filled && ms > longestFilled) {
                    longestFilled = ms;
                    longestFilledId = msg.message;
                }
            }
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        const auto t = timed.LastTiming();
        std::printf(
            "timer-driven refreshes:    %u (last gather on the worker %.2f ms, merge %.2f ms)\n",
            t.refreshes, t.gatherMs, t.mergeMs);
        std::printf("window-thread work in the last refresh: %.2f ms (goal <= 16)\n", t.applyMs);
        std::printf(
            "longest window-thread update in a refresh: %.2f ms; longest message: %.2f ms;"
            " one refresh's table calls: %.2f ms\n",
            t.maxApplyMs, longestMessage, bareMs);
        std::printf("longest message once the list was filled: %.2f ms (message 0x%04x)\n",
                    longestFilled, longestFilledId);
        // A click on a column header sorts the shown rows on the window thread.
        double longestClick = 0;
        for (int column = 0; column < 8; ++column) {
            NMLISTVIEW click{};
            click.hdr.hwndFrom = timed.List();
            click.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(timed.List()));
            click.hdr.code = LVN_COLUMNCLICK;
            click.iItem = -1;
            click.iSubItem = column;
            const auto start = Clock::now();
            ::SendMessageW(timed.Window(), WM_NOTIFY, click.hdr.idFrom,
                           reinterpret_cast<LPARAM>(&click));
            ::UpdateWindow(timed.List());
            longestClick = std::max(longestClick, Ms(Clock::now() - start));
        }
        std::printf("longest column click with its repaint: %.2f ms over %d rows\n", longestClick,
                    ListView_GetItemCount(timed.List()));
        ::DestroyWindow(host2);
        ::DestroyWindow(host);
        result = t.refreshes > 0 ? 0 : 1;
    }
    ::WSACleanup();
    return result;
}
