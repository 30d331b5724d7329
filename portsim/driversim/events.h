// What driversim receives, decoded, and the one-line JSON events it prints. Portable code:
// replies and commands come from the program under test and are decoded with bounds checks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace PortSim::Events {

// A reply: status (offset 0), message id (8), decision (16); fields beyond the end read 0.
struct ReplyInfo {
    uint64_t id = 0;
    uint32_t status = 0;
    uint32_t decision = 0;
    size_t bytes = 0;
};

// A command block: header words channel (4), mode (8), code (12), then by code:
// 6 file action, 10 options, 15 query running. `decoded` is false when the block is too short
// for its code's layout or the code is unknown.
struct CommandInfo {
    uint32_t channel = 0;
    uint32_t mode = 0;
    uint32_t code = 0;
    size_t bytes = 0;
    bool decoded = false;
    // code 6
    uint32_t action = 0;
    uint16_t pathLength = 0;
    uint16_t volumeLength = 0;
    std::u16string path;
    // code 10
    std::vector<uint32_t> options;
    uint32_t exclusionCount = 0;
    uint32_t exclusionBytes = 0;
    std::vector<std::u16string> exclusions;
};

ReplyInfo DecodeReply(std::span<const uint8_t> bytes);
CommandInfo DecodeCommand(std::span<const uint8_t> bytes);

// {"event":"reply","id":1,"status":0,"decision":1,"bytes":128}
std::string ReplyJson(const ReplyInfo& reply);
// {"event":"command","code":6,"channel":3,"mode":2,"action":3,"path":"...",...,"bytes":N};
// undecoded blocks carry "hex" instead of the fields.
std::string CommandJson(const CommandInfo& command, std::span<const uint8_t> bytes);
// {"event":"sent","id":1,"code":4,"bytes":N}
std::string SentJson(uint64_t id, uint32_t code, size_t bytes);
// {"event":"NAME"}
std::string PlainJson(std::string_view event);
// {"event":"fail","line":N,"reason":"..."}
std::string FailJson(int line, std::string_view reason);
// {"event":"result","ok":true}
std::string ResultJson(bool ok);

// A JSON string literal, quotes included; every unit outside printable ASCII as \uXXXX.
std::string JsonString(std::u16string_view text);
std::string JsonString(std::string_view text);

}  // namespace PortSim::Events
