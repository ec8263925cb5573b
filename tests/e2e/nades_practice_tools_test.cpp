// The grenade practice tools on the product plug-in: once the Nades training on de_dust2 runs
// and Ann holds its loadout, ".back" puts her where and as she stood at her last throw, ".clear"
// with a smoke in flight runs the game's eight clear commands and her stopsound and leaves no
// smoke projectile, and ".r" asks the game to rethrow her last grenade.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

class NadesPracticeToolsTest : public TrainingLinkTest {
  protected:
    NadesPracticeToolsTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TrainingLinkTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(Run("desk nades-data de_dust2.json\n"));
        StartTraining("Nades");
        // The training player is usable and holds the Nades loadout.
        ASSERT_NO_FATAL_FAILURE(Run("frames 192\n"));
    }

    // The lines `script` printed, in their order.
    std::vector<std::string> Output(const std::string& script) {
        out_.str("");
        Run(script);
        std::vector<std::string> lines;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // The lines among `lines` that begin with `prefix`, the prefix taken off.
    static std::vector<std::string> After(const std::vector<std::string>& lines,
                                          std::string_view prefix) {
        std::vector<std::string> found;
        for (const std::string& line : lines) {
            if (line.starts_with(prefix)) {
                found.push_back(line.substr(prefix.size()));
            }
        }
        return found;
    }
    static std::vector<std::string> Chat(const std::vector<std::string>& lines) {
        return After(lines, "[sim] hud slot=0 dest=3: ");
    }
    static std::vector<std::string> ServerCommands(const std::vector<std::string>& lines) {
        return After(lines, "[sim] server command: ");
    }
    // The live smoke projectiles `entities` lists.
    std::size_t SmokeProjectiles() {
        return After(Output("entities smokegrenade_projectile\n"), "[sim] entity handle=").size();
    }
    static std::vector<std::string> ClientCommands(const std::vector<std::string>& lines) {
        return After(lines, "[sim] client command slot=0: ");
    }
};

TEST_F(NadesPracticeToolsTest, BackReturnsToTheLastThrowsPose) {
    Run("setpos 0 -200 200 0 5 45 0\nthrow 0 weapon_smokegrenade\nframes 2\n");
    Run("setpos 0 300 300 0\nframes 1\n");
    const std::vector<std::string> lines = Output("say 0 .back\nframes 1\n");
    EXPECT_EQ(ClientCommands(lines),
              (std::vector<std::string>{"setpos -200.000000 200.000000 0.000000",
                                        "setang 5.000000 45.000000 0.000000"}))
        << out_.str();
    EXPECT_EQ(Chat(lines),
              std::vector<std::string>{" [Nades] Returned to the previous throw position."});
}

TEST_F(NadesPracticeToolsTest, ClearRemovesTheSmokeInFlightAndRethrowAsksTheGame) {
    Run("setpos 0 -200 200 0 5 45 0\nthrow 0 weapon_smokegrenade\nframes 2\n");
    ASSERT_EQ(SmokeProjectiles(), 1U) << out_.str();

    const std::vector<std::string> cleared = Output("say 0 .clear\nframes 10\n");
    EXPECT_EQ(ServerCommands(cleared),
              (std::vector<std::string>{
                  "sv_kill_smokegrenade", "ent_fire smokegrenade_projectile kill",
                  "ent_fire env_particlesmokegrenade kill", "ent_fire molotov_projectile kill",
                  "ent_fire flashbang_projectile kill", "ent_fire hegrenade_projectile kill",
                  "ent_fire decoy_projectile kill", "ent_fire inferno kill"}))
        << out_.str();
    EXPECT_EQ(ClientCommands(cleared), std::vector<std::string>{"stopsound"});
    EXPECT_EQ(Chat(cleared), std::vector<std::string>{
                                 " [Nades] Requested clearing smoke/grenade effects on the map."});
    EXPECT_EQ(SmokeProjectiles(), 0U) << out_.str();

    const std::vector<std::string> rethrown = Output("say 0 .r\nframes 1\n");
    EXPECT_EQ(ServerCommands(rethrown), std::vector<std::string>{"sv_rethrow_last_grenade"});
    EXPECT_EQ(Chat(rethrown), std::vector<std::string>{" [Nades] Replayed the last projectile."});
}

}  // namespace
}  // namespace vorelix::sim::testing
