// ParseCaptureOptions on arbitrary argument lists: the input's NUL bytes split it into arguments.
// A parse that succeeds must hold a pid in range, an output folder and an expected image.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "crash_capture/capture_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> arguments;
    std::size_t start = 0;
    while (start <= input.size() && arguments.size() < 64) {
        const std::size_t end = input.find('\0', start);
        if (end == std::string_view::npos) {
            arguments.push_back(input.substr(start));
            break;
        }
        arguments.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    vorelix::crash_capture::CaptureOptions options;
    if (vorelix::crash_capture::ParseCaptureOptions(arguments, options)) {
        if (options.serverPid == 0 || options.outputDir.empty() || options.expectedImage.empty()) {
            std::abort();
        }
    }
    return 0;
}
