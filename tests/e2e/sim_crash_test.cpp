// vorelix_sim's faults on purpose and its exit code, the program run as a child with the plug-in
// loaded: each crash kind ends the server with its own signal, the handled one goes on, and
// `quit CODE` is the exit status after the usual end of the run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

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

}  // namespace
}  // namespace vorelix::sim::testing
