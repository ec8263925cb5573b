#include "os/debug/debug_api.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/os/debug/debug_target_support.h"

namespace vorelix::os::debug {
namespace {

using testing::Target;

class DebugApiTest : public testing::DebugTargetTest {};

TEST_F(DebugApiTest, AttachReportsLikeWindowsAndAnExitEndsIt) {
    Target target({"exit", "7"});
    ASSERT_GT(target.pid(), 0);
    const auto codes = Attach(target);
    SKIP_WHEN_PTRACE_REFUSED(attachResult_);
    ASSERT_EQ(attachResult_, 0u);
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes.front(), DebugEventCode::kCreateProcess);
    EXPECT_EQ(codes[1], DebugEventCode::kLoadDll);  // the C library at least
    EXPECT_EQ(codes.back(), DebugEventCode::kException);

    DebugEvent idle;
    EXPECT_EQ(api_.WaitForDebugEvent(idle, 50), kErrorSemTimeout);
    target.Go();
    const DebugEvent exit = RunToExit();
    EXPECT_EQ(exit.processId, target.id());
    EXPECT_EQ(exit.exitProcess.exitCode, 7u);
    const int status = target.Reap();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
}

TEST_F(DebugApiTest, AttachEventsNameTheProcessAndItsFirstChanceBreakpoint) {
    Target target({"exit", "0"});
    ASSERT_GT(target.pid(), 0);
    attachResult_ = api_.DebugActiveProcess(target.id());
    SKIP_WHEN_PTRACE_REFUSED(attachResult_);
    ASSERT_EQ(attachResult_, 0u);
    const DebugEvent create = Next();
    ASSERT_EQ(create.code, DebugEventCode::kCreateProcess);
    EXPECT_EQ(create.threadId, target.id());
    EXPECT_EQ(create.createProcess.imageName.filename(), "vorelix_debug_target");
    EXPECT_NE(create.createProcess.baseOfImage, 0u);
    // Only the event just handed out may be continued, with one of the two statuses.
    EXPECT_EQ(api_.ContinueDebugEvent(create.processId, create.threadId + 1, kDbgContinue), 87u);
    EXPECT_EQ(api_.ContinueDebugEvent(create.processId, create.threadId, 0x12345), 87u);
    Continue(create);
    EXPECT_EQ(api_.ContinueDebugEvent(create.processId, create.threadId, kDbgContinue), 87u);
    DebugEvent event = Next();
    while (event.code == DebugEventCode::kLoadDll) {
        EXPECT_NE(event.loadDll.baseOfDll, 0u);
        Continue(event);
        event = Next();
    }
    ASSERT_EQ(event.code, DebugEventCode::kException);
    EXPECT_EQ(event.exception.record.ExceptionCode, kExceptionBreakpoint);
    EXPECT_TRUE(event.exception.firstChance);
    Continue(event);
    EXPECT_EQ(api_.DebugActiveProcessStop(target.id()), 0u);
}

struct FaultCase {
    const char* mode;
    std::uint32_t code;
    int signal;
    bool onOtherThread;
};

TEST_F(DebugApiTest, AnUnhandledFaultIsASecondChancePassedBackItEndsTheProcess) {
    const FaultCase cases[] = {
        {"segv", kExceptionAccessViolation, SIGSEGV, false},
        {"segv-thread", kExceptionAccessViolation, SIGSEGV, true},
        {"int3", kExceptionBreakpoint, SIGTRAP, false},
        {"abort", kStatusStackBufferOverrun, SIGABRT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Target target({c.mode});
        ASSERT_GT(target.pid(), 0);
        Attach(target);
        SKIP_WHEN_PTRACE_REFUSED(attachResult_);
        ASSERT_EQ(attachResult_, 0u);
        target.Go();
        bool sawThread = false;
        DebugEvent event = Next();
        while (event.code != DebugEventCode::kException &&
               event.code != DebugEventCode::kExitProcess) {
            sawThread = sawThread || event.code == DebugEventCode::kCreateThread;
            Continue(event);
            event = Next();
        }
        ASSERT_EQ(event.code, DebugEventCode::kException);
        const ExceptionRecord& record = event.exception.record;
        EXPECT_EQ(record.ExceptionCode, c.code);
        EXPECT_FALSE(event.exception.firstChance);
        EXPECT_EQ(event.threadId != target.id(), c.onOtherThread);
        EXPECT_EQ(sawThread, c.onOtherThread);

        Handle thread;
        ASSERT_EQ(api_.OpenThread(kThreadGetContext | kThreadQueryInformation, false,
                                  event.threadId, thread),
                  0u);
        X64Context context{};
        context.ContextFlags = kContextAll;
        ASSERT_EQ(api_.GetThreadContext(thread, context), 0u);
        EXPECT_EQ(context.ContextFlags, kContextAll);
        EXPECT_NE(context.Rsp, 0u);
        if (c.signal == SIGSEGV) {
            EXPECT_EQ(context.Rip, record.ExceptionAddress);
            ASSERT_EQ(record.NumberParameters, 2u);
            EXPECT_EQ(record.ExceptionInformation[0], 1u);  // a write
            EXPECT_EQ(record.ExceptionInformation[1], 16u);
        } else if (c.signal == SIGTRAP) {
            EXPECT_EQ(context.Rip, record.ExceptionAddress + 1);  // after the int3
        }
        EXPECT_EQ(api_.CloseHandle(thread), 0u);
        EXPECT_EQ(api_.CloseHandle(thread), kErrorInvalidHandle);

        Continue(event, kDbgExceptionNotHandled);
        EXPECT_EQ(RunToExit().exitProcess.exitCode, c.code);
        const int status = target.Reap();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    }
}

TEST_F(DebugApiTest, AFirstChanceGoesToTheHandlerAndDbgContinueDropsTheSignal) {
    {
        Target target({"handled"});
        ASSERT_GT(target.pid(), 0);
        Attach(target);
        SKIP_WHEN_PTRACE_REFUSED(attachResult_);
        ASSERT_EQ(attachResult_, 0u);
        target.Go();
        const DebugEvent fault = Next();
        ASSERT_EQ(fault.code, DebugEventCode::kException);
        EXPECT_EQ(fault.exception.record.ExceptionCode, kExceptionAccessViolation);
        EXPECT_TRUE(fault.exception.firstChance);
        EXPECT_EQ(fault.exception.record.ExceptionInformation[0], 1u);
        Continue(fault, kDbgExceptionNotHandled);  // the handler makes the page writable
        EXPECT_EQ(RunToExit().exitProcess.exitCode, 5u);
        const int status = target.Reap();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << status;
    }
    {
        // The int3 is stepped over and its trap dropped: the program goes on to its end.
        Target target({"int3"});
        ASSERT_GT(target.pid(), 0);
        Attach(target);
        ASSERT_EQ(attachResult_, 0u);
        target.Go();
        const DebugEvent trap = Next();
        ASSERT_EQ(trap.code, DebugEventCode::kException);
        Continue(trap, kDbgContinue);
        EXPECT_EQ(RunToExit().exitProcess.exitCode, 66u);
        target.Reap();
    }
}

TEST_F(DebugApiTest, ADetachedHelperLeavesTheTargetRunning) {
    Target target({"exit", "3"});
    ASSERT_GT(target.pid(), 0);
    Attach(target);
    SKIP_WHEN_PTRACE_REFUSED(attachResult_);
    ASSERT_EQ(attachResult_, 0u);
    EXPECT_EQ(api_.DebugActiveProcessStop(target.id() + 1), 87u);
    EXPECT_EQ(api_.DebugActiveProcessStop(target.id()), 0u);
    target.Go();
    const int status = target.Reap();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
}

// A helper process attaches, holds an event out (every thread stopped) and is killed.
TEST_F(DebugApiTest, AKilledHelperKillsTheTargetOnlyWhileKillOnExitIsOn) {
    for (const bool killOnExit : {false, true}) {
        SCOPED_TRACE(killOnExit ? "kill on exit" : "no kill on exit");
        Target target({"exit", "4"});
        ASSERT_GT(target.pid(), 0);
        int attached[2];
        ASSERT_EQ(::pipe(attached), 0);
        const pid_t helper = ::fork();
        ASSERT_GE(helper, 0);
        if (helper == 0) {
            DebugApi api;
            char result = 'x';
            if (api.DebugActiveProcess(target.id()) == 0 &&
                api.DebugSetProcessKillOnExit(killOnExit) == 0) {
                DebugEvent event;
                result = api.WaitForDebugEvent(event, 5000) == 0 ? 'y' : 'x';
            }
            (void)::write(attached[1], &result, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(attached[1]);
        char result = 0;
        ASSERT_EQ(::read(attached[0], &result, 1), 1);
        ::close(attached[0]);
        ::kill(helper, SIGKILL);
        ::waitpid(helper, nullptr, 0);
        if (result != 'y') {
            GTEST_SKIP() << "the helper could not attach (ptrace refused)";
        }
        // A target that the helper's death killed reads nothing more: writing to its closed
        // input would raise SIGPIPE here.
        if (!killOnExit) {
            target.Go();
        }
        const int status = target.Reap();
        if (killOnExit) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 4) << status;
        }
    }
}

TEST_F(DebugApiTest, OpenProcessPinsALiveProcessAndReadsItsImage) {
    Handle process;
    ASSERT_EQ(api_.OpenProcess(0x450, false, GetCurrentProcessId(), process), 0u);
    std::filesystem::path image;
    EXPECT_EQ(api_.QueryFullProcessImageNameW(process, image), 0u);
    EXPECT_EQ(image, std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_EQ(api_.QueryFullProcessImageNameW(process, image, image.native().size()),
              kErrorInsufficientBuffer);
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(api_.CloseHandle(process), 0u);
    EXPECT_EQ(api_.QueryFullProcessImageNameW(process, image), kErrorInvalidHandle);

    // A process that has ended (and been reaped) is no process.
    Target gone({"exit", "0"});
    ASSERT_GT(gone.pid(), 0);
    ASSERT_EQ(api_.OpenProcess(0x450, false, gone.id(), process), 0u);
    gone.Go();
    gone.Reap();
    EXPECT_EQ(api_.QueryFullProcessImageNameW(process, image), kErrorInvalidParameter);
    EXPECT_EQ(api_.OpenProcess(0x450, false, gone.id(), process), kErrorInvalidParameter);
}

}  // namespace
}  // namespace vorelix::os::debug
