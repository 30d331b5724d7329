#include "alertpop/channel/port_commands.h"

#include <new>
#include <vector>

namespace VX::Channel {

namespace {

bool SendBlock(CAlertPort& port, const std::vector<uint8_t>& block) {
    return port.SendCommand(block.data(), static_cast<DWORD>(block.size()));
}

}  // namespace

bool SendFileAction(CAlertPort& port, uint32_t action, const AlertRecord& record) {
    if (!port.IsConnected()) {
        return false;
    }
    try {
        return SendBlock(port, BuildFileActionBlock(action, record.rawPath, record.volumeLength));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool SendOptions(CAlertPort& port, const uint32_t (&options)[kOptionWordCount],
                 uint32_t exclusionCount, uint32_t exclusionBytes, const void* exclusionData) {
    if (!port.IsConnected()) {
        return false;
    }
    try {
        return SendBlock(
            port, BuildSetOptionsBlock(options, exclusionCount, exclusionBytes, exclusionData));
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool QueryRunning(CAlertPort& port) {
    // Built once: the liveness thread asks every second. Never destroyed: the thread may
    // still ask while the process exits on another thread.
    static const std::vector<uint8_t>& query = *new std::vector<uint8_t>(BuildQueryRunningBlock());
    uint8_t answer[kQueryAnswerBytes] = {};
    DWORD returned = 0;
    if (!port.SendCommand(query.data(), static_cast<DWORD>(query.size()), answer, sizeof(answer),
                          &returned)) {
        return false;
    }
    // The word is read whatever count the driver reports: a driver may fill the buffer
    // without setting the count, and only a failed send or a 0 means "end".
    return KeepRunningFromAnswer(answer, sizeof(answer));
}

}  // namespace VX::Channel
