// Diagnostics of the alert program: one line at a time to an attached debugger.
#pragma once

namespace VX::Channel {

inline constexpr int kMaxTraceChars = 2048;

// Formats with printf rules, keeps at most 2048 characters and writes the line to the
// debugger output.
void DebugTrace(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Tests receive every line here as well.
using TraceSink = void (*)(const char* line);
void SetTraceSinkForTest(TraceSink sink);

}  // namespace VX::Channel
