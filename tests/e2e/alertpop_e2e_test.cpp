// alertpop.exe end to end under Wine: this test plays the filter driver (the in-process
// stand-in on the product's port name) and the user (clicking the popups from outside).
#include <windows.h>

#include <commctrl.h>
#include <dbt.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "alertpop/channel/test_dos_drive.h"
#include "portsim/sim/port_sim_server.h"
#include "tests/e2e/program_under_test.h"
#include "tests/rig/screenshot.h"
#include "tests/rig/windows.h"
#include "vx/win/u16.h"

namespace VX::E2E {
namespace {

constexpr wchar_t kPortName[] = L"\\VexilAntiVirus_ALERT";
constexpr wchar_t kCaption[] = L"Vexil Clean";
// Wine maps C: to this device.
constexpr char16_t kDevicePath[] = u"\\Device\\HarddiskVolume1\\users\\x.exe";
constexpr uint16_t kVolumeBytes = 46;
constexpr wchar_t kDisplayPath[] = L"C:\\users\\x.exe";

struct Reply {
    uint32_t status = 0;
    uint64_t id = 0;
    uint32_t decision = 0;
};
Reply Parse(const std::vector<uint8_t>& r) {
    Reply p;
    if (r.size() >= 20) {
        std::memcpy(&p.status, r.data(), 4);
        std::memcpy(&p.id, r.data() + 8, 8);
        std::memcpy(&p.decision, r.data() + 16, 4);
    }
    return p;
}

uint32_t U32At(const std::vector<uint8_t>& b, size_t offset) {
    uint32_t v = 0;
    if (b.size() >= offset + 4) {
        std::memcpy(&v, b.data() + offset, 4);
    }
    return v;
}

void KillEveryAlertpop() {
    VX::Win::UniqueHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W e{};
    e.dwSize = sizeof(e);
    for (BOOL ok = ::Process32FirstW(snap.Get(), &e); ok; ok = ::Process32NextW(snap.Get(), &e)) {
        if (_wcsicmp(e.szExeFile, L"alertpop.exe") == 0) {
            VX::Win::UniqueHandle p(
                ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, e.th32ProcessID));
            if (p) {
                ::TerminateProcess(p.Get(), 99);
                ::WaitForSingleObject(p.Get(), 5000);
            }
        }
    }
}

// Windows of the program by what they hold.
std::vector<HWND> ShownWithControl(DWORD pid, int controlId) {
    std::vector<HWND> result;
    for (HWND w : VX::TestRig::WindowsWithControl(pid, controlId, true)) {
        if (WindowText(w) == kCaption) {
            result.push_back(w);
        }
    }
    return result;
}
std::vector<HWND> DetectionPopups(DWORD pid) {
    return ShownWithControl(pid, 1013);
}
HWND ListPopup(DWORD pid) {
    auto found = ShownWithControl(pid, 1006);
    return found.empty() ? nullptr : found.front();
}

// The top edge of a window of another process.
LONG TopOf(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect.top;
}

// Waits until `window` stands lower than `top`, or is hidden or gone: its slide-out has
// begun. The milliseconds from `since`; nullopt after `ms`.
std::optional<ULONGLONG> SlideOutBegins(HWND window, LONG top, ULONGLONG since, DWORD ms) {
    if (!Eventually(
            [&] {
                return !::IsWindow(window) || !::IsWindowVisible(window) || TopOf(window) > top;
            },
            ms, 5)) {
        return std::nullopt;
    }
    return ::GetTickCount64() - since;
}

class AlertpopTest : public ::testing::Test {
protected:
    void SetUp() override {
        KillEveryAlertpop();
        server_ = std::make_unique<PortSim::PortSimServer>(kPortName);
        ASSERT_TRUE(server_->Start());
    }
    void TearDown() override {
        program_.Kill();
        KillEveryAlertpop();
        server_.reset();
    }
    void StartProgram() {
        ASSERT_TRUE(program_.Start(L"alertpop.exe"));
        ASSERT_TRUE(server_->WaitConnected(15000));
    }
    void SendDetection(uint64_t id, uint32_t notifyOnly, std::u16string_view virus = u"Eicar-Test",
                       std::u16string_view path = kDevicePath) {
        ASSERT_TRUE(
            server_->Send(PortSim::MakeDetection(id, notifyOnly, virus, path, kVolumeBytes)));
    }
    std::optional<Reply> NextReply(DWORD ms) {
        auto r = server_->WaitReply(ms);
        return r ? std::optional<Reply>(Parse(*r)) : std::nullopt;
    }
    // Commands other than the liveness query.
    std::optional<PortSim::Command> NextActionCommand(DWORD ms) {
        DWORD start = ::GetTickCount();
        for (;;) {
            DWORD spent = ::GetTickCount() - start;
            if (spent >= ms) {
                return std::nullopt;
            }
            auto c = server_->WaitCommand(ms - spent);
            if (!c || c->code != 15) {
                return c;
            }
        }
    }

