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
#include "preaim_text.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

using SprayTextLines = std::vector<std::string>;
using SprayWords = std::map<std::string, std::string>;

constexpr std::string_view kSprayServerCommand = "[sim] server command: ";
constexpr std::string_view kSprayModulePrefix = "[sim] module SprayControl ";
constexpr std::string_view kSprayStartedPrefix = "[VORELIX] SprayControl started ";
constexpr char kSprayNormalTree[] =
    "mp_bot_ai_bt \"scripts/ai/_v/20/spray_control/trees/spray_control_hold_attack_normal.kv3\"";
constexpr char kSprayExpertTree[] =
    "mp_bot_ai_bt \"scripts/ai/_v/20/spray_control/trees/spray_control_hold_attack_expert.kv3\"";
constexpr char kSprayPreparing[] = R"("progress":0,"message":"[Spray] Getting training ready")";

class SpraySessionTest : public TrainingLinkTest {
  protected:
    SpraySessionTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TrainingLinkTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(
            Run("map de_dust2\nframes 8\nconnect Ann\nteam 0 ct\nspawn 0\nframes 2\n"));
    }

    // A start of Spray on de_dust2 with `members` as the desk writes them, until the desk heard
    // both of its "training-started" (the module's state, then the coordinator's echo of the
    // request); what the commands printed. The plug-in's console lines from here on start at
    // `consoleFrom_`.
    std::string StartSpray(const std::string& members) {
        const std::size_t count = Received("training-started").size() + 2;
        consoleFrom_ = Lines().size();
        out_.str("");
        Run("desk start-training SprayControl de_dust2" +
            (members.empty() ? std::string() : " " + members) + "\nawait training-started " +
            std::to_string(count) + "\n");
        return out_.str();
    }
    // The desk's stop, until it heard "training-completed"; what the commands printed.
    std::string StopSpray() {
        out_.str("");
        Run("desk stop-training\nawait training-completed " +
            std::to_string(Received("training-completed").size() + 1) + "\nframes 2\n");
        return out_.str();
    }
    // The plug-in's start lines printed since the last StartSpray, without their prefix.
    SprayTextLines StartedLines() const {
        SprayTextLines lines = LinesStartingWith(kSprayStartedPrefix, consoleFrom_);
        for (std::string& line : lines) {
            line.erase(0, kSprayStartedPrefix.size());
        }
        return lines;
    }
    std::string LastError() {
        const std::vector<std::string> errors = Received("training-error");
        return errors.empty() ? std::string() : errors.back();
    }
    std::size_t PreparingCount() {
        const std::vector<std::string> progress = Received("training-progress");
        return static_cast<std::size_t>(
            std::count_if(progress.begin(), progress.end(), [](const std::string& payload) {
                return payload.find(kSprayPreparing) != std::string::npos;
            }));
    }
    // The module's state of the last start: the first of its two "training-started".
    std::string StartedState() {
        const std::vector<std::string> started = Received("training-started");
        return started.size() < 2 ? std::string() : started[started.size() - 2];
    }

    // `module SprayControl`'s words; fails the test when the line is not the module's.
    SprayWords ModuleWords() {
        const std::string printed = Printed("module SprayControl");
        const SprayTextLines lines = PreAimLinesAfter(printed, kSprayModulePrefix);
        EXPECT_EQ(lines.size(), 1u) << printed;
        return lines.empty() ? SprayWords{} : PreAimStatusWords(lines.front());
    }

    // A start of mode normal naming tunnel_exit in capitals shows everything a start owes: its
    // console line, the progress line, the state the desk hears, the settings and the tree of
    // the Bot AI level `level` (the start names none: the module keeps its level), the module's
    // line.
    void ExpectNormalStart(std::string_view level, const char* tree) {
        const std::size_t preparing = PreparingCount();
        std::string printed;
        ASSERT_NO_FATAL_FAILURE(
            printed = StartSpray(R"("sprayMode":"normal","scenarioId":"TUNNEL_EXIT")"))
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

    std::size_t consoleFrom_ = 0;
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
                                StartSpray(R"("sprayMode":"normal","scenarioId":"tunnel_exit",)"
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
    ASSERT_NO_FATAL_FAILURE(StartSpray(R"("sprayMode":"normal","scenarioId":"2")")) << LastError();
    words = ModuleWords();
    EXPECT_EQ(words["scenario"], "tunnel_exit");
    EXPECT_EQ(words["scenarioNumber"], "2");

    // The stop clears the tree; the module shows no session.
    const std::string stopped = StopSpray();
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
