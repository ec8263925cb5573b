#include "crash_capture/crash_capture_session.h"

#include <system_error>
#include <utility>

#include "crash_capture/capture_files.h"
#include "crash_capture/capture_text.h"
#include "crash_capture/crash_dump.h"
#include "os/file_write.h"

namespace vorelix::crash_capture {
namespace {

constexpr std::string_view kSetupFailure = "NCR-001";
constexpr std::string_view kLoopFailure = "NCR-002";

}  // namespace

CrashCaptureSession::CrashCaptureSession(CaptureOptions options, CrashPlatform& platform)
    : options_(std::move(options)), platform_(platform) {}

int CrashCaptureSession::Fail(int exit_code, std::string_view code, std::string_view message,
                              std::uint32_t windows_error) {
    WriteFailedStatus(options_.output_dir, code, message, windows_error,
                      platform_.UnixMilliseconds());
    return exit_code;
}

int CrashCaptureSession::Run() {
    std::error_code folder_error;
    if (!os::CreateFolders(options_.output_dir, os::FileAccess::kOwnerOnly, folder_error)) {
        return kExitOutputDirFailed;
    }

    PlatformHandle process = kNullHandle;
    if (const std::uint32_t error =
            platform_.OpenProcess(options_.server_pid, kServerProcessAccess, process);
        error != 0) {
        return Fail(kExitOpenProcessFailed, kSetupFailure,
                    "OpenProcess for managed Server PID failed", error);
    }
    process_ = UniqueHandle(platform_, process);

    if (const std::uint32_t error = platform_.QueryProcessImagePath(process_.Get(), image_path_);
        error != 0) {
        return Fail(kExitImagePathFailed, kSetupFailure, "QueryFullProcessImageNameW failed",
                    error);
    }
    if (!ImageNameMatches(image_path_, options_.expected_image)) {
        return Fail(kExitImageMismatch, kSetupFailure,
                    "managed PID image name does not match expected image", kErrorInvalidName);
    }
    if (const std::uint32_t error = platform_.DebugActiveProcess(options_.server_pid); error != 0) {
        return Fail(kExitAttachFailed, kSetupFailure, "DebugActiveProcess failed", error);
    }
    if (const std::uint32_t error = platform_.DebugSetProcessKillOnExit(false); error != 0) {
        platform_.DebugActiveProcessStop(options_.server_pid);
        return Fail(kExitKillOnExitFailed, kSetupFailure, "DebugSetProcessKillOnExit failed",
                    error);
    }
    if (const std::uint32_t error =
            WriteReadyStatus(options_.output_dir, options_.server_pid, image_path_,
                             platform_.GetCurrentProcessId(), platform_.UnixMilliseconds());
        error != 0) {
        platform_.DebugActiveProcessStop(options_.server_pid);
        return Fail(kExitReadyStatusFailed, kSetupFailure, "writing ready handshake failed", error);
    }
    const int exit_code = RunDebugLoop();
    process_.Reset();
    return exit_code;
}

int CrashCaptureSession::RunDebugLoop() {
    for (;;) {
        DebugEvent event;
        if (const std::uint32_t error = platform_.WaitForDebugEvent(event, kDebugEventWaitMs);
            error != 0) {
            if (error == kErrorSemTimeout) {
                continue;
            }
            return Fail(kExitWaitFailed, kLoopFailure, "WaitForDebugEvent failed", error);
        }

        std::uint32_t continue_status = kDbgContinue;
        bool exited = false;
        switch (event.kind) {
            case DebugEventKind::kException:
                continue_status = kDbgExceptionNotHandled;
                if (initial_breakpoint_pending_ && event.first_chance &&
                    event.exception.code == kExceptionBreakpoint) {
                    // The breakpoint that attaching raises.
                    initial_breakpoint_pending_ = false;
                    continue_status = kDbgContinue;
                } else if (!event.first_chance) {
                    Capture(event);
                }
                break;
            case DebugEventKind::kCreateProcess:
            case DebugEventKind::kLoadDll:
                // Only the file handle is ours; the process and thread handles stay the platform's.
                UniqueHandle(platform_, event.file).Reset();
                break;
            case DebugEventKind::kExitProcess:
                server_exit_code_ = event.exit_code;
                exited = true;
                break;
            default:
                break;
        }

        if (const std::uint32_t error =
                platform_.ContinueDebugEvent(event.process_id, event.thread_id, continue_status);
            error != 0) {
            return Fail(kExitContinueFailed, kLoopFailure, "ContinueDebugEvent failed", error);
        }
        if (exited) {
            CopyServerLog(options_);
            WriteFinalStatus(options_.output_dir, options_.server_pid, server_exit_code_, captured_,
                             dump_written_, platform_.UnixMilliseconds());
            return !captured_      ? kExitServerExited
                   : dump_written_ ? kExitDumpWritten
                                   : kExitDumpNotWritten;
        }
    }
}

void CrashCaptureSession::Capture(const DebugEvent& event) {
    DumpRequest request;
    request.process = process_.Get();
    request.process_id = event.process_id;
    request.thread_id = event.thread_id;
    request.exception = event.exception;
    const DumpWriteResult dump =
        WriteCrashDump(platform_, request, options_.output_dir / kCrashDumpFile);
    WriteCrashContext(options_.output_dir, options_.server_pid, event.thread_id, event.exception,
                      dump, platform_.UnixMilliseconds());
    CopyServerLog(options_);
    captured_ = true;
    dump_written_ = dump.dump_written;
}

}  // namespace vorelix::crash_capture