    std::unique_ptr<PortSim::PortSimServer> server_;
    ProgramUnderTest program_;
};

TEST_F(AlertpopTest, ASecondInstanceEndsAtOnceAndTheFirstGoesOn) {
    StartProgram();
    ProgramUnderTest second;
    ASSERT_TRUE(second.Start(L"alertpop.exe"));
    DWORD code = 1234;
    EXPECT_TRUE(second.WaitExit(10000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(program_.Running());
    EXPECT_EQ(server_->Connections().connects, 1u);
}

TEST_F(AlertpopTest, KeepRunningZeroEndsTheProgramOnTheFirstQuery) {
    server_->SetKeepRunning(0);
    StartProgram();
    DWORD code = 1234;
    ASSERT_TRUE(program_.WaitExit(10000, &code));
    EXPECT_EQ(code, 0u);
    // It ended before sleeping: no second query was asked.
    int queries = 0;
    while (auto c = server_->WaitCommand(0)) {
        queries += c->code == 15 ? 1 : 0;
    }
    EXPECT_EQ(queries, 1);
}

TEST_F(AlertpopTest, APortClosedByTheDriverEndsTheProgram) {
    StartProgram();
    // Closed at once: the program may not even have posted its reads yet.
    server_->ClosePort();
    DWORD code = 1234;
    EXPECT_TRUE(program_.WaitExit(5000, &code));
    EXPECT_EQ(code, 0u);
}

TEST_F(AlertpopTest, AReportedDetectionIsAnsweredAtOnceAndListed) {
    StartProgram();
    SendDetection(21, 1, u"Beta.Worm");
    SendDetection(22, 1, u"Alpha.Trojan");
    SendDetection(23, 1, u"Gamma.Adware");
    std::vector<uint64_t> ids;
    for (int i = 0; i < 3; ++i) {
        auto r = NextReply(5000);
        ASSERT_TRUE(r);
        ids.push_back(r->id);
        EXPECT_EQ(r->status, 0u);
        EXPECT_EQ(r->decision, 0u);
    }
    std::sort(ids.begin(), ids.end());  // six workers answer in any order
    EXPECT_EQ(ids, (std::vector<uint64_t>{21, 22, 23}));
    HWND list = nullptr;
    ASSERT_TRUE(Eventually([&] {
        HWND popup = ListPopup(program_.Pid());
        list = popup ? ::GetDlgItem(popup, 1006) : nullptr;
        return list && ReadListView(list, 2).size() == 3;
    }));
    auto rows = ReadListView(list, 2);
    std::vector<std::vector<std::wstring>> expected = {{L"Alpha.Trojan", kDisplayPath},
                                                       {L"Beta.Worm", kDisplayPath},
                                                       {L"Gamma.Adware", kDisplayPath}};
    EXPECT_EQ(rows, expected);
    ::Sleep(1000);  // let it finish sliding in
    VX::TestRig::SaveScreenshot(L"alertpop_list_popup.bmp");
}

TEST_F(AlertpopTest, EachChoiceGivesItsCommandAndDecision) {
    struct Case {
        const char* what;
        int control;  // 0: Escape
        uint32_t command;
        uint32_t action;
        uint32_t decision;
    } cases[] = {
        {"Clean", 1001, 6, 3, 1},
        {"Quarantine", 1002, 6, 2, 1},
        {"Trust this file once", 1003, 0, 0, 0},
        {"Always trust this file", 1004, 10, 0, 0},
        {"Escape", 0, 0, 0, 1},
    };
    StartProgram();
    uint64_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendDetection(++id, 0);
        std::vector<HWND> popups;
        ASSERT_TRUE(Eventually([&] {
            popups = DetectionPopups(program_.Pid());
            return popups.size() == 1;
        }));
        EXPECT_EQ(ItemText(popups[0], 1013), kDisplayPath);
        EXPECT_EQ(ItemText(popups[0], 1012), L"Eicar-Test");
        // Nothing is answered while the user has not decided.
        EXPECT_FALSE(NextReply(1500));
        if (id == 101) {
            VX::TestRig::SaveScreenshot(L"alertpop_detection_popup.bmp");
        }
        if (c.control != 0) {
            const LONG top = TopOf(popups[0]);
            const ULONGLONG chosen = ::GetTickCount64();
            ::SendMessageW(::GetDlgItem(popups[0], c.control), BM_CLICK, 0, 0);
            // A choice slides the popup out after the half-second hide delay. Timers never
            // fire early; the upper bound leaves a loaded machine time, not a wrong delay.
            auto slides = SlideOutBegins(popups[0], top, chosen, 10000);
            ASSERT_TRUE(slides);
            EXPECT_GE(*slides, 500u);
            EXPECT_LE(*slides, 2500u);
        } else {
            ::PostMessageW(popups[0], WM_KEYDOWN, VK_ESCAPE, 0);
        }
        auto r = NextReply(10000);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->id, id);
        EXPECT_EQ(r->status, 0u);
        EXPECT_EQ(r->decision, c.decision);
        auto command = NextActionCommand(c.command ? 5000 : 500);
        if (c.command == 0) {
            EXPECT_FALSE(command);
        } else {
            ASSERT_TRUE(command);
            EXPECT_EQ(command->code, c.command);
            if (c.command == 6) {
                EXPECT_EQ(U32At(command->bytes, 20), c.action);
            }
        }
        ASSERT_TRUE(Eventually([&] { return DetectionPopups(program_.Pid()).empty(); }));
    }
}

TEST_F(AlertpopTest, SixPopupsAtOnceAndTheSeventhWaits) {
    StartProgram();
    for (uint64_t id = 1; id <= 7; ++id) {
        SendDetection(id, 0);
    }
    ASSERT_TRUE(Eventually([&] { return DetectionPopups(program_.Pid()).size() == 6; }, 15000));
    ::Sleep(1500);
    EXPECT_EQ(DetectionPopups(program_.Pid()).size(), 6u);
    EXPECT_FALSE(NextReply(0));

    std::vector<HWND> popups = DetectionPopups(program_.Pid());
    ::SendMessageW(::GetDlgItem(popups[0], 1003), BM_CLICK, 0, 0);
    auto r = NextReply(10000);
    ASSERT_TRUE(r);
    // The freed worker takes the seventh detection.
    EXPECT_TRUE(Eventually([&] {
        auto now = DetectionPopups(program_.Pid());
        return now.size() == 6 && std::find(now.begin(), now.end(), popups[0]) == now.end();
    }));
}

TEST_F(AlertpopTest, MalformedMessagesAreAnsweredAndNeverCrashIt) {
    StartProgram();
    std::vector<std::vector<uint8_t>> messages;
    messages.push_back(PortSim::MakeMessage(1, 99));  // unknown code
    std::vector<uint8_t> shortDetection = PortSim::MakeMessage(2, 4);
    shortDetection.resize(60);
    messages.push_back(shortDetection);
    std::vector<uint8_t> overlong = PortSim::MakeDetection(3, 1, u"V", u"\\Device\\X\\a", 0);
    overlong[150] = 0xFF;
    overlong[151] = 0xFF;
    messages.push_back(overlong);
    std::vector<uint8_t> noZero = PortSim::MakeDetection(4, 1, u"", u"\\Device\\X\\b", 0);
    std::memset(noZero.data() + 48, 'A', 102);
    messages.push_back(noZero);
    for (const auto& m : messages) {
        ASSERT_TRUE(server_->Send(m));
    }
    for (uint64_t id = 1; id <= 4; ++id) {
        auto r = NextReply(5000);
        ASSERT_TRUE(r) << id;
        EXPECT_EQ(r->status, 0u);
    }
    ::Sleep(1000);
    EXPECT_TRUE(program_.Running());
}

TEST_F(AlertpopTest, RestartStartsASuccessorThatKeepsRunning) {
    StartProgram();
    ASSERT_TRUE(server_->Send(PortSim::MakeRestart(77)));
    DWORD code = 1234;
    ASSERT_TRUE(program_.WaitExit(10000, &code));
    EXPECT_EQ(code, 1u);
    EXPECT_FALSE(NextReply(0));  // no reply to the restart
    // The successor connects and stays.
    ASSERT_TRUE(Eventually([&] { return server_->Connections().connects >= 2; }, 15000));
    ::Sleep(3000);
    EXPECT_TRUE(server_->ClientConnected());
    SendDetection(78, 1);
    auto r = NextReply(5000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, 78u);
}

// What the system broadcasts to top-level windows when a volume's drive comes or goes.
void BroadcastDriveChange(WPARAM event, wchar_t letter) {
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1u << (letter - L'A');
    DWORD recipients = BSM_APPLICATIONS;
    // Sent, not posted: the volume record travels with the message and is answered at once.
    ::BroadcastSystemMessageW(BSF_QUERY | BSF_FORCEIFHUNG | BSF_IGNORECURRENTTASK, &recipients,
                              WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume));
}

