// A flood of reported detections through alertpop's port handler (the dispatcher with the
// drive map and the list popup) against the bare channel round trips of the same run: the
// same port, shim, six workers and driver-side loop, with a handler that replies at once.
// Also the handler as it was, walking every drive per message, and the process's private
// bytes before the flood and after the list popup that held it has gone. While records flood
// in, a prober measures the longest time the list popup leaves a message unanswered, once on
// a quiet machine and once with four busy-looping processes beside it. Last, a steady stream
// of records at the channel's rate into a popup of its own, up to 100,000 rows: when each
// row count is listed and how far the list falls behind. Runs under Wine.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "alertpop/channel/alert_port.h"
#include "alertpop/channel/alert_record.h"
#include "alertpop/channel/drive_list_win.h"
#include "alertpop/channel/drive_map.h"
#include "alertpop/ui/dispatcher.h"
#include "alertpop/ui/list_popup.h"
#include "bench/bench_stats.h"
#include "bench/driver_side.h"
#include "vx/ui/app.h"
#include "vx/win/scoped_handle.h"
#include "vx/win/u16.h"

using VX::Win::UniqueHandle;
using namespace VX::Channel;

namespace {

constexpr int kInFlight = 6;  // one read per worker

// A reported detection of a file on C:, laid out as the driver sends it.
std::vector<uint8_t> ReportedDetection() {
    wchar_t device[260] = {};
    ::QueryDosDeviceW(L"C:", device, 260);
    const std::u16string volume = VX::Win::ToU16(device);
    const std::u16string path = volume + u"\\Program Files\\Vendor\\Product\\bin\\sample.exe";
    const std::u16string virus = u"Flood.Test";
    std::vector<uint8_t> m(154 + path.size() * 2, 0);
    const uint32_t code = CodeDetection;
    const uint32_t notifyOnly = 1;
    const auto pathBytes = static_cast<uint16_t>(path.size() * 2);
    const auto volumeBytes = static_cast<uint16_t>(volume.size() * 2);
    std::memcpy(m.data() + 28, &code, 4);
    std::memcpy(m.data() + 44, &notifyOnly, 4);
    std::memcpy(m.data() + 48, virus.data(), virus.size() * 2);
    std::memcpy(m.data() + 150, &pathBytes, 2);
    std::memcpy(m.data() + 152, &volumeBytes, 2);
    std::memcpy(m.data() + 154, path.data(), pathBytes);
    return m;
}

double Run(const PortHandler& handler, int count) {
    static int run = 0;
    const std::wstring port = L"\\VxFloodBench" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                              std::to_wstring(run++);
    UniqueHandle server = VX::Bench::MakeServerPipe(L"\\\\.\\pipe" + port);
    CAlertPort channel;
    std::thread connect([&] { channel.Connect(port.c_str(), handler); });
    ::ConnectNamedPipe(server.Get(), nullptr);
    connect.join();
    const double rate =
        VX::Bench::DriveRoundTrips(server.Get(), ReportedDetection(), count, kInFlight);
    channel.Close();
    return rate;
}

// Committed private memory of this process, from its address space (Wine reports no
// private usage in the process memory counters).
SIZE_T PrivateBytes() {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION info{};
    for (const char* at = nullptr;
         ::VirtualQuery(at, &info, sizeof(info)) == sizeof(info) && info.RegionSize != 0;
         at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) {
            total += info.RegionSize;
        }
    }
    return total;
}

// The list popup slides away ten seconds after its newest row, freeing the rows.
bool WaitListPopupGone() {
    for (int i = 0; i < 1200 && VX::AlertUi::ProcessListPopupHub().HasOpenPopup(); ++i) {
        ::Sleep(50);
    }
    return !VX::AlertUi::ProcessListPopupHub().HasOpenPopup();
}

