#include "netpane/instance_mapping.h"

#include <cstdint>
#include <cstring>

namespace VX::NetPane {

namespace {
constexpr SIZE_T kStoredBytes = 8;
}

std::wstring InstanceMappingName() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path, n < MAX_PATH ? n : MAX_PATH);
    const size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
        name.erase(0, slash + 1);
    }
    const size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos) {
        name.erase(dot);
    }
    return L"Global" + name;
}

HWND ReadInstanceWindow(HANDLE mapping) {
    MappedView view(mapping, FILE_MAP_READ, kStoredBytes);
    if (view.Get() == nullptr) {
        return nullptr;
    }
    std::uint64_t stored = 0;
    std::memcpy(&stored, view.Get(), sizeof(stored));
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(stored));
}

bool WriteInstanceWindow(HANDLE mapping, HWND window) {
    MappedView view(mapping, FILE_MAP_WRITE, kStoredBytes);
    if (view.Get() == nullptr) {
        return false;
    }
    const auto stored = static_cast<std::uint64_t>(reinterpret_cast<UINT_PTR>(window));
    std::memcpy(view.Get(), &stored, sizeof(stored));
    return true;
}

}  // namespace VX::NetPane
