// Owners of automation strings and variants.
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <string_view>
#include <utility>

namespace VX::Win {

// Sole owner of a BSTR, freed on destruction; it can be moved but not copied, as two owners would
// free it twice.
class ScopedBstr {
public:
    ScopedBstr() noexcept = default;
    // Copies the text by length, zeros included. If memory runs out the object holds null and
    // reads as empty.
    explicit ScopedBstr(std::wstring_view text) noexcept
        : s_(::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ScopedBstr(ScopedBstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
    ScopedBstr& operator=(ScopedBstr&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.s_, nullptr));
        }
        return *this;
    }
    ScopedBstr(const ScopedBstr&) = delete;
    ScopedBstr& operator=(const ScopedBstr&) = delete;
    ~ScopedBstr() { Reset(); }

    BSTR Get() const noexcept { return s_; }
    // Length in characters (a BSTR may hold zeros); 0 for none.
    UINT Length() const noexcept { return s_ ? ::SysStringLen(s_) : 0; }
    // Null is shown as an empty literal, so the view's pointer is never null. The view lasts only
    // as long as the string held.
    std::wstring_view View() const noexcept { return {s_ ? s_ : L"", Length()}; }
    void Reset(BSTR s = nullptr) noexcept { ::SysFreeString(std::exchange(s_, s)); }
    // Frees the old string first, because the function that fills the pointer overwrites it.
    BSTR* Receive() noexcept {
        Reset();
        return &s_;
    }
    // The caller must free what it gets.
    BSTR Release() noexcept { return std::exchange(s_, nullptr); }

private:
    BSTR s_ = nullptr;
};

class ScopedVariant {
public:
    // VariantClear reads the type field, so it has to be initialised before anything else.
    ScopedVariant() noexcept { ::VariantInit(&v_); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    ~ScopedVariant() { ::VariantClear(&v_); }

    // Keeps the content, unlike Receive.
    VARIANT* Get() noexcept { return &v_; }
    const VARIANT* Get() const noexcept { return &v_; }
    // Clears what is held first; for out-parameters.
    VARIANT* Receive() noexcept {
        ::VariantClear(&v_);
        return &v_;
    }

private:
    VARIANT v_;
};

}  // namespace VX::Win
