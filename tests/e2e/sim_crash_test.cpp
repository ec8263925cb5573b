// vorelix_sim's faults on purpose and its exit code, the program run as a child with the plug-in
// loaded: each crash kind ends the server with its own signal, the handled one goes on, and
// `quit CODE` is the exit status after the usual end of the run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/sim_process.h"

namespace vorelix::sim::testing {
namespace {

// The sanitizers' handlers step aside, so that the faults end the server as they would the game.
const std::vector<std::string> kOwnFaultHandling = {
    "ASAN_OPTIONS=handle_segv=0:handle_abort=0:handle_sigtrap=0:detect_leaks=0"};

TEST(VorelixSimCrash, EachKindEndsTheServerWithItsSignal) {
    const PrivateTemporary temporary;
    const struct {
        std::string line;
        std::string kind;
        int signal;
    } rows[] = {
        {"crash", "segv", SIGSEGV},          {"crash segv", "segv", SIGSEGV},
        {"crash trap", "trap", SIGTRAP},     {"crash abort", "abort", SIGABRT},
        {"crash thread", "thread", SIGSEGV},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        SimProcess sim({}, temporary.Path(), kOwnFaultHandling);
        ASSERT_TRUE(sim.Started());
        sim.Write("load\n" + row.line + "\nstatus\n");
        const int status = sim.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << status << "\n"
                                                                           << sim.Output();
        EXPECT_NE(sim.Output().find("[sim] crashing: " + row.kind + "\n"), std::string::npos)
            << sim.Output();
        // Nothing runs after the fault.
        EXPECT_EQ(sim.Output().find("[sim] > status"), std::string::npos) << sim.Output();
    }
}

// The exit status: quit's CODE after the usual end (the plug-in unloaded), whatever came before;
// a bad kind or code is a script error like any other.
TEST(VorelixSimCrash, HandledFaultGoesOnAndQuitCodeIsTheExitStatus) {
    const PrivateTemporary temporary;
    const struct {
        std::string script;
        int exitCode;
        std::string printed;
    } rows[] = {
        {"load\ncrash handled\nquit 3\n", 3, "[sim] crash handled: going on\n"},
        {"load\nquit 7\nstatus\n", 7, "[sim] end of script: unloading the plug-in\n"},
        {"quit 255\n", 255, "[sim] > quit 255\n"},
        {"quit 0\n", 0, "[sim] > quit 0\n"},
        {"quit\n", 0, "[sim] > quit\n"},
        {"crash bogus\nquit 5\n", 5,
         "[sim] error: line 1: crash takes segv, trap, abort, thread or handled, not \"bogus\".\n"},
        {"quit 256\n", 1,
         "[sim] error: line 1: quit takes an exit code from 0 to 255, not \"256\".\n"},
        {"quit -1\n", 1,
         "[sim] error: line 1: quit takes an exit code from 0 to 255, not \"-1\".\n"},
        {"quit 2 3\n", 1, "[sim] error: line 1: usage: quit [CODE].\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.script);
        SimProcess sim({}, temporary.Path(), kOwnFaultHandling);
        ASSERT_TRUE(sim.Started());
        sim.Write(row.script);
        const int status = sim.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.exitCode) << status << "\n"
                                                                              << sim.Output();
        EXPECT_NE(sim.Output().find(row.printed), std::string::npos) << sim.Output();
        EXPECT_EQ(sim.Output().find("[sim] > status"), std::string::npos) << sim.Output();
    }
}

// What a tracer of the whole server saw: the first fault stop's thread and signal, and how the
// server ended.
struct TracedRun {
    pid_t faultThread = -1;
    siginfo_t fault{};
    int status = -1;
};

// Seizes every thread of `pid`, and through clone events the threads it starts later; false,
// with the reason in `refusal`, when the system refuses the tracer.
bool SeizeEveryThread(pid_t pid, std::string& refusal) {
    if (::ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACECLONE) != 0) {
        refusal = std::strerror(errno);
        return false;
    }
    // Threads started before the seize; listed twice, in case one started another meanwhile.
    for (int pass = 0; pass < 2; ++pass) {
        std::error_code ec;
        for (const auto& task :
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            const pid_t tid = std::stoi(task.path().filename().string());
            ::ptrace(PTRACE_SEIZE, tid, nullptr, PTRACE_O_TRACECLONE);
        }
    }
    return true;
}

// Passes every signal on as it came and records the first SIGSEGV, SIGTRAP or SIGABRT; returns
// once the seized server has ended (and has been reaped).
TracedRun TraceToTheEnd(pid_t pid) {
    TracedRun run;
    for (;;) {
        int status = 0;
        const pid_t tid = ::waitpid(-1, &status, __WALL);
        if (tid < 0) {
            if (errno == EINTR) {
                continue;
            }
            return run;
        }
        if (tid == pid && (WIFEXITED(status) || WIFSIGNALED(status))) {
            run.status = status;
            return run;
        }
        if (!WIFSTOPPED(status)) {
            continue;
        }
        int deliver = 0;
        if ((status >> 16) == 0) {  // a signal on its way to the thread
            deliver = WSTOPSIG(status);
            if (run.faultThread < 0 &&
                (deliver == SIGSEGV || deliver == SIGTRAP || deliver == SIGABRT)) {
                run.faultThread = tid;
                ::ptrace(PTRACE_GETSIGINFO, tid, nullptr, &run.fault);
            }
        }
        ::ptrace(PTRACE_CONT, tid, nullptr, deliver);
    }
}

// Under a debugger each fault is the processor's or the C library's own, on the thread the kind
// names: what vorelix_crash_helper sees of a crashing game server. The handled fault reaches the
// debugger too, and the server goes on past it.
TEST(VorelixSimCrash, UnderATracerEachFaultIsTheServersOwnOnItsThread) {
    const PrivateTemporary temporary;
    const struct {
        std::string line;
        int signal;
        int code;  // si_code
        bool mainThread;
        int exitCode;  // -1: killed by `signal`
    } rows[] = {
        {"crash segv", SIGSEGV, SEGV_MAPERR, true, -1},
        {"crash thread", SIGSEGV, SEGV_MAPERR, false, -1},
        {"crash trap", SIGTRAP, SI_KERNEL, true, -1},
        {"crash abort", SIGABRT, SI_TKILL, true, -1},
        {"crash handled", SIGSEGV, SEGV_MAPERR, true, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        SimProcess sim({}, temporary.Path(), kOwnFaultHandling);
        ASSERT_TRUE(sim.Started());
        const pid_t pid = sim.Pid();
        std::string refusal;
        if (!SeizeEveryThread(pid, refusal)) {
            GTEST_SKIP() << "the system refuses to trace vorelix_sim: " << refusal;
        }
        sim.Write("load\n" + row.line + "\nquit 4\n");
        sim.CloseInput();
        const TracedRun run = TraceToTheEnd(pid);
        sim.Wait();  // the output; the tracer has reaped the server
        ASSERT_GT(run.faultThread, 0) << sim.Output();
        EXPECT_EQ(run.fault.si_signo, row.signal);
        EXPECT_EQ(run.fault.si_code, row.code);
        EXPECT_EQ(run.faultThread == pid, row.mainThread);
        if (row.signal == SIGSEGV) {
            EXPECT_NE(run.fault.si_addr, nullptr);
        }
        if (row.exitCode < 0) {
            EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == row.signal)
                << run.status << "\n"
                << sim.Output();
        } else {
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == row.exitCode)
                << run.status << "\n"
                << sim.Output();
        }
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
