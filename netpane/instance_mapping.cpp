#include "netpane/instance_mapping.h"

#include <cstdint>
#include <cstring>

namespace VX::NetPane {

namespace {
constexpr SIZE_T kStoredBytes = 8;
// The longest path the system handles, in units.
constexpr size_t kLongestPath = 32768;
}  // namespace

std::wstring ModulePath(HMODULE module) {
    // An install folder can make the path longer than MAX_PATH; a cut path would give
    // another program's name.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        if (path.size() >= kLongestPath) {
            return {};
        }
        path.resize(path.size() * 2);
    }
}

std::wstring InstanceMappingNameFor(const std::wstring& modulePath) {
    std::wstring name = modulePath;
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

std::wstring InstanceMappingName() {
    return InstanceMappingNameFor(ModulePath(nullptr));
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
