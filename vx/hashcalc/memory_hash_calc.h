// Interface of hash calculators over bytes in memory: Init, any number of Updates, Final.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VX::HashCalc {

class CMemoryHashCalc {
public:
    virtual ~CMemoryHashCalc() = default;

    // Starts a new digest.
    virtual void Init() = 0;
    // Adds `length` bytes; a length of 0 does nothing (`data` may then be null).
    virtual void Update(const void* data, size_t length) = 0;
    // Finishes the digest and writes GetHashSize() bytes to `out`. Init before reusing.
    virtual void Final(uint8_t* out) = 0;
    // The digest length in bytes.
    virtual size_t GetHashSize() const = 0;

protected:
    CMemoryHashCalc() = default;
    CMemoryHashCalc(const CMemoryHashCalc&) = default;
    CMemoryHashCalc& operator=(const CMemoryHashCalc&) = default;
};

}  // namespace VX::HashCalc
