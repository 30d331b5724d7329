// Owner of a block that a COM call allocated for the caller with CoTaskMemAlloc (strings and
// arrays of out-parameters).
#pragma once

#include <objbase.h>

#include <utility>

namespace VX::Win {

template <typename T>
class CoTaskMemPtr {
public:
    CoTaskMemPtr() noexcept = default;
    explicit CoTaskMemPtr(T* p) noexcept : p_(p) {}
    CoTaskMemPtr(CoTaskMemPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    CoTaskMemPtr& operator=(CoTaskMemPtr&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.p_, nullptr));
        }
        return *this;
    }
    CoTaskMemPtr(const CoTaskMemPtr&) = delete;
    CoTaskMemPtr& operator=(const CoTaskMemPtr&) = delete;
    ~CoTaskMemPtr() { Reset(); }

    T* Get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    void Reset(T* p = nullptr) noexcept { ::CoTaskMemFree(std::exchange(p_, p)); }
    T** Receive() noexcept {
        Reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

// A string out-parameter (ITask::GetApplicationName, GetComment ...).
using CoTaskMemString = CoTaskMemPtr<wchar_t>;

}  // namespace VX::Win
