#pragma once
// The debugging tests' target program (vorelix_debug_target), started as a child, and a fixture
// that attaches to it with a DebugApi.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "os/debug/debug_api.h"

namespace vorelix::os::debug::testing {

// The target program, started as our child: it waits for Go() after printing "ready".
class Target {
  public:
    explicit Target(std::vector<std::string> args) {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        args.insert(args.begin(), VORELIX_DEBUG_TARGET);
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        // Sanitizer builds: the target's faults must reach the debugger, not the sanitizer.
        std::vector<std::string> env = {"ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0",
                                        "UBSAN_OPTIONS=handle_segv=0:handle_abort=0"};
        std::vector<char*> envp;
        for (auto& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        ::posix_spawn(&pid_, VORELIX_DEBUG_TARGET, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        char ready[6] = {};
        if (::read(output[0], ready, sizeof(ready)) != 6) {
            pid_ = 0;
        }
        ::close(output[0]);
    }
    ~Target() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(input_);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    pid_t pid() const { return pid_; }
    std::uint32_t id() const { return static_cast<std::uint32_t>(pid_); }
    void Go() { ASSERT_EQ(::write(input_, "g", 1), 1); }
    int Reap() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

  private:
    pid_t pid_ = 0;
    int input_ = -1;
    bool reaped_ = false;
};

// Why ptrace cannot be used here, or empty.
std::string PtraceRefusal() {
    std::ifstream scope("/proc/sys/kernel/yama/ptrace_scope");
    int value = 0;
    if (scope >> value && value >= 2) {
        return "ptrace is limited to administrators (yama ptrace_scope " + std::to_string(value) +
               ")";
    }
    return {};
}

#define SKIP_WHEN_PTRACE_REFUSED(result)                                            \
    do {                                                                            \
        if ((result) == kErrorAccessDenied) {                                       \
            GTEST_SKIP() << "ptrace refused (EPERM): no debugging in this sandbox"; \
        }                                                                           \
    } while (false)

class DebugTargetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const auto refusal = PtraceRefusal(); !refusal.empty()) {
            GTEST_SKIP() << refusal;
        }
    }

    // Waits up to ten seconds, retrying time-outs.
    DebugEvent Next() {
        DebugEvent event;
        for (int tries = 0; tries < 100; ++tries) {
            const WinError error = api_.WaitForDebugEvent(event, 100);
            if (error == 0) {
                if (event.code == DebugEventCode::kCreateProcess) {
                    api_.CloseHandle(event.createProcess.file);
                } else if (event.code == DebugEventCode::kLoadDll) {
                    api_.CloseHandle(event.loadDll.file);
                }
                return event;
            }
            EXPECT_EQ(error, kErrorSemTimeout);
        }
        ADD_FAILURE() << "no debug event";
        return event;
    }

    void Continue(const DebugEvent& event, std::uint32_t status = kDbgContinue) {
        ASSERT_EQ(api_.ContinueDebugEvent(event.processId, event.threadId, status), 0u);
    }

    // Attaches with kill-on-exit off and continues every attach event; the codes in order.
    std::vector<DebugEventCode> Attach(const Target& target) {
        std::vector<DebugEventCode> codes;
        attachResult_ = api_.DebugActiveProcess(target.id());
        if (attachResult_ != 0) {
            return codes;
        }
        EXPECT_EQ(api_.DebugSetProcessKillOnExit(false), 0u);
        for (;;) {
            const DebugEvent event = Next();
            codes.push_back(event.code);
            Continue(event);
            if (event.code == DebugEventCode::kException || codes.size() > 1000) {
                return codes;
            }
        }
    }

    // Events up to and including the process exit, continuing each with DBG_CONTINUE.
    DebugEvent RunToExit() {
        for (int events = 0; events < 100; ++events) {
            const DebugEvent event = Next();
            Continue(event);
            if (event.code == DebugEventCode::kExitProcess) {
                return event;
            }
        }
        ADD_FAILURE() << "no process exit";
        return {};
    }

    DebugApi api_;
    WinError attachResult_ = 0;
};

}  // namespace vorelix::os::debug::testing
