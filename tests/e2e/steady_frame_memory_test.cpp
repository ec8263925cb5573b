// A busy server's steady frames ask the operating system nothing about memory: with humans,
// bots, open centre menus and a training session, after warm-up, the
// frames make no region query and no guarded read that the kernel answers (counted through the
// process's memory probe). A plain count, no timing.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/installed_plugin.h"
#include "e2e/training_link.h"
#include "sim/program/script_runner.h"
#include "unit/counting_memory_probe.h"

namespace vorelix::sim::testing {
namespace {

constexpr int kBusyHumans = 8;
constexpr int kBusyBots = 2;
// Frames in five seconds of game time: one Steam user-data pass each.
constexpr int kFramesPerUserDataPass = 5 * 64;

class SteadyFrameMemoryTest : public InstalledPluginTest {
  protected:
    SteadyFrameMemoryTest() : InstalledPluginTest(TestModulesPlugin()) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InstalledPluginTest::SetUp());
        runner_ = std::make_unique<ScriptRunner>(ScriptRunner::World{Host(), Engine(), &Install()},
                                                 out_, ScriptRunner::Pacing::kAsFastAsPossible);
    }

    void Run(const std::vector<std::string>& lines) {
        std::size_t number = 0;
        for (const std::string& line : lines) {
            ASSERT_TRUE(runner_->RunLine(line, ++number)) << line << ": " << out_.str();
        }
    }

    std::ostringstream out_;
    std::unique_ptr<ScriptRunner> runner_;  // destroyed first: it unloads the plug-in
};

TEST_F(SteadyFrameMemoryTest, ABusyServersSteadyFramesAskTheSystemNothing) {
    std::vector<std::string> lines = {"desk", "load", "allplugins", "map de_dust2", "frames 16"};
    for (int slot = 0; slot < kBusyHumans + kBusyBots; ++slot) {
        const std::string number = std::to_string(slot);
        lines.push_back("connect P" + number + (slot < kBusyHumans ? "" : " bot"));
        lines.push_back("team " + number + (slot % 2 == 0 ? " ct" : " t"));
        lines.push_back("spawn " + number);
    }
    lines.emplace_back("await plugin-connected");
    for (int slot = 1; slot < kBusyHumans; ++slot) {
        lines.push_back("say " + std::to_string(slot) + " .menu");
    }
    for (const char* line :
         {"frames 2", "desk start-training PreAim de_dust2", "await training-started"}) {
        lines.emplace_back(line);
    }
    // Warm-up: past the first Steam user-data pass and the session's first timed work.
    lines.push_back("frames " + std::to_string(kFramesPerUserDataPass + 64));
    ASSERT_NO_FATAL_FAILURE(Run(lines));
    const std::size_t steamCalls = Engine().SteamGameServer().UserDataCalls().size();
    ASSERT_GT(steamCalls, 0u);

    vorelix::testing::CountingMemoryProbe probe;
    // Two more user-data passes and every timer of a running session in between.
    ASSERT_NO_FATAL_FAILURE(Run({"frames " + std::to_string(2 * kFramesPerUserDataPass)}));
    EXPECT_EQ(probe.Queries(), 0u);
    EXPECT_EQ(probe.KernelReads(), 0u);
    // The passes did run: eight humans reported twice more.
    EXPECT_EQ(Engine().SteamGameServer().UserDataCalls().size(), steamCalls + 2 * kBusyHumans);
}

}  // namespace
}  // namespace vorelix::sim::testing
