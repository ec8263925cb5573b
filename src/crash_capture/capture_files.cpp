#include "crash_capture/capture_files.h"

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "crash_capture/capture_text.h"
#include "os/file_write.h"

namespace vorelix::crash_capture {
namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";

// The members of one file, in order, each value already in its JSON form.
class JsonLines {
  public:
    JsonLines& Number(std::string_view key, std::uint64_t value) {
        return Raw(key, std::to_string(value));
    }
    JsonLines& Text(std::string_view key, std::string_view value) {
        return Raw(key, "\"" + EscapeJsonString(value) + "\"");
    }
    JsonLines& Bool(std::string_view key, bool value) { return Raw(key, value ? "true" : "false"); }

    std::string Finish() const {
        std::string text = "{\n";
        for (std::size_t i = 0; i < members_.size(); ++i) {
            text += "  \"";
            text += EscapeJsonString(members_[i].first);
            text += "\": ";
            text += members_[i].second;
            text += i + 1 < members_.size() ? ",\n" : "\n";
        }
        text += "}\n";
        return text;
    }

  private:
    JsonLines& Raw(std::string_view key, std::string value) {
        members_.emplace_back(std::string(key), std::move(value));
        return *this;
    }

    std::vector<std::pair<std::string, std::string>> members_;
};

void WriteIgnoringErrors(const std::filesystem::path& target, std::string_view text) {
    std::uint32_t ignored = 0;
    WriteTextFileAtomically(target, text, ignored);
}

}  // namespace

bool WriteTextFileAtomically(const std::filesystem::path& target, std::string_view text,
                             std::uint32_t& windows_error) {
    windows_error = kErrorWriteFault;
    try {
        std::error_code folder_error;
        if (target.has_parent_path() &&
            !os::CreateFolders(target.parent_path(), os::FileAccess::kOwnerOnly, folder_error)) {
            return false;
        }
        std::string error;
        if (os::WriteFileThrough(target, text, os::FileMove::kReplace, kTemporarySuffix,
                                 os::FileAccess::kOwnerOnly,
                                 error) != os::FileWriteResult::kWritten) {
            return false;
        }
        windows_error = 0;
        return true;
    } catch (...) {
        return false;
    }
}

void CopyServerLog(const CaptureOptions& options, CrashPlatform& platform) {
    if (!options.serverLog) {
        return;
    }
    try {
        // The dump's rule: a copy that fills the disk would take the server's own files with it.
        std::uint64_t available = 0;
        if (platform.AvailableDiskBytes(options.outputDir, available) != 0 ||
            available < kMinimumDumpDiskBytes) {
            return;
        }
        std::string bytes;
        if (os::ReadRegularFileTail(*options.serverLog, kServerLogCopyLimit, bytes) !=
            os::FileReadResult::kRead) {
            return;
        }
        WriteIgnoringErrors(options.outputDir / kServerLogCopyFile, bytes);
    } catch (...) {
        // A failed copy loses nothing but the copy.
    }
}

std::uint32_t WriteReadyStatus(const std::filesystem::path& output_dir, std::uint32_t server_pid,
                               std::wstring_view server_image, std::uint32_t helper_pid,
                               std::uint64_t now_ms) {
    const std::string text = JsonLines()
                                 .Number("schemaVersion", 1)
                                 .Text("state", "ready")
                                 .Number("serverPid", server_pid)
                                 .Text("serverImage", WideToUtf8(server_image))
                                 .Number("helperPid", helper_pid)
                                 .Number("updatedAtUnixMs", now_ms)
                                 .Finish();
    std::uint32_t error = 0;
    WriteTextFileAtomically(output_dir / kCaptureStatusFile, text, error);
    return error;
}

void WriteFailedStatus(const std::filesystem::path& output_dir, std::string_view code,
                       std::string_view message, std::uint32_t windows_error,
                       std::uint64_t now_ms) {
    WriteIgnoringErrors(output_dir / kCaptureStatusFile, JsonLines()
                                                             .Number("schemaVersion", 1)
                                                             .Text("state", "failed")
                                                             .Text("code", code)
                                                             .Text("message", message)
                                                             .Number("windowsError", windows_error)
                                                             .Number("updatedAtUnixMs", now_ms)
                                                             .Finish());
}

void WriteCrashContext(const std::filesystem::path& output_dir, std::uint32_t server_pid,
                       std::uint32_t crash_thread_id, const ExceptionRecord& exception,
                       const DumpWriteResult& dump, std::uint64_t now_ms) {
    WriteIgnoringErrors(output_dir / kCrashContextFile,
                        JsonLines()
                            .Number("schemaVersion", 1)
                            .Text("state", "captured")
                            .Number("serverPid", server_pid)
                            .Number("crashThreadId", crash_thread_id)
                            .Text("exceptionCode", FormatHexValue(exception.code))
                            .Text("exceptionAddress", FormatHexValue(exception.address))
                            .Bool("firstChance", false)
                            .Bool("dumpWritten", dump.dumpWritten)
                            .Number("dumpError", dump.dumpError)
                            .Number("dumpType", dump.dumpType)
                            .Number("availableDiskBytes", dump.availableDiskBytes)
                            .Number("minimumRequiredDiskBytes", dump.minimumRequiredDiskBytes)
                            .Text("pluginCrashContext",
                                  "embedded in dump; resolve g_crash_context with the exact PDB")
                            .Number("capturedAtUnixMs", now_ms)
                            .Finish());
}

void WriteFinalStatus(const std::filesystem::path& output_dir, std::uint32_t server_pid,
                      std::uint32_t server_exit_code, bool captured, bool dump_written,
                      std::uint64_t now_ms) {
    const std::string_view state = !captured      ? "clean-exit"
                                   : dump_written ? "captured"
                                                  : "dump-failed";
    WriteIgnoringErrors(output_dir / kCaptureStatusFile,
                        JsonLines()
                            .Number("schemaVersion", 1)
                            .Text("state", state)
                            .Number("serverPid", server_pid)
                            .Number("serverExitCode", server_exit_code)
                            .Bool("dumpWritten", dump_written)
                            .Number("updatedAtUnixMs", now_ms)
                            .Finish());
}

}  // namespace vorelix::crash_capture
