// vorelix_sim's world commands as a person types them: what a bot holds about its enemy, the
// boxes traces meet (the world's, or an entity's of a designer name), shots that fire the game's
// weapon_fire and bullet_impact events at the point given or where the view's line meets the
// first box (a living pawn's hull among them), the bots' join rule, and malformed lines as
// script errors.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/installed_plugin.h"
#include "e2e/script_output.h"
#include "sim/engine/sim_engine.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

// Drives the simulator through whole scripts and checks what they leave behind: the printed
// "[sim]" lines, the game events fired and the engine's bot-join settings. A test passes its
// script to Run, which fills the output string and returns whether the script ran without a script
// error. Fired then reads the engine's event record, and handles are looked up after the run
// because the script creates the entities. A command the game refuses still lets Run succeed with
// a printed reason, whereas a malformed line makes it return false.
class WorldCommandsTest : public InstalledPluginTest {
  protected:
    bool Run(std::string_view script, std::string& output) {
        return RunScriptText(*this, script, output);
    }

    // The fired events of `name` as "KEY=VALUE ..." texts, in order.
    std::vector<std::string> Fired(std::string_view name) {
        std::vector<std::string> texts;
        for (const sim::server::RecordedGameEvent& event : engine_.GameEvents().Fired()) {
            if (event.name != name) {
                continue;
            }
            std::string text;
            // Pairs keep the order in which the event holds them, so expected texts must list keys
            // in that order, as in "userid=0 x=84 y=0 z=0".
            for (const auto& [key, value] : event.values) {
                text += (text.empty() ? "" : " ") + key + "=" + value;
            }
            texts.push_back(text);
        }
        return texts;
    }
};

// Slot 0 stands at x=-200 looking along +x and slot 1 at x=100, so the first shot stops at 84, the
// hull's near face 16 units before its centre. The box then added at x=-100 is nearer and takes
// the second shot. Its corners are typed with y as 50 and -50, yet print sorted into mins and
// maxs.
TEST_F(WorldCommandsTest, ShotsStrikeThePointGivenOrTheFirstBoxOnTheViewLine) {
    std::string out;
    ASSERT_TRUE(
        Run("map de_dust2\nconnect Ann\nconnect Bob\nteam 0 ct\nteam 1 t\nspawn 0\n"
            "spawn 1\ngive 0 weapon_knife\nsetpos 0 -200 0 0 0 0 0\nsetpos 1 100 0 0\n"
            "shoot 0\nbox -100 50 0 -90 -50 100 func_buyzone\nshoot 0\n"
            "shoot 0 10 20 30.5\nbox 0 0 0 1 1 1 no_such_thing\nkill 0\nshoot 0\n"
            "bots delay 2 wrongteam\n",
            out))
        << out;
    const std::string target = std::to_string(engine_.Server().Players().Entities(1).pawn);
    const std::string zone = std::to_string(engine_.EntityLifecycle().Newest("func_buyzone"));
    for (const std::string& line : {
             "[sim] shoot slot=0 weapon=weapon_knife impact=84 0 0 hit=entity handle=" + target +
                 " designer=player\n",
             "[sim] box entity handle=" + zone +
                 " designer=func_buyzone mins=-100 -50 0 maxs=-90 50 100\n",
             "[sim] shoot slot=0 weapon=weapon_knife impact=-100 0 0 hit=entity handle=" + zone +
                 " designer=func_buyzone\n",
             std::string("[sim] shoot slot=0 weapon=weapon_knife impact=10 20 30.5\n"),
             std::string("[sim] box refused: the game knows no designer name no_such_thing\n"),
             std::string("[sim] shoot failed: the player in slot 0 is not alive.\n"),
             std::string("[sim] bots delay=2 team=other\n"),
         }) {
        // Only presence is checked, not order. The closing newline matters: it proves that the
        // shot at a given point prints no "hit=" part.
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
    }
    // Four shots are typed but three events are expected, since the one after the kill must fire
    // nothing.
    EXPECT_EQ(Fired("weapon_fire"), (std::vector<std::string>(3, "userid=0 weapon=weapon_knife")));
    EXPECT_EQ(Fired("bullet_impact"), (std::vector<std::string>{
                                          "userid=0 x=84 y=0 z=0",
                                          "userid=0 x=-100 y=0 z=0",
                                          "userid=0 x=10 y=20 z=30.5",
                                      }));
    EXPECT_EQ(engine_.Game().GetBotJoin().delayFrames, 2u);
    EXPECT_TRUE(engine_.Game().GetBotJoin().otherTeam);
}

// Slot 0 joined without "bot", so its well-formed botstate line is refused while the script as a
// whole still succeeds.
TEST_F(WorldCommandsTest, ABotsStateNamesItsEnemyAndWhetherItSeesHim) {
    std::string out;
    ASSERT_TRUE(
        Run("map de_dust2\nconnect Ann\nconnect Bot bot\nteam 0 ct\nteam 1 t\n"
            "spawn 0\nspawn 1\nbotstate 1 enemy 0 visible 1\n"
            "botstate 1 enemy none visible 0\nbotstate 0 enemy 1 visible 1\n",
            out))
        << out;
    const std::string ann = std::to_string(engine_.Server().Players().Entities(0).pawn);
    for (const std::string& line : {
             "[sim] botstate slot=1 enemy=" + ann + " visible=1\n",
             std::string("[sim] botstate slot=1 enemy=none visible=0\n"),
             std::string("[sim] botstate refused: The player in slot 0 has no bot object.\n"),
         }) {
        EXPECT_NE(out.find(line), std::string::npos) << line << " in\n" << out;
    }
}

TEST_F(WorldCommandsTest, MalformedLinesAreScriptErrors) {
    // Each entry breaks one thing, such as a negative delay, a "nan" coordinate, two coordinates
    // where a point needs three, or an enemy slot nobody occupies.
    for (const char* line : {"bots later 2", "bots delay -1", "bots delay 2 sameteam",
                             "box 0 0 0 1 1 x", "box 0 0 0 1 1 nan", "shoot 0 1 2",
                             "botstate 0 enemy 0 visible 2", "botstate 0 foe 0 visible 1",
                             "botstate 0 enemy 63 visible 1", "botstate 0 enemy 0 seen 1"}) {
        SCOPED_TRACE(line);
        std::string out;
        // The setup lines are valid commands, so the failure expected here has to come from the
        // last line.
        EXPECT_FALSE(
            Run(std::string("map de_dust2\nconnect Ann\nteam 0 ct\nspawn 0\n") + line + "\n", out))
            << out;
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
