#pragma once
// The crash helper's run: make sure the output folder exists and is private to this program's
// account (no link; on Linux no other owner and no group or other write bit), else end with 10
// having written nothing; check that the process id names the expected server image, attach to
// it as its debugger with kill-on-exit off (the server outlives this program), report "ready"
// in "capture-status.json", then follow its debug events until it exits. A second-chance
// exception is captured (dump, crash context, log copy) and passed back so that the server
// ends as it would have; the exit writes the final status. Its result is the exit code.
//
// The events' process and thread handles belong to the platform, which closes them at the
// matching exit; the session closes only the file handles of process creation and DLL loads.
// One thread; Run is called once.

#include <cstdint>
#include <string>
#include <string_view>

#include "crash_capture/capture_options.h"
#include "crash_capture/crash_platform.h"
#include "crash_capture/unique_handle.h"

namespace vorelix::crash_capture {

enum CaptureExitCode : int {
    kExitServerExited = 0,
    kExitDumpWritten = 2,
    kExitDumpNotWritten = 3,
    kExitOutputDirFailed = 10,  // cannot be created, or a link or a folder others may change
    kExitOpenProcessFailed = 11,
    kExitImagePathFailed = 12,
    kExitImageMismatch = 13,
    kExitAttachFailed = 14,
    kExitKillOnExitFailed = 15,
    kExitReadyStatusFailed = 16,
    kExitWaitFailed = 17,
    kExitContinueFailed = 18,
    kExitBadCommandLine = 64,
};

inline constexpr std::uint32_t kDebugEventWaitMs = 1000;

class CrashCaptureSession {
  public:
    CrashCaptureSession(CaptureOptions options, CrashPlatform& platform);

    int Run();

  private:
    int RunDebugLoop();
    void Capture(const DebugEvent& event);
    int Fail(int exit_code, std::string_view code, std::string_view message,
             std::uint32_t windows_error);

    CaptureOptions options_;
    CrashPlatform& platform_;
    UniqueHandle process_;
    std::wstring imagePath_;
    bool initialBreakpointPending_ = true;
    bool captured_ = false;
    bool dumpWritten_ = false;
    std::uint32_t serverExitCode_ = 0;
};

}  // namespace vorelix::crash_capture
