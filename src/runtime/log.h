#pragma once
// The system's log entry point for code that may run before Load or after Unload.
//
// Lines go to the one process-wide LogSink; while none is registered they are dropped. Each
// line is formatted into a 2048-byte stack buffer (cut at 2047 characters) and nothing is
// allocated. Formats carry their own "\n". Callable from any thread; the sink itself is set
// and cleared on the game thread.

#include <string_view>

namespace vorelix::runtime {

using LogSink = void (*)(std::string_view text);

class Log {
  public:
    static constexpr std::size_t kBufferSize = 2048;

    static void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Registers `sink` (null clears it).
    static void SetSink(LogSink sink) noexcept;
    static LogSink Sink() noexcept;
};

}  // namespace vorelix::runtime
