// A flood of reported detections through alertpop's port handler (the dispatcher with the
// drive map and the list popup) against the bare channel round trips of the same run: the
// same port, shim, six workers and driver-side loop, with a handler that replies at once.
// Also the handler as it was, walking every drive per message, and the process's private
// bytes before the flood and after the list popup that held it has gone. Runs under Wine.
#include <windows.h>

#include <commctrl.h>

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

// Rows of this process's open list popup, read from its list view.
int ListPopupRows() {
    struct Found {
        HWND list = nullptr;
    } found;
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(window, &pid);
            HWND list = ::GetDlgItem(window, 1006);
            if (pid == ::GetCurrentProcessId() && list != nullptr) {
                reinterpret_cast<Found*>(param)->list = list;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.list ? static_cast<int>(::SendMessageW(found.list, LVM_GETITEMCOUNT, 0, 0)) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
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

    // Alternating rounds, so that the load of the machine weighs on both alike.
    constexpr int kRounds = 4;
    const int perRound = count / kRounds;
    double bareSeconds = 0;
    double handlerSeconds = 0;
    for (int round = 0; round < kRounds; ++round) {
        bareSeconds += perRound / Run(bare, perRound);
        handlerSeconds += perRound / Run(handler, perRound);
    }
    const double walked = Run(walking, perRound);
    // The last batch may still be on its way into the list.
    const int expectedRows = (kRounds + 1) * perRound;
    int rows = ListPopupRows();
    for (int i = 0; i < 200 && rows != expectedRows; ++i) {
        ::Sleep(20);
        rows = ListPopupRows();
    }
    const bool gone = WaitListPopupGone();
    const SIZE_T after = PrivateBytes();

    const double bareRate = kRounds * perRound / bareSeconds;
    const double handlerRate = kRounds * perRound / handlerSeconds;
    std::printf(
        "%d reported detections through each, in %d alternating rounds; %d in flight; "
        "message %zu bytes\n",
        kRounds * perRound, kRounds, kInFlight, ReportedDetection().size());
    std::printf("bare channel round trips        %8.0f /s (baseline)\n", bareRate);
    std::printf("alertpop handler, drive map     %8.0f /s  ratio %.2f (goal >= 0.80)\n",
                handlerRate, handlerRate / bareRate);
    std::printf("handler walking every drive     %8.0f /s  ratio %.2f (as it was; %d detections)\n",
                walked, walked / bareRate, perRound);
    std::printf("list popup rows %d (expected %d)\n", rows, expectedRows);
    std::printf("private bytes before %zu KiB, after %zu KiB (list popup %s): %+lld KiB\n",
                static_cast<size_t>(before / 1024), static_cast<size_t>(after / 1024),
                gone ? "gone" : "STILL OPEN",
                (static_cast<long long>(after) - static_cast<long long>(before)) / 1024);
    return 0;
}
