// Shared pieces of the popup tests: a driver stand-in with the port connected to it, the
// popups' windows in this process, records and polling.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "alertpop/channel/alert_port.h"
#include "alertpop/channel/alert_record.h"
#include "portsim/sim/port_sim_server.h"
#include "tests/rig/windows.h"

namespace VX::AlertUi::TestUtil {

// The driver's end (in process) and the program's port, connected.
class Driver {
public:
    // False (with a gtest failure) when the stand-in cannot start or the port not connect.
    bool Start();
    ~Driver();

    Channel::CAlertPort& Port() { return port_; }
    PortSim::PortSimServer& Server() { return *server_; }
    // Every command received so far (the popup sends on its own thread before it ends).
    std::vector<PortSim::Command> Commands();

private:
    std::unique_ptr<PortSim::PortSimServer> server_;
    Channel::CAlertPort port_;
};

std::unique_ptr<Channel::AlertRecord> MakeRecord(std::u16string virusName,
                                                 std::u16string displayPath);

// Top-level windows of this process that hold a control with `controlId`.
std::vector<HWND> PopupWindows(int controlId);

// Polls every 2 ms until `condition` holds or `ms` have passed; the condition's last value.
bool WaitUntil(const std::function<bool()>& condition, DWORD ms = 10000);

using VX::TestRig::ItemText;

// Column 0 and column 1 of every row of a list view of this process.
std::vector<std::pair<std::wstring, std::wstring>> ListRows(HWND list);

// Posts a key press to a control, as the keyboard would deliver it.
void PressKey(HWND control, WPARAM key);
// Posts a left click at a point of a control's client area.
void Click(HWND control, int x, int y);

// The 32-bit word at `offset` of a command (0 when shorter).
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset);

}  // namespace VX::AlertUi::TestUtil
