#pragma once
// The crash helper's files in its output folder, each UTF-8 JSON text of one shape: "{", one
// member a line indented by two spaces ("key": value, a comma after all but the last), "}" and
// a line feed. Texts go through EscapeJsonString; times are Unix milliseconds.
//
// Every file is written whole or not at all: through a ".tmp" file beside it, created
// exclusively without following a link (a leftover regular one removed first), flushed, and
// moved over the target with write-through. Files are owner-only, and so are the folders this
// program creates, since a dump and a server log may hold secrets. Errors are Windows numbers;
// a file failure this platform cannot name otherwise is ERROR_WRITE_FAULT (29).

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "crash_capture/capture_options.h"
#include "crash_capture/crash_dump.h"
#include "crash_capture/crash_platform.h"

namespace vorelix::crash_capture {

inline constexpr std::string_view kCaptureStatusFile = "capture-status.json";
inline constexpr std::string_view kCrashContextFile = "crash-context.json";
inline constexpr std::string_view kCrashDumpFile = "crash.dmp";
inline constexpr std::string_view kServerLogCopyFile = "recent-native-plugin.log";
// The most of the server's log that is copied: its last 8 MiB, where the end of its story is.
inline constexpr std::uint64_t kServerLogCopyLimit = 8'388'608;

// Creates the target's missing folders, then writes `text` as its whole content. True with
// `windows_error` 0, or false with the failure's error.
bool WriteTextFileAtomically(const std::filesystem::path& target, std::string_view text,
                             std::uint32_t& windows_error);

// Copies the server's log (when the options name one) to "recent-native-plugin.log", replacing
// an older copy: its last kServerLogCopyLimit bytes, only when it is a regular file (opened
// without following a link and checked on the open file, so a folder, a link or a device is
// never read), and only when the output folder's volume has the dump's 512 MiB free for this
// program. Failures are ignored and keep an older copy.
void CopyServerLog(const CaptureOptions& options, CrashPlatform& platform);

// "capture-status.json" at "ready"; 0 or the write's error.
std::uint32_t WriteReadyStatus(const std::filesystem::path& output_dir, std::uint32_t server_pid,
                               std::wstring_view server_image, std::uint32_t helper_pid,
                               std::uint64_t now_ms);

// "capture-status.json" at "failed"; errors are ignored.
void WriteFailedStatus(const std::filesystem::path& output_dir, std::string_view code,
                       std::string_view message, std::uint32_t windows_error, std::uint64_t now_ms);

// "crash-context.json" of one capture; errors are ignored.
void WriteCrashContext(const std::filesystem::path& output_dir, std::uint32_t server_pid,
                       std::uint32_t crash_thread_id, const ExceptionRecord& exception,
                       const DumpWriteResult& dump, std::uint64_t now_ms);

// The final "capture-status.json": "clean-exit" when nothing was captured, else "captured" or
// "dump-failed" as the dump went; errors are ignored.
void WriteFinalStatus(const std::filesystem::path& output_dir, std::uint32_t server_pid,
                      std::uint32_t server_exit_code, bool captured, bool dump_written,
                      std::uint64_t now_ms);

}  // namespace vorelix::crash_capture