// A list popup window of this process; with `thread` set, only one made on that thread.
HWND ListPopupWindow(DWORD thread = 0) {
    struct Find {
        DWORD thread;
        HWND found = nullptr;
    } find{thread};
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* f = reinterpret_cast<Find*>(param);
            DWORD pid = 0;
            const DWORD owner = ::GetWindowThreadProcessId(window, &pid);
            if (pid == ::GetCurrentProcessId() && (f->thread == 0 || f->thread == owner) &&
                ::GetDlgItem(window, 1006) != nullptr) {
                f->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

// Rows of a list popup of this process, read from its list view; -1 when none is open or
// it does not answer within a second.
int ListPopupRows(DWORD thread = 0) {
    HWND popup = ListPopupWindow(thread);
    DWORD_PTR rows = 0;
    if (popup == nullptr || ::SendMessageTimeoutW(::GetDlgItem(popup, 1006), LVM_GETITEMCOUNT, 0, 0,
                                                  SMTO_NORMAL, 1000, &rows) == 0) {
        return -1;
    }
    return static_cast<int>(rows);
}

// Sends WM_NULL to a window every few milliseconds, as a user's input or another program
// would reach it, and keeps the longest time until an answer came. A stretch still
// unanswered when the prober stops counts as far as it got.
class Prober {
public:
    explicit Prober(std::function<HWND()> find) : find_(std::move(find)) {
        worker_ = std::thread([this] {
            while (!stop_) {
                HWND window = find_();
                if (window == nullptr) {
                    ::Sleep(5);
                    continue;
                }
                const auto start = VX::Bench::Clock::now();
                bool answered = false;
                DWORD_PTR result = 0;
                while (!answered && !stop_ && ::IsWindow(window)) {
                    answered = ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000,
                                                     &result) != 0;
                }
                if (answered || stop_) {
                    const double ms = VX::Bench::Ms(VX::Bench::Clock::now() - start);
                    longest_ = std::max(longest_.load(), ms);
                    probes_ += answered ? 1 : 0;
                    over50_ += ms > 50 ? 1 : 0;
                    over100_ += ms > 100 ? 1 : 0;
                }
                ::Sleep(5);
            }
        });
    }
    ~Prober() { Stop(); }
    void Stop() {
        stop_ = true;
        if (worker_.joinable()) {
            worker_.join();
        }
    }
    double LongestMs() const { return longest_; }
    int Probes() const { return probes_; }
    int Over50Ms() const { return over50_; }
    int Over100Ms() const { return over100_; }

private:
    std::function<HWND()> find_;
    std::atomic<bool> stop_{false};
    std::atomic<double> longest_{0};
    std::atomic<int> probes_{0};
    std::atomic<int> over50_{0};
    std::atomic<int> over100_{0};
    std::thread worker_;
};

// A hidden window on a thread of its own that does nothing but answer: probed beside the
// popup, it shows how long the machine itself keeps a message from being answered.
class IdleWindow {
public:
    IdleWindow() {
        thread_ = std::thread([this] {
            threadId_ = ::GetCurrentThreadId();
            window_ = ::CreateWindowExW(0, L"STATIC", L"idle", WS_POPUP, 0, 0, 10, 10, nullptr,
                                        nullptr, nullptr, nullptr);
            made_ = true;
            MSG message;
            while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
                ::DispatchMessageW(&message);
            }
            ::DestroyWindow(window_);
        });
        while (!made_) {
            ::Sleep(1);
        }
    }
    ~IdleWindow() {
        ::PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND Get() const { return window_; }

private:
    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
    std::atomic<HWND> window_{nullptr};
    std::atomic<bool> made_{false};
};

// Busy-looping copies of this program (run with --spin), each ending on its own after
// `ms` at the latest, and ended here when the measurement is over.
class Spinners {
public:
    Spinners(int count, DWORD ms) {
        wchar_t exe[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
        for (int i = 0; i < count; ++i) {
            std::wstring commandLine =
                L"\"" + std::wstring(exe) + L"\" --spin " + std::to_wstring(ms);
            STARTUPINFOW startup{};
            startup.cb = sizeof(startup);
            PROCESS_INFORMATION process{};
            if (::CreateProcessW(exe, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &process)) {
                UniqueHandle thread(process.hThread);
                processes_.emplace_back(process.hProcess);
            }
        }
        ::Sleep(2000);  // until they spin
    }
    ~Spinners() {
        for (auto& process : processes_) {
            ::TerminateProcess(process.Get(), 0);
            ::WaitForSingleObject(process.Get(), 10000);
        }
    }
    int Count() const { return static_cast<int>(processes_.size()); }

private:
    std::vector<UniqueHandle> processes_;
};

int Spin(DWORD ms) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    volatile unsigned long long n = 0;
    while (::GetTickCount64() < end) {
        n = n + 1;
    }
    return 0;
}

struct FloodResult {
    double bareRate = 0;
    double handlerRate = 0;
    double longestMs = 0;
    int probes = 0;
    int over50 = 0;
    int over100 = 0;
    double idleLongestMs = 0;
    int idleOver100 = 0;
};

// Alternating rounds of the bare channel and the handler, so that the load of the machine
// weighs on both alike, with the popup probed all along.
FloodResult Flood(const PortHandler& bare, const PortHandler& handler, int rounds, int perRound) {
    Prober prober([] { return ListPopupWindow(); });
    IdleWindow idle;
    Prober idleProber([&idle] { return idle.Get(); });
    double bareSeconds = 0;
    double handlerSeconds = 0;
    for (int round = 0; round < rounds; ++round) {
        bareSeconds += perRound / Run(bare, perRound);
        handlerSeconds += perRound / Run(handler, perRound);
    }
    FloodResult result;
    result.bareRate = rounds * perRound / bareSeconds;
    result.handlerRate = rounds * perRound / handlerSeconds;
    // The last batch may still be on its way into the list: the popup is probed until it is in.
    for (int i = 0; i < 3000 && ListPopupWindow() != nullptr && ListPopupRows() < rounds * perRound;
         ++i) {
        ::Sleep(20);
    }
    prober.Stop();
    idleProber.Stop();
    result.longestMs = prober.LongestMs();
    result.probes = prober.Probes();
    result.over50 = prober.Over50Ms();
    result.over100 = prober.Over100Ms();
    result.idleLongestMs = idleProber.LongestMs();
    result.idleOver100 = idleProber.Over100Ms();
    return result;
}

// A detection of one of a few thousand threats, so rows land all over the sorted list.
std::unique_ptr<AlertRecord> StreamRecord(unsigned& seed) {
    seed = seed * 1103515245u + 12345u;
    const unsigned threat = (seed >> 8) % 5000;
    auto record = std::make_unique<AlertRecord>();
    const std::u16string number = VX::Win::ToU16(std::to_wstring(10000 + threat));
    record->virusName = u"Threat.Gen." + number;
    record->displayPath = u"C:\\Users\\user\\Downloads\\sample" + number + u".exe";
    return record;
}

struct StreamMark {
    int rows;
    double seconds = -1;  // since the stream began; -1 when never listed
    int fed = 0;          // records handed over by then
};

// Records at `rate` a second into a popup of a scratch hub until `total` are handed over;
// when the list shows each mark's rows, and the longest unanswered stretch meanwhile.
// Gives up `limitSeconds` after the start.
void SteadyStream(double rate, int total, std::vector<StreamMark>& marks, double limitSeconds,
                  double* longestMs, bool* ended) {
    static VX::AlertUi::ListPopupHub& hub = *new VX::AlertUi::ListPopupHub();
    unsigned seed = 12345;
    // Static: a popup still busy at the end is left behind with them.
    static std::atomic<DWORD> popupThread{0};
    static std::atomic<bool> popupEnded{false};
    std::thread popup([first = StreamRecord(seed)]() mutable {
        popupThread = ::GetCurrentThreadId();
        hub.HandOver(std::move(first));
        popupEnded = true;
    });
    while (ListPopupWindow(popupThread) == nullptr) {
        ::Sleep(10);
    }
    Prober prober([] { return ListPopupWindow(popupThread); });
    std::atomic<int> fed{1};
    std::atomic<bool> stop{false};
    const auto start = VX::Bench::Clock::now();
    auto seconds = [&] { return VX::Bench::Ms(VX::Bench::Clock::now() - start) / 1000; };
    std::thread feeder([&] {
        while (!stop && fed < total) {
            const int due = std::min(total, static_cast<int>(rate * seconds()) + 1);
            while (fed < due) {
                auto record = StreamRecord(seed);
                hub.QueueIfOpen(record);
                ++fed;
            }
            ::Sleep(10);
        }
    });
    size_t next = 0;
    while (next < marks.size() && seconds() < limitSeconds) {
        const int rows = ListPopupRows(popupThread);
        while (next < marks.size() && rows >= marks[next].rows) {
            marks[next].seconds = seconds();
            marks[next].fed = fed;
            ++next;
        }
        ::Sleep(20);
    }
    stop = true;
    feeder.join();
    prober.Stop();
    *longestMs = prober.LongestMs();
    ::PostMessageW(ListPopupWindow(popupThread), WM_CLOSE, 0, 0);
    for (int i = 0; i < 600 && !popupEnded; ++i) {
        ::Sleep(50);
    }
    *ended = popupEnded;
    if (*ended) {
        popup.join();
    } else {
        popup.detach();  // still busy with its rows; the process ends without it
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--spin") == 0) {
        return Spin(static_cast<DWORD>(std::atoi(argv[2])));
    }
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int streamRows = argc > 2 ? std::atoi(argv[2]) : 100000;
    VX::UI::InitCommonControls();

    const PortHandler bare = [](const MessageView&, AlertReply& reply) { reply.Status = 0; };
    // What alertpop gives the port: the dispatcher with the program's drive map and actions.
    DriveMap drives(SystemDrives());
    VX::AlertUi::DispatchActions actions;
    actions.runDetectionPopup = [](std::unique_ptr<AlertRecord>) {
        return static_cast<uint32_t>(DecisionTrusted);  // reported detections only
    };
    actions.startListPopup = &VX::AlertUi::StartListPopup;
    actions.restart = [] {};
    const PortHandler handler = [&](const MessageView& message, AlertReply& reply) {
        VX::AlertUi::Dispatch(message, reply, drives, actions);
    };
    // The handler before the map: every detection lists the drives and asks each its device.
    const PortHandler walking = [&](const MessageView& message, AlertReply& reply) {
        DetectionFields fields;
        if (MessageCodeOf(message) == CodeDetection && DecodeDetection(message, &fields)) {
            auto record = std::make_unique<AlertRecord>();
            record->virusName = fields.virusName;
            record->rawPath.assign(reinterpret_cast<const char16_t*>(fields.pathBytes),
                                   fields.pathChars);
            record->volumeLength = fields.volumeLength;
            record->displayPath =
                DevicePathToDrivePath(record->rawPath, record->volumeLength, SystemDrives());
            VX::AlertUi::StartListPopup(std::move(record));
        }
        reply.Status = 0;
        reply.MessageId = MessageIdOf(message);
    };

    // Warm up: threads, the shim, the drive map and one list popup come and go.
    Run(bare, 300);
    Run(handler, 300);
    WaitListPopupGone();
    const SIZE_T before = PrivateBytes();

    constexpr int kRounds = 4;
    const int perRound = count / kRounds;
    const FloodResult quiet = Flood(bare, handler, kRounds, perRound);
    const double walked = Run(walking, perRound);
    // The last batch may still be on its way into the list.
    const int expectedRows = (kRounds + 1) * perRound;
    int rows = ListPopupRows();
    for (int i = 0; i < 3000 && rows != expectedRows; ++i) {
        ::Sleep(20);
        rows = ListPopupRows();
    }
    const bool gone = WaitListPopupGone();
    const SIZE_T after = PrivateBytes();

    FloodResult busy;
    int spinners = 0;
    bool busyGone = false;
    {
        Spinners spin(4, 300000);
        spinners = spin.Count();
        busy = Flood(bare, handler, kRounds, perRound);
        busyGone = WaitListPopupGone();
    }

    std::printf(
        "%d reported detections through each, in %d alternating rounds; %d in flight; "
        "message %zu bytes\n",
        kRounds * perRound, kRounds, kInFlight, ReportedDetection().size());
    std::printf("bare channel round trips        %8.0f /s (baseline)\n", quiet.bareRate);
    std::printf("alertpop handler, drive map     %8.0f /s  ratio %.2f (goal >= 0.80)\n",
                quiet.handlerRate, quiet.handlerRate / quiet.bareRate);
    std::printf("handler walking every drive     %8.0f /s  ratio %.2f (as it was; %d detections)\n",
                walked, walked / quiet.bareRate, perRound);
    std::printf("list popup rows %d (expected %d)\n", rows, expectedRows);
    std::printf("private bytes before %zu KiB, after %zu KiB (list popup %s): %+lld KiB\n",
                static_cast<size_t>(before / 1024), static_cast<size_t>(after / 1024),
                gone ? "gone" : "STILL OPEN",
                (static_cast<long long>(after) - static_cast<long long>(before)) / 1024);
    std::printf(
        "list popup longest unanswered   %8.0f ms (%d of %d probes over 100 ms, %d over 50 ms; an "
        "idle window beside it %.0f ms, %d over 100 ms; quiet machine)\n",
        quiet.longestMs, quiet.over100, quiet.probes, quiet.over50, quiet.idleLongestMs,
        quiet.idleOver100);
    std::printf(
        "with %d busy-looping processes: ratio %.2f (goal >= 0.80), list popup longest "
        "unanswered %.0f ms (goal <= 100; %d of %d probes over 100 ms, %d over 50 ms; an idle "
        "window beside it %.0f ms, %d over 100 ms)%s\n",
        spinners, busy.handlerRate / busy.bareRate, busy.longestMs, busy.over100, busy.probes,
        busy.over50, busy.idleLongestMs, busy.idleOver100,
        busyGone ? "" : "; list popup STILL OPEN");
    std::fflush(stdout);

    if (streamRows <= 0) {
        return 0;
    }
    // A steady stream at the channel's rate, measured above.
    std::vector<StreamMark> marks;
    for (int mark : {10000, 50000, 100000}) {
        if (mark <= streamRows) {
            marks.push_back({mark});
        }
    }
    constexpr double kLimitSeconds = 150;
    const double rate = quiet.bareRate;
    double streamLongest = 0;
    bool streamEnded = false;
    SteadyStream(rate, streamRows, marks, kLimitSeconds, &streamLongest, &streamEnded);
    std::printf("steady stream at %.0f records/s (the channel's rate), up to %d rows:\n", rate,
                streamRows);
    for (const StreamMark& mark : marks) {
        if (mark.seconds < 0) {
            std::printf("  %6d rows  not listed within %.0f s\n", mark.rows, kLimitSeconds);
        } else {
            std::printf("  %6d rows  listed after %6.1f s, %d records handed over by then\n",
                        mark.rows, mark.seconds, mark.fed);
        }
    }
    std::printf("  list popup longest unanswered %.0f ms%s\n", streamLongest,
                streamEnded ? "" : "; popup still busy at the end");
    std::fflush(stdout);
    if (!streamEnded) {
        ::ExitProcess(0);  // its thread would hold the process for minutes more
    }
    return 0;
}
