// The debugging services on Windows' own calls, against a target program under a real (or
// wine's) debugger: attach, the attach breakpoint, a fault's two chances, the faulting thread's
// context, DbgHelp's dump read back with our reader, and the exit the second chance ends in.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "os/debug/debug_api.h"
#include "os/debug/minidump_collector.h"
#include "os/debug/minidump_reader.h"
#include "tests/unit/os/debug/windows/debug_target_process.h"

namespace vorelix::os::debug {
namespace {

using testing::DebugTargetProcess;

constexpr std::uint32_t kEventWaitMs = 10000;

// Waits for the next event, closing the file handles that come with it (the caller's).
WinError NextEvent(DebugApi& api, DebugEvent& event) {
    const WinError error = api.WaitForDebugEvent(event, kEventWaitMs);
    if (error != kErrorSuccess) {
        return error;
    }
    if (event.code == DebugEventCode::kCreateProcess && event.createProcess.file != kNullHandle) {
        api.CloseHandle(event.createProcess.file);
    }
    if (event.code == DebugEventCode::kLoadDll && event.loadDll.file != kNullHandle) {
        api.CloseHandle(event.loadDll.file);
    }
    return error;
}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

TEST(WindowsDebugApi, AttachFaultBothChancesDumpAndExit) {
    DebugTargetProcess target;
    ASSERT_TRUE(target.started());
    DebugApi api;

    Handle process;
    ASSERT_EQ(api.OpenProcess(kProcessQueryInformation | kProcessVmRead | kProcessDupHandle, false,
                              target.processId(), process),
              kErrorSuccess);
    EXPECT_EQ(api.ProcessIdOfHandle(process), target.processId());
    std::filesystem::path image;
    ASSERT_EQ(api.QueryFullProcessImageNameW(process, image), kErrorSuccess);
    EXPECT_EQ(FileNameOf(PathToUtf8(image)), FileNameOf(DebugTargetProcess::Path().string()));
    std::filesystem::path cut;
    EXPECT_EQ(api.QueryFullProcessImageNameW(process, cut, 4), kErrorInsufficientBuffer);
    Handle none;
    EXPECT_EQ(api.OpenProcess(kProcessQueryInformation, false, 0xFFFFFFF0U, none),
              kErrorInvalidParameter);

    if (const WinError error = api.DebugActiveProcess(target.processId()); error != 0) {
        GTEST_SKIP() << "this system refuses to debug another process: Windows error " << error;
    }

    // Process creation first; then threads and DLLs until the attach breakpoint (first chance).
    DebugEvent event;
    ASSERT_EQ(NextEvent(api, event), kErrorSuccess);
    ASSERT_EQ(event.code, DebugEventCode::kCreateProcess);
    EXPECT_EQ(event.processId, target.processId());
    EXPECT_EQ(FileNameOf(PathToUtf8(event.createProcess.imageName)),
              FileNameOf(DebugTargetProcess::Path().string()));
    for (;;) {
        ASSERT_EQ(api.ContinueDebugEvent(event.processId, event.threadId, kDbgContinue),
                  kErrorSuccess);
        ASSERT_EQ(NextEvent(api, event), kErrorSuccess);
        ASSERT_NE(event.code, DebugEventCode::kExitProcess);
        if (event.code == DebugEventCode::kException) {
            break;
        }
    }
    EXPECT_EQ(event.exception.record.ExceptionCode, kExceptionBreakpoint);
    EXPECT_TRUE(event.exception.firstChance);
    ASSERT_EQ(api.ContinueDebugEvent(event.processId, event.threadId, kDbgContinue), kErrorSuccess);

    // Nothing waits while the target blocks on its input.
    ASSERT_EQ(api.DebugSetProcessKillOnExit(true), kErrorSuccess);
    DebugEvent quiet;
    for (;;) {
        const WinError error = api.WaitForDebugEvent(quiet, 300);
        if (error == kErrorSemTimeout) {
            break;
        }
        ASSERT_EQ(error, kErrorSuccess);
        ASSERT_NE(quiet.code, DebugEventCode::kException)
            << std::hex << quiet.exception.record.ExceptionCode << " first "
            << quiet.exception.firstChance << " at " << quiet.exception.record.ExceptionAddress
            << " tid " << std::dec << quiet.threadId << " target " << target.threadId();
        ASSERT_EQ(api.ContinueDebugEvent(quiet.processId, quiet.threadId, kDbgContinue),
                  kErrorSuccess);
    }

    ASSERT_TRUE(target.Release());
    auto next_exception = [&](DebugEvent& out) {
        for (;;) {
            ASSERT_EQ(NextEvent(api, out), kErrorSuccess);
            ASSERT_NE(out.code, DebugEventCode::kExitProcess);
            if (out.code == DebugEventCode::kException) {
                return;
            }
            ASSERT_EQ(api.ContinueDebugEvent(out.processId, out.threadId, kDbgContinue),
                      kErrorSuccess);
        }
    };
    DebugEvent first;
    ASSERT_NO_FATAL_FAILURE(next_exception(first));
    EXPECT_EQ(first.threadId, target.threadId());
    EXPECT_EQ(first.exception.record.ExceptionCode, kExceptionAccessViolation);
    EXPECT_TRUE(first.exception.firstChance);
    ASSERT_EQ(first.exception.record.NumberParameters, 2U);
    EXPECT_EQ(first.exception.record.ExceptionInformation[0], 1U);  // a write
    EXPECT_EQ(first.exception.record.ExceptionInformation[1], 0x10U);
    ASSERT_EQ(api.ContinueDebugEvent(first.processId, first.threadId, kDbgExceptionNotHandled),
              kErrorSuccess);
    DebugEvent second;
    ASSERT_NO_FATAL_FAILURE(next_exception(second));
    EXPECT_EQ(second.threadId, first.threadId);
    EXPECT_EQ(second.exception.record.ExceptionCode, kExceptionAccessViolation);
    EXPECT_FALSE(second.exception.firstChance);
    EXPECT_EQ(second.exception.record.ExceptionAddress, first.exception.record.ExceptionAddress);

    Handle thread;
    ASSERT_EQ(
        api.OpenThread(kThreadGetContext | kThreadQueryInformation, false, second.threadId, thread),
        kErrorSuccess);
    MinidumpExceptionInformation information;
    information.threadId = second.threadId;
    information.exceptionRecord = second.exception.record;
    information.context.ContextFlags = kContextAll;
    ASSERT_EQ(api.GetThreadContext(thread, information.context), kErrorSuccess);
    EXPECT_EQ(information.context.Rip, second.exception.record.ExceptionAddress);
    EXPECT_EQ(api.CloseHandle(thread), kErrorSuccess);

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("vorelix_debug_win_" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path dump = folder / "crash.dmp";
    std::string error;
    ASSERT_EQ(MiniDumpWriteDump(api, process, target.processId(), dump, &information, error),
              kErrorSuccess)
        << error;
    MinidumpFile file;
    ASSERT_TRUE(ReadMinidump(dump, file, error)) << error;
    EXPECT_EQ(file.version & 0xFFFF, 42899U);
    EXPECT_EQ(file.flags & 0xFFFFFFFF, kMinidumpType);
    const MinidumpContent& content = file.content;
    ASSERT_TRUE(content.exception.has_value());
    EXPECT_EQ(content.exception->threadId, second.threadId);
    EXPECT_EQ(content.exception->code, kExceptionAccessViolation);
    EXPECT_EQ(content.exception->address, second.exception.record.ExceptionAddress);
    EXPECT_TRUE(
        std::any_of(content.threads.begin(), content.threads.end(),
                    [&](const MinidumpThread& t) { return t.threadId == second.threadId; }));
    const std::string target_name = FileNameOf(DebugTargetProcess::Path().string());
    EXPECT_TRUE(
        std::any_of(content.modules.begin(), content.modules.end(),
                    [&](const MinidumpModule& m) { return FileNameOf(m.name) == target_name; }));
    std::filesystem::remove_all(folder);

    // The second chance passed back ends the process with the exception's code.
    ASSERT_EQ(api.ContinueDebugEvent(second.processId, second.threadId, kDbgExceptionNotHandled),
              kErrorSuccess);
    for (;;) {
        ASSERT_EQ(NextEvent(api, event), kErrorSuccess);
        if (event.code == DebugEventCode::kExitProcess) {
            break;
        }
        ASSERT_EQ(api.ContinueDebugEvent(event.processId, event.threadId, kDbgContinue),
                  kErrorSuccess);
    }
    EXPECT_EQ(event.exitProcess.exitCode, kExceptionAccessViolation);
    ASSERT_EQ(api.ContinueDebugEvent(event.processId, event.threadId, kDbgContinue), kErrorSuccess);
    EXPECT_EQ(target.ExitCode(5000), kExceptionAccessViolation);
    EXPECT_EQ(api.CloseHandle(process), kErrorSuccess);
}

}  // namespace
}  // namespace vorelix::os::debug
