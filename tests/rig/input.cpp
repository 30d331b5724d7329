/*
 * Builds mouse and key events and hands each gesture to SendInput as one array, so other input
 * cannot slip between its parts. ListRowPoint gives its result in screen coordinates, the form
 * ClickAt takes. FocusControl and ClipboardText depend on state that other threads or processes
 * change, so they poll through Eventually instead of checking once.
 */
#include "tests/rig/input.h"

#include <commctrl.h>

#include <vector>

#include "tests/rig/wait.h"
#include "vx/win/scoped_handle.h"

namespace VX::TestRig {

namespace {

INPUT KeyInput(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

}  // namespace

void ClickAt(POINT at, bool right) {
    const int width = ::GetSystemMetrics(SM_CXSCREEN);
    const int height = ::GetSystemMetrics(SM_CYSCREEN);
    INPUT inputs[3] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
        // Absolute mouse coordinates run from 0 to 65535 over the primary screen, hence the
        // division by the last pixel's index: with a width of 1024, x = 1023 gives 65535 and x = 0
        // gives 0.
        input.mi.dx = static_cast<LONG>(at.x * 65535 / (width - 1));
        input.mi.dy = static_cast<LONG>(at.y * 65535 / (height - 1));
        input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    }
    // The first event only moves; the other two repeat the position and add the button, so press
    // and release land on the same point.
    inputs[1].mi.dwFlags |= right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
    inputs[2].mi.dwFlags |= right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
    ::SendInput(3, inputs, sizeof(INPUT));
}

void PressKey(WORD key, std::initializer_list<WORD> held) {
    std::vector<INPUT> inputs;
    for (WORD modifier : held) {
        inputs.push_back(KeyInput(modifier, false));
    }
    inputs.push_back(KeyInput(key, false));
    inputs.push_back(KeyInput(key, true));
    // Modifiers come up in reverse order: held {VK_CONTROL, VK_SHIFT} gives Ctrl down, Shift down,
    // key down, key up, Shift up, Ctrl up. The iterator steps back before it is read because end()
    // is past the last element; an empty list skips the loop.
    for (auto it = held.end(); it != held.begin();) {
        inputs.push_back(KeyInput(*--it, true));
    }
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

POINT ListRowPoint(HWND list, int row) {
    ::SendMessageW(list, LVM_ENSUREVISIBLE, row, FALSE);
    // LVM_GETITEMRECT reads the wanted part of the item from `left`, so the rectangle is input as
    // well as output and has to be filled before the message is sent.
    RECT r{LVIR_LABEL, 0, 0, 0};
    DWORD pid = 0;
    ::GetWindowThreadProcessId(list, &pid);
    if (pid == ::GetCurrentProcessId()) {
        ::SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
    } else {
        // The rectangle travels through the list's own process.
        VX::Win::UniqueHandle process(
            ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid));
        // The system does not marshal this message's pointer between processes, so the list needs
        // an address valid in its own process. The rectangle is written there first to carry
        // LVIR_LABEL across.
        void* remote =
            ::VirtualAllocEx(process.Get(), nullptr, sizeof(RECT), MEM_COMMIT, PAGE_READWRITE);
        ::WriteProcessMemory(process.Get(), remote, &r, sizeof(r), nullptr);
        ::SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(remote));
        ::ReadProcessMemory(process.Get(), remote, &r, sizeof(r), nullptr);
        ::VirtualFreeEx(process.Get(), remote, 0, MEM_RELEASE);
    }
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ::ClientToScreen(list, &at);
    return at;
}

bool FocusControl(HWND window, HWND control) {
    ::SetForegroundWindow(window);
    // The dialog's own thread moves its focus (WM_NEXTDLGCTL with a window handle).
    ::SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    return Eventually([&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info);
        // Asking for the window's own thread works across processes, where GetFocus would see only
        // the caller's queue.
        return info.hwndFocus == control && ::GetForegroundWindow() == window;
    });
}

std::wstring ClipboardText() {
    // OpenClipboard fails while another window holds the clipboard, so it is retried until
    // Eventually's default time runs out.
    if (!Eventually([] { return ::OpenClipboard(nullptr) != FALSE; })) {
        return L"<clipboard not opened>";
    }
    std::wstring text = L"<no text>";
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
            // The handle stays the clipboard's property: the text is copied out while locked, and
            // the handle is not freed.
            text = chars;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

}  // namespace VX::TestRig
