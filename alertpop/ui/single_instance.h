// The process's claim to be the one alert program running on the machine.
#pragma once

#include "vx/win/scoped_handle.h"

namespace VX::AlertUi {

class SingleInstance {
public:
    static constexpr const wchar_t* kMutexName = L"Global\\VXL_POPUP_WINDOW_DETECT";

    // False when another instance holds the claim.
    bool Acquire();
    // Gives the claim up, so that a successor can take it while this process still ends.
    void Release() { mutex_.Reset(); }

private:
    VX::Win::UniqueHandle mutex_;
};

}  // namespace VX::AlertUi
