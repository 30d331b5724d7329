// driversim's scenario script: one step per line, '#' starts a comment. Portable code (no
// Windows headers) so that the parser is tested natively as well. The script language is
// described in portsim/README.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace PortSim::Scenario {

enum class Kind {
    KeepRunning,      // keep-running VALUE
    CommandResult,    // command-result code=N hr=N
    WaitConnect,      // wait-connect MS [total=N]
    WaitDisconnect,   // wait-disconnect MS
    Detect,           // detect id= notify= virus= path= volume=N|auto
    Restart,          // restart id=
    Message,          // message id= code=
    Raw,              // raw id= hex=   |   raw full=
    ExpectReply,      // expect-reply id= [decision=] [status=] [timeout=]
    ExpectNoReply,    // expect-no-reply id= within=
    ExpectCommand,    // expect-command code= [action=] [path=] [volume=] [exclusions=] [timeout=]
    ExpectNoCommand,  // expect-no-command code= within=
    Sleep,            // sleep MS
    ClosePort,        // close-port
};

inline constexpr uint32_t kDefaultTimeoutMs = 5000;
inline constexpr size_t kMessageAreaSize = 65694;
inline constexpr size_t kMessageHeaderSize = 16;

struct Step {
    Kind kind = Kind::Sleep;
    int line = 0;
    uint64_t id = 0;       // message id: messages to send, replies to expect
    uint32_t code = 0;     // command code, or the code of `message`
    uint32_t value = 0;    // keep-running: the answer; command-result: the HRESULT
    uint32_t notify = 0;   // detect: NotifyOnly
    uint32_t ms = 0;       // wait, sleep, time-out or window in milliseconds
    uint32_t total = 0;    // wait-connect: connections since start; 0: one connected now
    std::u16string virus;  // detect
    std::optional<std::u16string> path;  // detect; expect-command: must match
    std::optional<uint16_t> volume;      // detect (auto resolved); expect-command: must match
    std::vector<uint8_t> bytes;          // raw: the body after the header, or all of it
    bool full = false;                   // raw: `bytes` is the whole pipe message
    std::optional<uint32_t> decision;    // expect-reply
    std::optional<uint32_t> status;      // expect-reply
    std::optional<uint32_t> action;      // expect-command
    std::optional<uint32_t> exclusions;  // expect-command: ExclusionCount
};

struct ParseResult {
    std::vector<Step> steps;
    int errorLine = 0;  // 1-based; 0 when the script is good
    std::string error;
};

// Parses one line. Returns false with `error` set for a bad line; otherwise `step` holds the
// step, or nothing for a blank or comment line.
bool ParseLine(std::string_view line, int lineNumber, std::optional<Step>& step,
               std::string& error);

// Parses a whole script (UTF-8, optional byte-order mark, LF or CRLF); stops at the first
// bad line.
ParseResult Parse(std::string_view text);

// Byte length of the volume part of a device path (\Device\HarddiskVolume1 in
// \Device\HarddiskVolume1\a.exe); 0 for a path not in device form.
uint16_t VolumeLengthOf(std::u16string_view path);

}  // namespace PortSim::Scenario
