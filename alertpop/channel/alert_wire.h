// Byte layouts of everything that crosses the driver's communication port: the driver's
// messages, the reply to each, and the commands this program sends. All integers are
// little-endian and all text UTF-16LE; the layouts are shared with the driver and frozen.
//
// Portable: no Windows headers, so the decoders run under the sanitizers and fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace VX::Channel {

// Message area offered to each read: filter-manager header plus the driver's message.
inline constexpr uint32_t kMessageAreaBytes = 65694;
inline constexpr uint32_t kReplyBytes = 128;

inline constexpr uint32_t kStatusSuccess = 0;
inline constexpr uint32_t kStatusNotImplemented = 0xC0000002;
// A handler that leaves this status in the reply suppresses the reply.
inline constexpr uint32_t kStatusReplyMessageMismatch = 0xC000021F;

enum MessageCode : uint32_t { CodeDetection = 4, CodeRestart = 17 };
enum CommandCode : uint32_t { CodeFileAction = 6, CodeSetOptions = 10, CodeQueryRunning = 15 };
enum FileAction : uint32_t { ActionQuarantine = 2, ActionClean = 3 };
enum Decision : uint32_t { DecisionTrusted = 0, DecisionNotTrusted = 1 };

inline constexpr uint32_t kOptionWordCount = 14;
inline constexpr uint32_t kVirusNameBytes = 102;
inline constexpr uint32_t kVirusNameChars = kVirusNameBytes / 2;
inline constexpr uint32_t kQueryAnswerBytes = 112;

// A message as the driver places it at the start of the message area.
struct AlertMessage {
    uint32_t ReplyLength;  // filter-manager header
    uint32_t HeaderPad;
    uint64_t MessageId;
    uint32_t Unread1[3];
    uint32_t Code;
    uint32_t Unused[2];
    uint32_t Unread2;
    uint32_t NotifyOnly;  // detection: 0 = the user decides, else only listed
    char16_t VirusName[kVirusNameChars];
    uint16_t PathLength;    // bytes of Path
    uint16_t VolumeLength;  // bytes of the \Device\... volume part at the start of Path
    char16_t Path[1];       // PathLength bytes, no terminator
};
static_assert(offsetof(AlertMessage, MessageId) == 8);
static_assert(offsetof(AlertMessage, Code) == 28);
static_assert(offsetof(AlertMessage, NotifyOnly) == 44);
static_assert(offsetof(AlertMessage, VirusName) == 48);
static_assert(offsetof(AlertMessage, PathLength) == 150);
static_assert(offsetof(AlertMessage, VolumeLength) == 152);
static_assert(offsetof(AlertMessage, Path) == 154);
inline constexpr uint32_t kDetectionFixedBytes = offsetof(AlertMessage, Path);

// The 128-byte reply to every message.
struct AlertReply {
    int32_t Status;
    uint32_t Pad;
    uint64_t MessageId;
    uint32_t Decision;
    uint8_t Rest[108];
};
static_assert(sizeof(AlertReply) == kReplyBytes);
static_assert(offsetof(AlertReply, MessageId) == 8);
static_assert(offsetof(AlertReply, Decision) == 16);

// Header of every command block.
struct PortCommand {
    uint32_t Reserved;
    uint32_t Channel;  // 3 file action / options, 4 query
    uint32_t Mode;     // 2 without answer, 1 with answer
    uint32_t Code;
};
static_assert(sizeof(PortCommand) == 16);

inline constexpr uint32_t kFileActionFixedBytes = 146;  // block length for an empty path
inline constexpr uint32_t kSetOptionsFixedBytes = 144;  // block length less the exclusion data
inline constexpr uint32_t kQueryRunningBytes = 144;

// The bytes one completed read delivered. Decoding never looks past `size`, so nothing of
// an earlier, longer message left in a reused buffer can leak into this one.
struct MessageView {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// Fields read from a view; those not wholly inside the delivered bytes read as 0.
uint64_t MessageIdOf(MessageView m);
uint32_t MessageCodeOf(MessageView m);

// The fixed fields of a detection, checked against the delivered bytes.
struct DetectionFields {
    uint32_t notifyOnly = 0;
    // Always terminated: a name with no zero in its 102 bytes is cut at 50 characters.
    char16_t virusName[kVirusNameChars] = {};
    // The path's characters, clipped to what was delivered (an odd byte is dropped).
    const uint8_t* pathBytes = nullptr;
    uint32_t pathChars = 0;
    uint16_t volumeLength = 0;
};

// False when the view is too short to hold a detection's fixed fields.
bool DecodeDetection(MessageView m, DetectionFields* out);

// Prepares a reply as the worker hands it to the handler: status "not implemented",
// the message's id, everything else zero.
void PrepareReply(MessageView m, AlertReply* reply);

// Command blocks. They throw std::bad_alloc when memory runs out; senders turn that into
// a false result.
std::vector<uint8_t> BuildFileActionBlock(uint32_t action, std::u16string_view rawPath,
                                          uint16_t volumeLength);
std::vector<uint8_t> BuildSetOptionsBlock(const uint32_t (&options)[kOptionWordCount],
                                          uint32_t exclusionCount, uint32_t exclusionBytes,
                                          const void* exclusionData);
std::vector<uint8_t> BuildQueryRunningBlock();

// The liveness answer: go on only when its first word is not 0.
bool KeepRunningFromAnswer(const uint8_t* answer, uint32_t size);

}  // namespace VX::Channel
