/*
 * Runs one capture from setup to exit code. Run goes through the setup steps in a fixed order and
 * leaves at the first that fails; RunDebugLoop then takes one debug event at a time, acts on it
 * and continues the server. Capture is called from inside that loop while the event is still
 * pending, and leaves its outcome in `captured_` and `dumpWritten_`, from which the final status
 * and exit code are made at process exit. Failures after the folder check go through Fail, which
 * records them in the status file.
 */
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

// Hands `exit_code` back so that a caller can report and return in one statement. It writes into
// the output folder, so it may be used only once that folder has passed its check, and it does not
// detach from the server.
int CrashCaptureSession::Fail(int exit_code, std::string_view code, std::string_view message,
                              std::uint32_t windows_error) {
    WriteFailedStatus(options_.outputDir, code, message, windows_error,
                      platform_.UnixMilliseconds());
    return exit_code;
}

int CrashCaptureSession::Run() {
    // The dump holds the server's memory and the log its secrets: a folder that is a link, or
    // that another account may change, could steer them elsewhere or hand them over, so it is
    // refused before anything is written into it.
    std::error_code folder_error;
    os::FolderPrivacy privacy = os::FolderPrivacy::kMissing;
    // Inspection follows creation because a folder that already existed may have any owner or
    // permissions. The return bypasses Fail, which would write into the refused folder.
    if (!os::CreateFolders(options_.outputDir, os::FileAccess::kOwnerOnly, folder_error) ||
        !os::InspectFolderPrivacy(options_.outputDir, privacy, folder_error) ||
        privacy != os::FolderPrivacy::kPrivate) {
        return kExitOutputDirFailed;
    }

    PlatformHandle process = kNullHandle;
    if (const std::uint32_t error =
            platform_.OpenProcess(options_.serverPid, kServerProcessAccess, process);
        error != 0) {
        return Fail(kExitOpenProcessFailed, kSetupFailure,
                    "OpenProcess for managed Server PID failed", error);
    }
    process_ = UniqueHandle(platform_, process);

    if (const std::uint32_t error = platform_.QueryProcessImagePath(process_.Get(), imagePath_);
        error != 0) {
        return Fail(kExitImagePathFailed, kSetupFailure, "QueryFullProcessImageNameW failed",
                    error);
    }
    // Checked before attaching, so that a process id now belonging to some other program is never
    // debugged.
    if (!ImageNameMatches(imagePath_, options_.expectedImage)) {
        return Fail(kExitImageMismatch, kSetupFailure,
                    "managed PID image name does not match expected image", kErrorInvalidName);
    }
    if (const std::uint32_t error = platform_.DebugActiveProcess(options_.serverPid); error != 0) {
        return Fail(kExitAttachFailed, kSetupFailure, "DebugActiveProcess failed", error);
    }
    // Windows by default ends a debugged process together with its debugger. If that cannot be
    // turned off, the session detaches before it returns, or its own exit would take the server
    // down.
    if (const std::uint32_t error = platform_.DebugSetProcessKillOnExit(false); error != 0) {
        platform_.DebugActiveProcessStop(options_.serverPid);
        return Fail(kExitKillOnExitFailed, kSetupFailure, "DebugSetProcessKillOnExit failed",
                    error);
    }
    // Written only after the attach and the kill-on-exit change have succeeded, so a reader seeing
    // "ready" knows that both are in place.
    if (const std::uint32_t error =
            WriteReadyStatus(options_.outputDir, options_.serverPid, imagePath_,
                             platform_.GetCurrentProcessId(), platform_.UnixMilliseconds());
        error != 0) {
        platform_.DebugActiveProcessStop(options_.serverPid);
        return Fail(kExitReadyStatusFailed, kSetupFailure, "writing ready handshake failed", error);
    }
    const int exit_code = RunDebugLoop();
    process_.Reset();
    return exit_code;
}

int CrashCaptureSession::RunDebugLoop() {
    for (;;) {
        DebugEvent event;
        // A timeout only means a quiet server, so the wait starts again; any other error ends the
        // session.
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
                // Passing the exception back lets the server's own handlers run on the first
                // chance. Only the second chance, when none has handled it, is captured.
                continue_status = kDbgExceptionNotHandled;
                // The flag lets one first-chance breakpoint be swallowed. Later ones are the
                // server's own and go back to it unhandled.
                if (initialBreakpointPending_ && event.firstChance &&
                    event.exception.code == kExceptionBreakpoint) {
                    // The breakpoint that attaching raises.
                    initialBreakpointPending_ = false;
                    continue_status = kDbgContinue;
                } else if (!event.firstChance) {
                    Capture(event);
                }
                break;
            case DebugEventKind::kCreateProcess:
            case DebugEventKind::kLoadDll:
                // Only the file handle is ours; the process and thread handles stay the platform's.
                UniqueHandle(platform_, event.file).Reset();
                break;
            case DebugEventKind::kExitProcess:
                serverExitCode_ = event.exitCode;
                exited = true;
                break;
            default:
                break;
        }

        // Runs for the exit event as well, before the final files are written. The server stays
        // suspended until this call, so it has to come after Capture, which needs the threads and
        // memory as they were at the exception.
        if (const std::uint32_t error =
                platform_.ContinueDebugEvent(event.processId, event.threadId, continue_status);
            error != 0) {
            return Fail(kExitContinueFailed, kLoopFailure, "ContinueDebugEvent failed", error);
        }
        if (exited) {
            // Repeats the copy made by Capture, to pick up what the server logged between the
            // exception and its exit.
            CopyServerLog(options_, platform_);
            WriteFinalStatus(options_.outputDir, options_.serverPid, serverExitCode_, captured_,
                             dumpWritten_, platform_.UnixMilliseconds());
            // The server's own exit code goes only into the status file. A capture whose dump
            // failed returns 3; without a capture the result is 0, however the server ended.
            return !captured_     ? kExitServerExited
                   : dumpWritten_ ? kExitDumpWritten
                                  : kExitDumpNotWritten;
        }
    }
}

void CrashCaptureSession::Capture(const DebugEvent& event) {
    DumpRequest request;
    request.process = process_.Get();
    request.processId = event.processId;
    request.threadId = event.threadId;
    request.exception = event.exception;
    // The result is used whether or not the dump succeeded: the context file and log copy are
    // still attempted, so a full disk does not lose the exception's details.
    const DumpWriteResult dump =
        WriteCrashDump(platform_, request, options_.outputDir / kCrashDumpFile);
    WriteCrashContext(options_.outputDir, options_.serverPid, event.threadId, event.exception, dump,
                      platform_.UnixMilliseconds());
    CopyServerLog(options_, platform_);
    captured_ = true;
    // Holds the latest capture's outcome: if a second capture follows, its result replaces the
    // first, while `captured_` stays set.
    dumpWritten_ = dump.dumpWritten;
}

}  // namespace vorelix::crash_capture
