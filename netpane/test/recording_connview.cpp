// A connview.dll for tests: the same exported class, which only appends each call to the
// file named by VX_CONNVIEW_LOG ("ctor", "init <hwnd> l t r b", "move l t r b", "dtor";
// "dtor while window exists" when the window given to init is still there).
#include <cstdint>
#include <string>

#include "connview/network_record_impl.h"
#include "vx/win/scoped_handle.h"

namespace {

// One view per process: the window it was given.
HWND g_parent = nullptr;

void Log(const std::string& line) {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"VX_CONNVIEW_LOG", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return;
    }
    // Opened per line, appending, so that a second process or a crash loses nothing.
    VX::Win::UniqueHandle file(::CreateFileW(path, FILE_APPEND_DATA,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) {
        const std::string text = line + "\n";
        DWORD written = 0;
        ::WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

std::string Rect(const RECT& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
           " " + std::to_string(r.bottom);
}

}  // namespace

NetworkRecordImpl::NetworkRecordImpl() {
    Log("ctor");
}

NetworkRecordImpl::~NetworkRecordImpl() {
    Log(g_parent != nullptr && ::IsWindow(g_parent) ? "dtor while window exists" : "dtor");
}

bool NetworkRecordImpl::init(HWND parent, RECT rect) {
    g_parent = parent;
    Log("init " + std::to_string(reinterpret_cast<std::uintptr_t>(parent)) + " " + Rect(rect));
    return true;
}

void NetworkRecordImpl::move(RECT rect) {
    Log("move " + Rect(rect));
}
