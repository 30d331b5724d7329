/*
 * Formats a line in a fixed stack buffer and sends it to the debugger output, then to a sink if
 * one is set. The sink pointer is atomic, so it can be changed while other threads trace.
 */
#include "alertpop/channel/debug_trace.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace VX::Channel {

namespace {
std::atomic<TraceSink> g_sink{nullptr};
}

void DebugTrace(const char* format, ...) {
    char line[kMaxTraceChars + 1];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the text at 2048 characters and terminates it.
    int n = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // A negative result means formatting failed, so the buffer is not used.
    if (n < 0) {
        return;
    }
    ::OutputDebugStringA(line);
    if (TraceSink sink = g_sink.load()) {
        sink(line);
    }
}

void SetTraceSinkForTest(TraceSink sink) {
    g_sink.store(sink);
}

}  // namespace VX::Channel
