#pragma once
// The system's log entry point for code that may run before Load or after Unload.
//
// Lines go to the one process-wide LogSink; while none is registered they are dropped. Each
// line is formatted into a 2048-byte stack buffer (cut at 2047 characters, its newline kept) and
// nothing is allocated. Formats carry their own "\n". Callable from any thread; the sink itself is
// set and cleared on the game thread.

#include <cstdarg>
#include <cstddef>
#include <string_view>

#include "runtime/printf_format.h"

namespace vorelix::runtime {

using LogSink = void (*)(std::string_view text);

class Log {
  public:
    static constexpr std::size_t kBufferSize = 2048;

    static void Printf(const char* format, ...) VORELIX_PRINTF_FORMAT(1, 2);

    // Formats one line into a cleared kBufferSize buffer: the text cut at kBufferSize - 1
    // characters, or empty when formatting fails or yields nothing. A cut line whose format
    // ends in "\n" still ends in "\n" (the text cut at kBufferSize - 2, then the newline), so
    // the next line is never glued onto it. Allocates nothing.
    static std::string_view Format(char (&buffer)[kBufferSize], const char* format, va_list args)
        VORELIX_PRINTF_FORMAT(2, 0);

    // Registers `sink` (null clears it).
    static void SetSink(LogSink sink) noexcept;
    static LogSink Sink() noexcept;
};

}  // namespace vorelix::runtime
