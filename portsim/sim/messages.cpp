// Driver messages as the driver lays them out in the reader's message area.
#include <algorithm>
#include <cstring>

#include "portsim/sim/port_sim_server.h"

namespace PortSim {
namespace {

// Header: reply length the driver waits for, pad, message id.
constexpr uint32_t kReplyLength = 128;
// Offsets count from the start of the message, header included. The name's 102 bytes run from 48
// to 149, so the path length follows at 150.
constexpr size_t kCodeOffset = 28;
constexpr size_t kNotifyOnlyOffset = 44;
constexpr size_t kVirusNameOffset = 48;
constexpr size_t kVirusNameChars = 50;  // and a terminating zero within 102 bytes
constexpr size_t kPathLengthOffset = 150;
constexpr size_t kVolumeLengthOffset = 152;
constexpr size_t kPathOffset = 154;
// PathLength is 16 bits and the message must fit the message area.
constexpr size_t kMaxPathChars = 0x7FFF;

// Low byte first, whatever the host's order. The Put functions do not check bounds; the caller
// sizes the vector beforehand.
void PutU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void PutU64(std::vector<uint8_t>& bytes, size_t offset, uint64_t value) {
    for (size_t i = 0; i < 8; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Writes no terminator. A text that needs one relies on the zero fill from WithHeader().
void PutText(std::vector<uint8_t>& bytes, size_t offset, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        PutU16(bytes, offset + 2 * i, static_cast<uint16_t>(text[i]));
    }
}

// `size` must be at least 16, since the message id takes bytes 8 to 15. Bytes that are not set
// later stay zero.
std::vector<uint8_t> WithHeader(uint64_t messageId, size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    PutU32(bytes, 0, kReplyLength);
    PutU64(bytes, 8, messageId);
    return bytes;
}

}  // namespace

std::vector<uint8_t> MakeMessage(uint64_t messageId, uint32_t code) {
    std::vector<uint8_t> bytes = WithHeader(messageId, kMinimalMessageSize);
    PutU32(bytes, kCodeOffset, code);
    return bytes;
}

std::vector<uint8_t> MakeRestart(uint64_t messageId) {
    return MakeMessage(messageId, kCodeRestart);
}

std::vector<uint8_t> MakeDetection(uint64_t messageId, uint32_t notifyOnly,
                                   std::u16string_view virusName, std::u16string_view path,
                                   uint16_t volumeLength) {
    // Overlong names are cut silently to 50 characters, which leaves the last two bytes of the
    // field zero.
    virusName = virusName.substr(0, std::min(virusName.size(), kVirusNameChars));
    // At most 32767 characters, so the byte length, 65534, still fits its 16-bit field.
    path = path.substr(0, std::min(path.size(), kMaxPathChars));
    std::vector<uint8_t> bytes = WithHeader(messageId, kPathOffset + 2 * path.size());
    PutU32(bytes, kCodeOffset, kCodeDetection);
    PutU32(bytes, kNotifyOnlyOffset, notifyOnly);
    PutText(bytes, kVirusNameOffset, virusName);
    // Counted in bytes, not characters: a path of 10 characters stores 20 and makes a message of
    // 174 bytes.
    PutU16(bytes, kPathLengthOffset, static_cast<uint16_t>(2 * path.size()));
    PutU16(bytes, kVolumeLengthOffset, volumeLength);
    PutText(bytes, kPathOffset, path);
    return bytes;
}

std::vector<uint8_t> MakeRaw(uint64_t messageId, std::span<const uint8_t> body) {
    std::vector<uint8_t> bytes = WithHeader(messageId, kMessageHeaderSize + body.size());
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!body.empty()) {
        std::memcpy(bytes.data() + kMessageHeaderSize, body.data(), body.size());
    }
    return bytes;
}

}  // namespace PortSim