TEST_F(AlertpopTest, DriveChangesAnnouncedByTheSystemReachTheNextDetection) {
    // B: is listed before C:. Made to name C:'s device, it is the letter a detection on that
    // device shows; C: names it too, so only the system's notice says the drives changed.
    ASSERT_EQ(::GetLogicalDrives() & 2u, 0u) << "B: is taken";
    wchar_t cDevice[260] = {};
    ASSERT_NE(::QueryDosDeviceW(L"C:", cDevice, 260), 0u);
    const std::u16string device = VX::Win::ToU16(cDevice);
    const std::u16string path = device + u"\\users\\x.exe";
    const auto volumeBytes = static_cast<uint16_t>(device.size() * 2);
    StartProgram();
    auto detect = [&](uint64_t id, std::u16string_view virus) {
        ASSERT_TRUE(server_->Send(PortSim::MakeDetection(id, 1, virus, path, volumeBytes)));
        auto r = NextReply(5000);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->id, id);
    };
    auto shown = [&](const std::wstring& virus) {
        std::wstring result;
        Eventually([&] {
            HWND popup = ListPopup(program_.Pid());
            HWND list = popup ? ::GetDlgItem(popup, 1006) : nullptr;
            if (list == nullptr) {
                return false;
            }
            for (const auto& row : ReadListView(list, 2)) {
                if (row.size() == 2 && row[0] == virus) {
                    result = row[1];
                    return true;
                }
            }
            return false;
        });
        return result;
    };

    detect(31, u"Drive.Before");  // the program lists its drives now
    EXPECT_EQ(shown(L"Drive.Before"), L"C:\\users\\x.exe");
    {
        VX::Channel::TestUtil::TestDosDrive b(L'B', cDevice);
        ASSERT_TRUE(b.Defined());
        BroadcastDriveChange(DBT_DEVICEARRIVAL, L'B');
        detect(32, u"Drive.Arrived");
        EXPECT_EQ(shown(L"Drive.Arrived"), L"B:\\users\\x.exe");
    }
    BroadcastDriveChange(DBT_DEVICEREMOVECOMPLETE, L'B');
    detect(33, u"Drive.Removed");
    EXPECT_EQ(shown(L"Drive.Removed"), L"C:\\users\\x.exe");
}

