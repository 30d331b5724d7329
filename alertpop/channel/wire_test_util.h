// Byte-level helpers for the layout tests: messages and expected blocks are written with
// literal offsets, independently of the structures under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace VX::Channel::TestUtil {

class Bytes {
public:
    explicit Bytes(size_t size) : b_(size, 0) {}
    Bytes& U16(size_t at, uint16_t v) { return Put(at, &v, 2); }
    Bytes& U32(size_t at, uint32_t v) { return Put(at, &v, 4); }
    Bytes& U64(size_t at, uint64_t v) { return Put(at, &v, 8); }
    Bytes& Text(size_t at, std::u16string_view s) { return Put(at, s.data(), s.size() * 2); }
    Bytes& Fill(size_t at, size_t n, uint8_t v) {
        std::memset(b_.data() + at, v, n);
        return *this;
    }
    const std::vector<uint8_t>& Get() const { return b_; }
    std::vector<uint8_t>& Get() { return b_; }

private:
    Bytes& Put(size_t at, const void* p, size_t n) {
        std::memcpy(b_.data() + at, p, n);
        return *this;
    }
    std::vector<uint8_t> b_;
};

// A detection message as the driver lays it out.
inline std::vector<uint8_t> DetectionMessage(uint64_t id, uint32_t notifyOnly,
                                             std::u16string_view virus, std::u16string_view path,
                                             uint16_t volumeLength) {
    Bytes m(154 + path.size() * 2);
    m.U64(8, id).U32(28, 4).U32(44, notifyOnly).Text(48, virus);
    m.U16(150, static_cast<uint16_t>(path.size() * 2)).U16(152, volumeLength).Text(154, path);
    return m.Get();
}

}  // namespace VX::Channel::TestUtil
