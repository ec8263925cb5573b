// A Spray session from the desk on the product plug-in, on de_dust2: a start in mode normal
// naming a scenario id in capitals (its console line, the progress line, the state the desk
// hears, the server's settings, the tree of the normal Bot AI, the module's line), a reconfigure
// to the expert level, a start by number, a stop and a second start; then the by-hand session
// of sim/scripts/spray_session.vsim.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "installed_plugin.h"
#include "module_session_test.h"
#include "preaim_text.h"

namespace vorelix::sim::testing {
namespace {

using SprayTextLines = SessionTextLines;
using SprayWords = SessionWords;

constexpr std::string_view kSprayServerCommand = kSessionServerCommand;
constexpr std::string_view kSprayModulePrefix = "[sim] module SprayControl ";
constexpr char kSprayNormalTree[] =
    "mp_bot_ai_bt \"scripts/ai/_v/20/spray_control/trees/spray_control_hold_attack_normal.kv3\"";
constexpr char kSprayExpertTree[] =
    "mp_bot_ai_bt \"scripts/ai/_v/20/spray_control/trees/spray_control_hold_attack_expert.kv3\"";
constexpr char kSprayPreparing[] = R"("progress":0,"message":"[Spray] Getting training ready")";

class SpraySessionTest : public ModuleSessionTest {
  protected:
    SpraySessionTest() : ModuleSessionTest({"SprayControl", "de_dust2", kSprayPreparing}) {}

    // The module's state of the last start: the first of its two "training-started".
    std::string StartedState() {
        const std::vector<std::string> started = Received("training-started");
        return started.size() < 2 ? std::string() : started[started.size() - 2];
    }

