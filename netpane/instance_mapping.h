// The single-instance mapping: 8 page-file-backed bytes named "Global" + the program's base
// name, holding the handle of the running instance's window.
#pragma once

#include <windows.h>

#include <string>

#include "vx/win/scoped_handle.h"

namespace VX::NetPane {

// "Global" followed by the executable's file name without its extension.
std::wstring InstanceMappingName();
// The same for the module at `modulePath`, a whole path of any length.
std::wstring InstanceMappingNameFor(const std::wstring& modulePath);
// The whole path of a loaded module (null: the executable), however long; empty on failure.
std::wstring ModulePath(HMODULE module);

// The mapping's stored window, or null when it cannot be read.
HWND ReadInstanceWindow(HANDLE mapping);
bool WriteInstanceWindow(HANDLE mapping, HWND window);

// A view of a file mapping, unmapped when it goes.
class MappedView {
public:
    MappedView(HANDLE mapping, DWORD access, SIZE_T bytes)
        : address_(::MapViewOfFile(mapping, access, 0, 0, bytes)) {}
    ~MappedView() {
        if (address_ != nullptr) {
            ::UnmapViewOfFile(address_);
        }
    }
    MappedView(const MappedView&) = delete;
    MappedView& operator=(const MappedView&) = delete;

    void* Get() const { return address_; }

private:
    void* address_;
};

}  // namespace VX::NetPane
