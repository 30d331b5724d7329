#include "alertpop/ui/single_instance.h"

namespace VX::AlertUi {

bool SingleInstance::Acquire() {
    VX::Win::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, kMutexName));
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        return false;  // the handle closes here; the other instance keeps its claim
    }
    mutex_ = std::move(mutex);
    return true;
}

}  // namespace VX::AlertUi
