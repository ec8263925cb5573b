#pragma once
// The crash helper's command line: "--pid", "--output-dir", "--expected-image" and
// "--server-log", each followed by its value, names compared exactly; a repeated option takes
// its last value. Anything else is a bad command line (exit code 64).
//
// "--pid" takes ASCII decimal digits only, 1..4294967295: a sign, white space or any other byte
// is refused, since the C library's conversion would turn "-1" into 4294967295 and
// "-4294967290" into 6, another process than the one meant.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vorelix::crash_capture {

struct CaptureOptions {
    std::uint32_t serverPid = 0;
    std::filesystem::path outputDir;          // never empty once parsed
    std::wstring expectedImage = L"cs2.exe";  // never empty once parsed
    std::optional<std::filesystem::path> serverLog;
};

// The arguments after the program's name, as the system hands them over (UTF-8 text; the
// paths are taken byte for byte). True with `options` filled, or false for a bad command line,
// `options` then unspecified.
bool ParseCaptureOptions(std::span<const std::string_view> arguments, CaptureOptions& options);

// ASCII digits only, no overflow, 1..4294967295.
bool ParseServerPid(std::string_view text, std::uint32_t& pid) noexcept;

}  // namespace vorelix::crash_capture
