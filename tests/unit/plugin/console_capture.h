#pragma once
// The lines a ConsolePrintf receives, and the lines the log sink receives, kept for tests. One
// test at a time.

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/log.h"

namespace vorelix::plugin::testing {

inline std::vector<std::string>& CapturedLines() {
    static std::vector<std::string> lines;
    return lines;
}

// A ConsolePrintf: formats the line and keeps it without its trailing newline.
VORELIX_PRINTF_FORMAT(1, 2) inline void CapturePrintf(const char* format, ...) {
    char buffer[runtime::Log::kBufferSize];
    va_list args;
    va_start(args, format);
    const std::string_view line = runtime::Log::Format(buffer, format, args);
    va_end(args);
    CapturedLines().emplace_back(
        line.substr(0, line.ends_with('\n') ? line.size() - 1 : line.size()));
}

// A LogSink that keeps lines the same way.
inline void CaptureLogSink(std::string_view text) {
    CapturedLines().emplace_back(
        text.substr(0, text.ends_with('\n') ? text.size() - 1 : text.size()));
}

}  // namespace vorelix::plugin::testing
