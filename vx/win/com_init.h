// Owner of one COM initialisation of the calling thread: uninitialises on destruction when
// the initialisation succeeded (S_OK or S_FALSE both need a matching CoUninitialize).
#pragma once

#include <objbase.h>

namespace VX::Win {

class ScopedCoInit {
public:
    // COINIT_APARTMENTTHREADED gives what CoInitialize gives.
    explicit ScopedCoInit(DWORD model) noexcept : hr_(::CoInitializeEx(nullptr, model)) {}
    ScopedCoInit(const ScopedCoInit&) = delete;
    ScopedCoInit& operator=(const ScopedCoInit&) = delete;
    ~ScopedCoInit() {
        if (SUCCEEDED(hr_)) {
            ::CoUninitialize();
        }
    }

    HRESULT Result() const noexcept { return hr_; }
    bool Succeeded() const noexcept { return SUCCEEDED(hr_); }

private:
    HRESULT hr_;
};

}  // namespace VX::Win
