/*
 * Converts between raw port bytes and typed fields, keeping no state between calls. Incoming
 * fields are copied out after a check against the delivered size, so a short message gives zeros
 * or a refused decode. Outgoing blocks are allocated zeroed at their final size and then filled at
 * fixed offsets, which leaves gaps and tails zero without further writes.
 */
#include "alertpop/channel/alert_wire.h"

#include <algorithm>
#include <cstring>

namespace VX::Channel {

namespace {

// The offset is compared first because the unsigned subtraction would wrap for an offset past the
// end. With 31 bytes delivered and a 4-byte field at offset 28, 3 bytes remain and the result is
// 0.
template <typename T>
T ReadAt(MessageView m, uint32_t offset) {
    T value{};
    if (m.data != nullptr && offset <= m.size && m.size - offset >= sizeof(T)) {
        std::memcpy(&value, m.data + offset, sizeof(T));
    }
    return value;
}

// Nothing is checked here: the caller must have sized the block to hold the value at this offset.
template <typename T>
void WriteAt(std::vector<uint8_t>& block, size_t offset, T value) {
    std::memcpy(block.data() + offset, &value, sizeof(T));
}

void WriteHeader(std::vector<uint8_t>& block, uint32_t channel, uint32_t mode, uint32_t code) {
    WriteAt<uint32_t>(block, offsetof(PortCommand, Channel), channel);
    WriteAt<uint32_t>(block, offsetof(PortCommand, Mode), mode);
    WriteAt<uint32_t>(block, offsetof(PortCommand, Code), code);
}

}  // namespace

uint64_t MessageIdOf(MessageView m) {
    return ReadAt<uint64_t>(m, offsetof(AlertMessage, MessageId));
}

uint32_t MessageCodeOf(MessageView m) {
    return ReadAt<uint32_t>(m, offsetof(AlertMessage, Code));
}

// The message code is not looked at, so the caller decides whether this is a detection. On false,
// the output is left untouched.
bool DecodeDetection(MessageView m, DetectionFields* out) {
    if (m.data == nullptr || m.size < kDetectionFixedBytes) {
        return false;
    }
    *out = DetectionFields{};
    out->notifyOnly = ReadAt<uint32_t>(m, offsetof(AlertMessage, NotifyOnly));

    std::memcpy(out->virusName, m.data + offsetof(AlertMessage, VirusName), kVirusNameBytes);
    const char16_t* end = std::find(out->virusName, out->virusName + kVirusNameChars, u'\0');
    if (end == out->virusName + kVirusNameChars) {
        out->virusName[kVirusNameChars - 1] = u'\0';
    }

    uint32_t pathBytes = ReadAt<uint16_t>(m, offsetof(AlertMessage, PathLength));
    // The size check above keeps this subtraction from wrapping. A claim of 255 bytes in a
    // 176-byte message is cut to 22, which gives 11 characters.
    pathBytes = std::min(pathBytes, m.size - kDetectionFixedBytes);
    // This points into the message and is not a copy, so the fields must not outlive the buffer.
    out->pathBytes = m.data + kDetectionFixedBytes;
    out->pathChars = pathBytes / 2;
    out->volumeLength = ReadAt<uint16_t>(m, offsetof(AlertMessage, VolumeLength));
    return true;
}

void PrepareReply(MessageView m, AlertReply* reply) {
    // Clearing the whole structure first keeps old memory out of the padding and the unused rest
    // of the reply.
    std::memset(reply, 0, sizeof(*reply));
    reply->Status = static_cast<int32_t>(kStatusNotImplemented);
    reply->MessageId = MessageIdOf(m);
}

std::vector<uint8_t> BuildFileActionBlock(uint32_t action, std::u16string_view rawPath,
                                          uint16_t volumeLength) {
    // When there is no zero, find returns npos and the minimum picks the full length.
    rawPath = rawPath.substr(0, std::min(rawPath.find(u'\0'), rawPath.size()));
    // A path from a decoded detection fits in 16 bits: it has at most 32767 characters, which is
    // 65534 bytes.
    const auto pathLength = static_cast<uint16_t>(rawPath.size() * 2);
    // The fixed 146 bytes are 28 before the path, 2 for the terminator and 116 for the tail.
    std::vector<uint8_t> block(pathLength + kFileActionFixedBytes, 0);
    WriteHeader(block, 3, 2, CodeFileAction);
    WriteAt<uint32_t>(block, 16, 1);
    WriteAt<uint32_t>(block, 20, action);
    WriteAt<uint16_t>(block, 24, pathLength);
    WriteAt<uint16_t>(block, 26, volumeLength);
    if (pathLength != 0) {
        std::memcpy(block.data() + 28, rawPath.data(), pathLength);
    }
    // The terminating zero character and the 116-byte tail are already zero.
    return block;
}

std::vector<uint8_t> BuildSetOptionsBlock(const uint32_t (&options)[kOptionWordCount],
                                          uint32_t exclusionCount, uint32_t exclusionBytes,
                                          const void* exclusionData) {
    std::vector<uint8_t> block(static_cast<size_t>(exclusionBytes) + kSetOptionsFixedBytes, 0);
    WriteHeader(block, 3, 2, CodeSetOptions);
    std::memcpy(block.data() + 16, options, sizeof(options));
    // The 14 option words fill offsets 16 to 71, so the two exclusion fields follow directly and
    // the data starts at 80.
    WriteAt<uint32_t>(block, 72, exclusionCount);
    WriteAt<uint32_t>(block, 76, exclusionBytes);
    // With no exclusions the area keeps the zero characters it was allocated with.
    if (exclusionCount != 0 && exclusionData != nullptr && exclusionBytes != 0) {
        std::memcpy(block.data() + 80, exclusionData, exclusionBytes);
    }
    return block;
}

std::vector<uint8_t> BuildQueryRunningBlock() {
    std::vector<uint8_t> block(kQueryRunningBytes, 0);
    WriteHeader(block, 4, 1, CodeQueryRunning);
    WriteAt<uint32_t>(block, 16, 3);
    return block;
}

// A missing answer, or one shorter than 4 bytes, leaves the word at 0 and so counts as a no.
bool KeepRunningFromAnswer(const uint8_t* answer, uint32_t size) {
    uint32_t keepRunning = 0;
    if (answer != nullptr && size >= sizeof(keepRunning)) {
        std::memcpy(&keepRunning, answer, sizeof(keepRunning));
    }
    return keepRunning != 0;
}

}  // namespace VX::Channel
