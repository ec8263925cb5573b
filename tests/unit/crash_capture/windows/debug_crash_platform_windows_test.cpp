// The crash helper's session on Windows' own debugging calls and DbgHelp, end to end on the
// debugging services' target program: ready, the target's fault captured at its second chance,
// the dump read back (moved over an older one), the last 8 MiB of a log its writer still holds
// open copied, and the target ended by its fault (the helper kept it alive no longer).

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "crash_capture/capture_files.h"
#include "crash_capture/crash_capture_session.h"
#include "crash_capture/debug_crash_platform.h"
#include "os/debug/debug_api.h"
#include "os/debug/minidump_reader.h"
#include "tests/unit/os/debug/windows/debug_target_process.h"

namespace vorelix::crash_capture {
namespace {

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WindowsCrashHelper, CapturesTheTargetsFaultWithADumpOurReaderReads) {
    os::debug::testing::DebugTargetProcess target;
    ASSERT_TRUE(target.started());
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("vorelix_crash_helper_win_" + std::to_string(os::debug::GetCurrentProcessId()));
    std::filesystem::remove_all(folder);

    CaptureOptions options;
    options.serverPid = target.processId();
    options.outputDir = folder / "out";
    options.expectedImage = L"VORELIX_DEBUG_TARGET.EXE";  // compared without regard to case
    // An older dump and the temporary file a failed attempt left.
    std::filesystem::create_directories(options.outputDir);
    std::ofstream(options.outputDir / kCrashDumpFile) << "an older dump";
    std::ofstream(options.outputDir / "crash.dmp.tmp") << "a failed attempt";
    // A 40 MiB log (sparse) that its writer keeps open, as a server does.
    constexpr std::uintmax_t kLogSize = 40u << 20;
    options.serverLog = folder / "console.log";
    std::ofstream(*options.serverLog).close();
    std::filesystem::resize_file(*options.serverLog, kLogSize);
    std::ofstream writer(*options.serverLog, std::ios::binary | std::ios::in | std::ios::out);
    writer.seekp(static_cast<std::streamoff>(kLogSize - kServerLogCopyLimit));
    writer << "[the last 8 MiB start here]" << std::flush;
    int exit_code = -1;
    // The session's thread is the debugger's: it attaches and takes every event.
    std::thread helper([&] {
        DebugCrashPlatform platform;
        CrashCaptureSession session(options, platform);
        exit_code = session.Run();
    });

    const std::filesystem::path status = options.outputDir / kCaptureStatusFile;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadWhole(status).find("\"ready\"") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        if (ReadWhole(status).find("\"failed\"") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (ReadWhole(status).find("\"ready\"") == std::string::npos) {
        helper.join();
        if (exit_code == kExitAttachFailed) {
            GTEST_SKIP() << "this system refuses to debug another process: " << ReadWhole(status);
        }
        FAIL() << "the helper never got ready (exit " << exit_code << "): " << ReadWhole(status);
    }

    ASSERT_TRUE(target.Release());
    helper.join();
    EXPECT_EQ(exit_code, kExitDumpWritten);
    EXPECT_NE(ReadWhole(status).find("\"captured\""), std::string::npos) << ReadWhole(status);
    EXPECT_NE(ReadWhole(options.outputDir / kCrashContextFile).find("0xC0000005"),
              std::string::npos);

    os::debug::MinidumpFile dump;
    std::string error;
    ASSERT_TRUE(os::debug::ReadMinidump(options.outputDir / kCrashDumpFile, dump, error)) << error;
    EXPECT_EQ(dump.flags & 0xFFFFFFFF, os::debug::kMinidumpType);
    ASSERT_TRUE(dump.content.exception.has_value());
    EXPECT_EQ(dump.content.exception->code, os::debug::kExceptionAccessViolation);
    EXPECT_EQ(dump.content.exception->threadId, target.threadId());
    EXPECT_EQ(dump.content.exception->context.size(), os::debug::kX64ContextSize);
    EXPECT_FALSE(dump.content.threads.empty());

    EXPECT_FALSE(std::filesystem::exists(options.outputDir / "crash.dmp.tmp"));
    const std::string copy = ReadWhole(options.outputDir / kServerLogCopyFile);
    EXPECT_EQ(copy.size(), kServerLogCopyLimit);
    EXPECT_EQ(copy.rfind("[the last 8 MiB start here]", 0), 0u);

    // The fault passed back ended the target.
    EXPECT_EQ(target.ExitCode(5000), os::debug::kExceptionAccessViolation);
    writer.close();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vorelix::crash_capture
