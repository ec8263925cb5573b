// The user-command probe on the real plug-in when the game simulates commands on another thread
// than the one that loaded it: the probe still passes, and its line says so.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/installed_plugin.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

// Nothing listens on port 1.
constexpr std::uint16_t kNoDeskPort = 1;
constexpr char kPassedPrefix[] = "[VORELIX] movement/UserCmd structural probe passed: ";

class UserCommandThreadsTest : public InstalledPluginTest {};

TEST_F(UserCommandThreadsTest, CommandsOnTheFrameThreadPassAsMixedOrWorker) {
    const ReportOffThreadCalls report;
    WriteConfig(BridgeConfig(kNoDeskPort));
    LoadOrFail();
    ASSERT_TRUE(host_->AllPluginsLoaded());
    {
        // The spawn, and so the install, on the Load thread.
        std::ostringstream out;
        ScriptRunner runner({*host_, engine_, nullptr}, out,
                            ScriptRunner::Pacing::kAsFastAsPossible);
        std::istringstream in("map de_dust2\nconnect Ann\nteam 0 ct\nspawn 0\n");
        ASSERT_TRUE(runner.Run(in)) << out.str();
        ASSERT_TRUE(HasLine("[VORELIX] movement RunCommand hooks installed.")) << out.str();

        Loop().SetFrameThread(true);
        const std::thread::id frameThread = Loop().FrameThreadId();
        std::string error;
        Loop().Run(4);
        ASSERT_TRUE(engine_.Server().SetHeldButtons(0, 0x20, error)) << error;
        Loop().Run(4);
        ASSERT_TRUE(engine_.Server().SetHeldButtons(0, 0, error)) << error;
        Loop().Run(4);
        Loop().SetFrameThread(false);
        EXPECT_EQ(engine_.Server().UserCommands().Received(0).thread, frameThread);
    }
    const std::vector<std::string> passed = LinesStartingWith(kPassedPrefix);
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_TRUE(passed[0].ends_with(" thread=mixed-or-worker.")) << passed[0];
}

}  // namespace
}  // namespace vorelix::sim::testing
