// The driver's end of the communication port, served over named pipes for the fltlib shim:
// builds driver messages, sends them to the connected program, records every reply and
// command, and answers commands as told.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace PortSim {

// Size of the message area a reader offers; the largest message a port can carry.
inline constexpr size_t kMessageAreaSize = 65694;
// Message header (reply length, pad, message id) and the smallest driver message after it.
inline constexpr size_t kMessageHeaderSize = 16;
inline constexpr size_t kMinimalMessageSize = 154;
inline constexpr uint32_t kCodeDetection = 4;
inline constexpr uint32_t kCodeRestart = 17;
inline constexpr uint32_t kCodeQueryRunning = 15;
inline constexpr size_t kQueryRunningAnswerSize = 112;

// A detection: Code 4, NotifyOnly, the threat name (cut to 50 characters), PathLength = the
// path's bytes, VolumeLength as given, then the path without terminator.
std::vector<uint8_t> MakeDetection(uint64_t messageId, uint32_t notifyOnly,
                                   std::u16string_view virusName, std::u16string_view path,
                                   uint16_t volumeLength);
// A request to restart the program (Code 17).
std::vector<uint8_t> MakeRestart(uint64_t messageId);
// A minimal message of 154 bytes with any code.
std::vector<uint8_t> MakeMessage(uint64_t messageId, uint32_t code);
// The message header followed by `body` as given.
std::vector<uint8_t> MakeRaw(uint64_t messageId, std::span<const uint8_t> body);

// A command block as received; code is the 32-bit word at offset 12 (0 when shorter).
struct Command {
    uint32_t code;
    std::vector<uint8_t> bytes;
};

// Cumulative counts of clients that connected to and left the port pipe.
struct ConnectionCounts {
    size_t connects = 0;
    size_t disconnects = 0;
};

class PortSimServer {
public:
    // The port name as the client passes it (L"\\Name"): pipes \\.\pipe\Name and Name.cmd.
    explicit PortSimServer(std::wstring portName);
    // Stops the I/O thread and closes every pipe.
    ~PortSimServer();
    PortSimServer(const PortSimServer&) = delete;
    PortSimServer& operator=(const PortSimServer&) = delete;

    // Creates the pipes and starts accepting; false when the pipes cannot be made (another
    // server already owns the name) or when started before.
    bool Start();
    // True once a client is connected to the port pipe (now or within the time-out).
    bool WaitConnected(DWORD timeoutMs);
    // True once no client is connected to the port pipe.
    bool WaitDisconnected(DWORD timeoutMs);
    // Queues one pipe message to the most recently connected client; false when none.
    // Never waits for the client to read.
    bool Send(const std::vector<uint8_t>& message);
    // Next reply (any client), first in first out.
    std::optional<std::vector<uint8_t>> WaitReply(DWORD timeoutMs);
    // Next command, first in first out.
    std::optional<Command> WaitCommand(DWORD timeoutMs);
    // First word of the 112-byte answer to CodeQueryRunning (default 1).
    void SetKeepRunning(uint32_t value);
    // HRESULT answered for a command code (default S_OK).
    void SetCommandResult(uint32_t code, HRESULT hr);
    // How many of the 112 answer bytes of CodeQueryRunning are sent (default all).
    void SetQueryAnswerBytes(size_t bytes);
    // While held, commands are recorded but not answered: their callers wait, as on a slow
    // driver. Releasing answers every held command.
    void HoldAnswers(bool hold);
    // Disconnects and closes every connected client's pipe instance, as a driver closing its
    // port: the clients' pending reads fail. A new client may connect afterwards.
    void ClosePort();

    size_t RepliesReceived() const;
    size_t CommandsReceived() const;
    bool ClientConnected() const;
    ConnectionCounts Connections() const;
    // Waits until anything happens (a reply, a command, a connect or a disconnect) after the
    // point `seen` names; returns the new point. Pass 0 first.
    uint64_t WaitActivity(uint64_t seen, DWORD timeoutMs);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace PortSim
