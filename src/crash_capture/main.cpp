// vorelix_crash_helper --pid PID --output-dir DIR [--expected-image NAME] [--server-log FILE]:
// watches one game server process as its debugger and records how it ended in DIR. Prints
// nothing; the exit code says how the run went (see crash_capture_session.h).

#include <string_view>
#include <utility>
#include <vector>

#include "crash_capture/capture_options.h"
#include "crash_capture/crash_capture_session.h"
#include "crash_capture/debug_crash_platform.h"

int main(int argc, char** argv) {
    using namespace vorelix::crash_capture;
    std::vector<std::string_view> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    CaptureOptions options;
    if (!ParseCaptureOptions(arguments, options)) {
        return kExitBadCommandLine;
    }
    DebugCrashPlatform platform;
    CrashCaptureSession session(std::move(options), platform);
    return session.Run();
}
