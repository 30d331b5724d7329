#include "alertpop/ui/popup_test_util.h"

#include <commctrl.h>

#include <cstring>

#include <gtest/gtest.h>

#include "tests/rig/wait.h"
#include "tests/rig/windows.h"
#include "vx/ui/controls.h"

namespace VX::AlertUi::TestUtil {

bool Driver::Start() {
    // Process id and serial together keep the names of successive drivers and parallel test
    // processes from colliding.
    static int serial = 0;
    const std::wstring name = L"\\VxPopupTest_" + std::to_wstring(::GetCurrentProcessId()) + L"_" +
                              std::to_wstring(serial++);
    server_ = std::make_unique<PortSim::PortSimServer>(name);
    EXPECT_TRUE(server_->Start());
    EXPECT_EQ(port_.Connect(name.c_str(), [](const Channel::MessageView&, Channel::AlertReply&) {}),
              S_OK);
    return server_->WaitConnected(5000);
}

Driver::~Driver() {
    // Workers may still use the port, so it must outlive them: close it first, then wait for the
    // count to reach zero before the members are destroyed.
    port_.Close();
    while (port_.LiveWorkers() > 0) {
        ::Sleep(5);
    }
}

std::vector<PortSim::Command> Driver::Commands() {
    std::vector<PortSim::Command> commands;
    while (auto command = server_->WaitCommand(0)) {
        commands.push_back(std::move(*command));
    }
    return commands;
}

std::unique_ptr<Channel::AlertRecord> MakeRecord(std::u16string virusName,
                                                 std::u16string displayPath) {
    auto record = std::make_unique<Channel::AlertRecord>();
    record->virusName = std::move(virusName);
    record->displayPath = displayPath;
    // The device form the driver would send: C: is HarddiskVolume1 under Wine.
    record->rawPath = u"\\Device\\HarddiskVolume1" + displayPath.substr(2);
    // In bytes, not characters: 23 UTF-16 units give 46.
    record->volumeLength =
        static_cast<uint16_t>(std::u16string(u"\\Device\\HarddiskVolume1").size() * 2);
    return record;
}

std::vector<HWND> PopupWindows(int controlId) {
    return VX::TestRig::WindowsWithControl(::GetCurrentProcessId(), controlId, false);
}

bool WaitUntil(const std::function<bool()>& condition, DWORD ms) {
    return VX::TestRig::Eventually(condition, ms, 2);
}

std::vector<std::pair<std::wstring, std::wstring>> ListRows(HWND list) {
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    const int count = VX::UI::ListRowCount(list);
    for (int row = 0; row < count; ++row) {
        rows.emplace_back(VX::UI::ListCell(list, row, 0), VX::UI::ListCell(list, row, 1));
    }
    return rows;
}

void PressKey(HWND control, WPARAM key) {
    ::PostMessageW(control, WM_KEYDOWN, key, 1);
    ::PostMessageW(control, WM_KEYUP, key, 0xC0000001);
}

void Click(HWND control, int x, int y) {
    ::PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    ::PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value = 0;
    // Eight bytes serve offsets up to 4; memcpy copes with an unaligned offset.
    if (bytes.size() >= offset + 4) {
        std::memcpy(&value, bytes.data() + offset, 4);
    }
    return value;
}

}  // namespace VX::AlertUi::TestUtil
