#include "crash_capture/capture_options.h"

#include <string>
#include <utility>

#include "crash_capture/capture_text.h"

namespace vorelix::crash_capture {
namespace {

// A path argument as the system names files: its bytes here; on Windows its UTF-8 decoded to
// the wide path (a narrow path there would be read in the ANSI code page).
bool PathFromArgument(std::string_view value, std::filesystem::path& path) {
#ifdef _WIN32
    std::wstring wide;
    if (!Utf8ToWide(value, wide)) {
        return false;
    }
    path = std::move(wide);
#else
    path = std::filesystem::path(value);
#endif
    return true;
}

}  // namespace

bool ParseServerPid(std::string_view text, std::uint32_t& pid) noexcept {
    if (text.empty()) {
        return false;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > UINT32_MAX) {
            return false;
        }
    }
    if (value == 0) {
        return false;
    }
    pid = static_cast<std::uint32_t>(value);
    return true;
}

bool ParseCaptureOptions(std::span<const std::string_view> arguments, CaptureOptions& options) {
    options = CaptureOptions{};
    bool pid_given = false;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string_view name = arguments[i];
        if (i + 1 >= arguments.size()) {
            return false;
        }
        const std::string_view value = arguments[i + 1];
        if (name == "--pid") {
            if (!ParseServerPid(value, options.serverPid)) {
                return false;
            }
            pid_given = true;
        } else if (name == "--output-dir") {
            if (!PathFromArgument(value, options.outputDir)) {
                return false;
            }
        } else if (name == "--expected-image") {
            // A name that is no text could never match an image path.
            if (!Utf8ToWide(value, options.expectedImage)) {
                return false;
            }
        } else if (name == "--server-log") {
            std::filesystem::path log;
            if (!PathFromArgument(value, log)) {
                return false;
            }
            options.serverLog = std::move(log);
        } else {
            return false;
        }
    }
    return pid_given && !options.outputDir.empty() && !options.expectedImage.empty();
}

}  // namespace vorelix::crash_capture