// Committed private memory of a process, from its address space: Wine leaves the private
// usage of the process memory counters at 0, which would make any comparison pass.
SIZE_T PrivateBytes(HANDLE process) {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION info{};
    for (const char* at = nullptr;
         ::VirtualQueryEx(process, at, &info, sizeof(info)) == sizeof(info) && info.RegionSize != 0;
         at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) {
            total += info.RegionSize;
        }
    }
    return total;
}

TEST_F(AlertpopTest, AFloodOfReportedDetectionsIsAnsweredAndListed) {
    StartProgram();
    // One popup first, so that the flood lands in an open list.
    SendDetection(1, 1, u"Warm.Up");
    ASSERT_TRUE(NextReply(5000));
    ASSERT_TRUE(Eventually([&] { return ListPopup(program_.Pid()) != nullptr; }));
    const SIZE_T before = PrivateBytes(program_.Process());

    constexpr int kFlood = 10000;
    const DWORD t0 = ::GetTickCount();
    ULONGLONG lastSent = 0;  // just before the last detection went out
    for (int i = 0; i < kFlood; ++i) {
        lastSent = ::GetTickCount64();
        SendDetection(1000 + i, 1, u"Flood.Test");
    }
    int answered = 0;
    while (answered < kFlood && NextReply(20000)) {
        ++answered;
    }
    EXPECT_EQ(answered, kFlood);
    std::fprintf(stderr, "answered at %lu ms\n", ::GetTickCount() - t0);
    HWND list = nullptr;
    LRESULT rows = 0;
    EXPECT_TRUE(Eventually(
        [&] {
            HWND popup = ListPopup(program_.Pid());
            list = popup ? ::GetDlgItem(popup, 1006) : nullptr;
            rows = list ? ::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) : -1;
            return rows == kFlood + 1;
        },
        30000))
        << "rows " << rows;
    const ULONGLONG rowsSeen = ::GetTickCount64();
    std::fprintf(stderr, "rows at %lu ms\n", ::GetTickCount() - t0);
    EXPECT_TRUE(program_.Running());

    // The popup slides away ten seconds after its last row: not before ten seconds after the
    // last detection was sent, not long after ten seconds from when all rows were seen (a
    // loaded machine gets seconds, a wrong hide delay does not).
    ASSERT_NE(list, nullptr);
    HWND popup = ::GetParent(list);
    auto sliding = SlideOutBegins(popup, TopOf(popup), rowsSeen, 30000);
    ASSERT_TRUE(sliding);
    const ULONGLONG slideStart = rowsSeen + *sliding;
    EXPECT_GE(slideStart - lastSent, 10000u);
    EXPECT_LE(*sliding, 12500u);
    // Its memory goes with it.
    ASSERT_TRUE(Eventually([&] { return ListPopup(program_.Pid()) == nullptr; }, 30000));
    std::fprintf(stderr, "closed at %lu ms\n", ::GetTickCount() - t0);
    ::Sleep(1000);
    const SIZE_T after = PrivateBytes(program_.Process());
    EXPECT_GT(before, 0u);
    EXPECT_LT(after, before + 8 * 1024 * 1024) << "before " << before << " after " << after;
    std::fprintf(stderr, "private bytes before %zu KiB, after %zu KiB\n", before / 1024,
                 after / 1024);
}

}  // namespace
}  // namespace VX::E2E