    // A start of mode normal naming tunnel_exit in capitals shows everything a start owes: its
    // console line, the progress line, the state the desk hears, the settings and the tree of
    // the Bot AI level `level` (the start names none: the module keeps its level), the module's
    // line.
    void ExpectNormalStart(std::string_view level, const char* tree) {
        const std::size_t preparing = PreparingCount();
        std::string printed;
        ASSERT_NO_FATAL_FAILURE(
            printed = StartModule(R"("sprayMode":"normal","scenarioId":"TUNNEL_EXIT")"))
            << LastError();
        SprayWords words = ModuleWords();
        const SprayTextLines started = StartedLines();
        ASSERT_EQ(started.size(), 1u) << printed;
        EXPECT_TRUE(
            started[0].starts_with("active=yes map=de_dust2 sessionGeneration=" + words["session"] +
                                   " switchedModule=yes reconfigure=no "
                                   "scenario=tunnel_exit botAi=" +
                                   std::string(level) + " loadout="))
            << started[0];
        EXPECT_TRUE(started[0].ends_with(" mode=normal dataset=normal")) << started[0];
        EXPECT_EQ(PreparingCount(), preparing + 1);
        const std::string state = StartedState();
        EXPECT_NE(state.find(R"("flowState":"Preparing")"), std::string::npos) << state;
        EXPECT_NE(state.find(R"("scenarioNumber":2)"), std::string::npos) << state;
        EXPECT_NE(state.find(R"("scenarioCount":3)"), std::string::npos) << state;
        EXPECT_NE(state.find(R"("sprayMode":"normal")"), std::string::npos) << state;
        const SprayTextLines commands = PreAimLinesAfter(printed, kSprayServerCommand);
        EXPECT_TRUE(TreeBetweenCacheClears(commands, tree)) << printed;
        EXPECT_TRUE(Printed("cvar bot_dont_shoot").starts_with("[sim] cvar bot_dont_shoot=true "));
        EXPECT_TRUE(Printed("cvar mp_respawn_on_death_ct")
                        .starts_with("[sim] cvar mp_respawn_on_death_ct=false "));
        EXPECT_EQ(words["active"], "yes");
        EXPECT_EQ(words["map"], "de_dust2");
        EXPECT_EQ(words["mode"], "normal");
        EXPECT_EQ(words["flow"], "Preparing");
        EXPECT_EQ(words["scenario"], "tunnel_exit");
        EXPECT_EQ(words["scenarioNumber"], "2");
        EXPECT_EQ(words["scenarioCount"], "3");
        EXPECT_EQ(words["botAi"], level);
        EXPECT_EQ(words["desired"], "3");
        EXPECT_EQ(words["lastStartError"], "none");
    }
};

TEST_F(SpraySessionTest, AStartPreparesTheServerAndAStopLeavesTheModuleIdle) {
    SprayWords idle = ModuleWords();
    EXPECT_EQ(idle["active"], "no");
    EXPECT_EQ(idle["flow"], "Idle");
    EXPECT_EQ(idle["mode"], "transfer");

    ASSERT_NO_FATAL_FAILURE(ExpectNormalStart("1", kSprayNormalTree));

    // A start while Spray runs is a reconfigure: the expert tree, the same scenario asked for.
    std::string printed;
    ASSERT_NO_FATAL_FAILURE(printed =
                                StartModule(R"("sprayMode":"normal","scenarioId":"tunnel_exit",)"
                                            R"("botAiDifficulty":3)"))
        << LastError();
    EXPECT_TRUE(
        TreeBetweenCacheClears(PreAimLinesAfter(printed, kSprayServerCommand), kSprayExpertTree))
        << printed;
    const SprayTextLines started = StartedLines();
    ASSERT_EQ(started.size(), 1u) << printed;
    EXPECT_NE(started[0].find(" switchedModule=no reconfigure=yes scenario=tunnel_exit botAi=3 "),
              std::string::npos)
        << started[0];
    SprayWords words = ModuleWords();
    EXPECT_EQ(words["active"], "yes");
    EXPECT_EQ(words["botAi"], "3");

    // A start by number takes that place of the file: de_dust2's second normal scenario.
    ASSERT_NO_FATAL_FAILURE(StartModule(R"("sprayMode":"normal","scenarioId":"2")")) << LastError();
    words = ModuleWords();
    EXPECT_EQ(words["scenario"], "tunnel_exit");
    EXPECT_EQ(words["scenarioNumber"], "2");

    // The stop clears the tree; the module shows no session.
    const std::string stopped = StopModule();
    EXPECT_TRUE(ContainsLine(PreAimLinesAfter(stopped, kSprayServerCommand), "mp_bot_ai_bt \"\""))
        << stopped;
    words = ModuleWords();
    EXPECT_EQ(words["active"], "no");
    EXPECT_EQ(words["flow"], "Idle");
    EXPECT_EQ(words["scenario"], "none");
    EXPECT_EQ(words["mode"], "transfer");

    // A second start after the stop starts again the same way, at the level the module kept.
    ASSERT_NO_FATAL_FAILURE(ExpectNormalStart("3", kSprayExpertTree));
}

// The session README.md and scripts/demo show, as fast as it goes.
TEST(SpraySessionScriptTest, TheByHandSessionStartsAndStops) {
    InstalledPlugin plugin;
    const std::string text = RunScriptFile(plugin, VORELIX_SPRAY_SESSION_SCRIPT);
    const SprayTextLines modules = PreAimLinesAfter(text, kSprayModulePrefix);
    ASSERT_EQ(modules.size(), 2u) << text;
    SprayWords running = PreAimStatusWords(modules[0]);
    EXPECT_EQ(running["active"], "yes");
    EXPECT_EQ(running["map"], "de_dust2");
    EXPECT_EQ(running["mode"], "normal");
    EXPECT_EQ(running["flow"], "Preparing");
    EXPECT_EQ(running["scenarioCount"], "3");
    EXPECT_EQ(PreAimStatusWords(modules[1])["active"], "no");
    EXPECT_NE(text.find("[Spray] Getting training ready"), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
