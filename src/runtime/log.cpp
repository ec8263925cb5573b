#include "runtime/log.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace vorelix::runtime {
namespace {

// Atomic so that a line logged from another thread never races a Load or an Unload.
std::atomic<LogSink> g_log_sink{nullptr};

}  // namespace

void Log::SetSink(LogSink sink) noexcept {
    g_log_sink.store(sink, std::memory_order_release);
}

LogSink Log::Sink() noexcept {
    return g_log_sink.load(std::memory_order_acquire);
}

std::string_view Log::Format(char (&buffer)[kBufferSize], const char* format, va_list args) {
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    const int written = std::vsnprintf(buffer, kBufferSize, format, args);
    if (written <= 0) {
        return {};
    }
    if (static_cast<std::size_t>(written) < kBufferSize) {
        return {buffer, static_cast<std::size_t>(written)};
    }
    // A format that ends in a newline always yields a text that ends in one; a cut line keeps
    // it, or the next line would be glued onto this one.
    const std::string_view format_text(format);
    if (format_text.ends_with('\n')) {
        buffer[kBufferSize - 2] = '\n';
    }
    return {buffer, kBufferSize - 1};
}

void Log::Printf(const char* format, ...) {
    const LogSink sink = Sink();
    if (sink == nullptr || format == nullptr) {
        return;
    }
    char buffer[kBufferSize];
    va_list args;
    va_start(args, format);
    const std::string_view line = Format(buffer, format, args);
    va_end(args);
    if (!line.empty()) {
        sink(line);
    }
}

}  // namespace vorelix::runtime
