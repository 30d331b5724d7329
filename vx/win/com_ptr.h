// Owner of one COM interface pointer: AddRef on copy, Release on reset.
#pragma once

#include <unknwn.h>

#include <utility>

namespace VX::Win {

template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    // Takes over a reference the caller already owns.
    static ComPtr Attach(T* p) noexcept {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    ComPtr(const ComPtr& other) noexcept : p_(other.p_) {
        if (p_) {
            p_->AddRef();
        }
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    T* Get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    void Reset() noexcept {
        if (T* old = std::exchange(p_, nullptr)) {
            old->Release();
        }
    }
    T* Detach() noexcept { return std::exchange(p_, nullptr); }

    // For out-parameters (CoCreateInstance, QueryInterface): releases what is held first.
    T** Receive() noexcept {
        Reset();
        return &p_;
    }
    void** ReceiveVoid() noexcept { return reinterpret_cast<void**>(Receive()); }

    template <typename U>
    HRESULT As(ComPtr<U>* out) const noexcept {
        if (!p_) {
            return E_POINTER;
        }
        return p_->QueryInterface(__uuidof(U), out->ReceiveVoid());
    }

private:
    T* p_ = nullptr;
};

}  // namespace VX::Win
