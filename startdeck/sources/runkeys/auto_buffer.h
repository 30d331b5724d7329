#pragma once

// An owned heap byte buffer; Release frees it and sets the size to 0.

#include <windows.h>

#include <new>

class CAutoBuffer {
public:
    CAutoBuffer() = default;
    CAutoBuffer(const CAutoBuffer&) = delete;
    CAutoBuffer& operator=(const CAutoBuffer&) = delete;
    virtual ~CAutoBuffer() { Release(); }

    // Replaces the buffer by `size` zeroed bytes; FALSE (and empty) when out of memory.
    BOOL Allocate(DWORD size) {
        Release();
        data_ = new (std::nothrow) BYTE[size == 0 ? 1 : size]();
        if (data_ == nullptr) {
            return FALSE;
        }
        size_ = size;
        return TRUE;
    }
    void Release() {
        delete[] data_;
        data_ = nullptr;
        size_ = 0;
    }

    BYTE* Data() const { return data_; }
    DWORD Size() const { return size_; }

private:
    BYTE* data_ = nullptr;
    DWORD size_ = 0;
};
