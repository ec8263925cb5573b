// vorelix_crash_helper --pid PID --output-dir DIR [--expected-image NAME] [--server-log FILE]:
// watches one game server process as its debugger and records how it ended in DIR. Prints
// nothing; the exit code says how the run went (see crash_capture_session.h).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// shellapi.h after windows.h, which it needs.
#include <shellapi.h>
#endif

#include "crash_capture/capture_options.h"
#include "crash_capture/capture_text.h"
#include "crash_capture/crash_capture_session.h"
#include "crash_capture/debug_crash_platform.h"

namespace {

// The arguments after the program's name as UTF-8. On Windows from the wide command line
// (CommandLineToArgvW), since argv holds them in the ANSI code page; an argument that is no
// valid UTF-16 becomes "" and is refused with the command line.
std::vector<std::string> ArgumentsOf([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    std::vector<std::string> arguments;
#ifdef _WIN32
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(vorelix::crash_capture::WideToUtf8(wide[i]));
    }
    ::LocalFree(wide);
#else
    for (int i = 1; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
#endif
    return arguments;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vorelix::crash_capture;
    const std::vector<std::string> texts = ArgumentsOf(argc, argv);
    const std::vector<std::string_view> arguments(texts.begin(), texts.end());
    CaptureOptions options;
    if (!ParseCaptureOptions(arguments, options)) {
        return kExitBadCommandLine;
    }
    DebugCrashPlatform platform;
    CrashCaptureSession session(std::move(options), platform);
    return session.Run();
}
