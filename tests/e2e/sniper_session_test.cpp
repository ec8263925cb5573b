// A Sniper session from the desk on the product plug-in, on de_inferno: a start without a scene
// (its console line, the progress line, the server's settings, the old bots kicked, the tree of
// the normal Bot AI, the module's line in round preparing with a scenario and a path), a
// reconfigure that changes the difficulty and one that keeps it, a start naming a scenario in
// another letter case, a stop, a second start after the stop, and the by-hand session of
// sim/scripts/sniper_session.vsim.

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

using SniperTextLines = SessionTextLines;
using SniperWords = SessionWords;

constexpr std::string_view kSniperServerCommand = kSessionServerCommand;
constexpr std::string_view kSniperModulePrefix = "[sim] module SniperTraining ";
constexpr char kSniperNormalTree[] =
    "mp_bot_ai_bt \"scripts/ai/_v/20/sniper_training/trees/sniper_training_normal.kv3\"";
constexpr char kSniperHardTree[] =
    "mp_bot_ai_bt \"scripts/ai/_v/20/sniper_training/trees/sniper_training_hard.kv3\"";
constexpr char kSniperPreparing[] = R"("progress":0,"message":"[Sniper] Training preparing.")";
// de_inferno's scenarios in the pack, in the file's order.
constexpr std::string_view kSniperInfernoScenarios[] = {"banana_cross", "apps_duel"};

// The scenario number de_inferno's file gives `id` (1-based), or 0 for none.
std::string SniperInfernoNumber(std::string_view id) {
    for (std::size_t i = 0; i < std::size(kSniperInfernoScenarios); ++i) {
        if (kSniperInfernoScenarios[i] == id) {
            return std::to_string(i + 1);
        }
    }
    return "0";
}

class SniperSessionTest : public ModuleSessionTest {
  protected:
    SniperSessionTest() : ModuleSessionTest({"SniperTraining", "de_inferno", kSniperPreparing}) {}

    // A fresh start without a scene shows everything a start owes: its console line, the
    // progress line, the commands and settings, the module's line. The module's words.
    SniperWords ExpectFreshStart() {
        const std::size_t preparing = PreparingCount();
        std::string printed;
        EXPECT_NO_FATAL_FAILURE(printed = StartModule("")) << LastError();
        const SniperWords words = ModuleWords();
        const std::string session = words.count("session") != 0 ? words.at("session") : "";
        EXPECT_EQ(StartedLines(),
                  SniperTextLines{"active=yes map=de_inferno sessionGeneration=" + session +
                                  " switchedModule=yes reconfigure=no pendingCountdown=yes"});
        EXPECT_EQ(PreparingCount(), preparing + 1);
        const SniperTextLines commands = PreAimLinesAfter(printed, kSniperServerCommand);
        EXPECT_TRUE(ContainsLine(commands, "bot_kick all")) << printed;
        EXPECT_TRUE(ContainsLine(commands, "mp_warmup_end")) << printed;
        EXPECT_TRUE(TreeBetweenCacheClears(commands, kSniperNormalTree)) << printed;
        EXPECT_TRUE(Printed("cvar bot_dont_shoot").starts_with("[sim] cvar bot_dont_shoot=true "));
        EXPECT_TRUE(Printed("cvar sv_infinite_ammo").starts_with("[sim] cvar sv_infinite_ammo=1 "));
        ExpectPreparing(words, "1");
        return words;
    }

    // The module's line of a running session in round preparing on one of de_inferno's
    // scenarios with a path, at `difficulty`.
    static void ExpectPreparing(SniperWords words, std::string_view difficulty) {
        EXPECT_EQ(words["active"], "yes");
        EXPECT_NE(words["session"], "0");
        EXPECT_EQ(words["map"], "de_inferno");
        EXPECT_EQ(words["round"], "preparing");
        EXPECT_EQ(words["scenarioNumber"], SniperInfernoNumber(words["scenario"]))
            << words["scenario"];
        EXPECT_EQ(words["scenarioCount"], std::to_string(std::size(kSniperInfernoScenarios)));
        EXPECT_NE(words["path"], "none");
        EXPECT_NE(words["path"], "");
        EXPECT_EQ(words["difficulty"], difficulty);
        EXPECT_EQ(words["lastError"], "none");
    }
};

TEST_F(SniperSessionTest, AStartPreparesTheServerAndAStopLeavesTheModuleIdle) {
    SniperWords idle = ModuleWords();
    EXPECT_EQ(idle["active"], "no");
    EXPECT_EQ(idle["round"], "idle");

    ASSERT_NO_FATAL_FAILURE(ExpectFreshStart());

    // The stop clears the tree and kicks the bots; the module shows no session.
    const std::string stopped = StopModule();
    const SniperTextLines commands = PreAimLinesAfter(stopped, kSniperServerCommand);
    EXPECT_TRUE(ContainsLine(commands, "mp_bot_ai_bt \"\"")) << stopped;
    EXPECT_TRUE(ContainsLine(commands, "bot_kick all")) << stopped;
    SniperWords after = ModuleWords();
    EXPECT_EQ(after["active"], "no");
    EXPECT_EQ(after["round"], "idle");
    EXPECT_EQ(after["scenario"], "none");
    EXPECT_EQ(after["path"], "none");

    // A second start after the stop starts again the same way.
    ASSERT_NO_FATAL_FAILURE(ExpectFreshStart());
}

// Each start is answered twice: first the module's own state (the scenario it selected, its
// round), then the coordinator's echo of the request (module, map, locale and what the desk
// sent). Prefire publishes its state only when its practice changes, so its start is answered
// once.
TEST_F(SniperSessionTest, AStartIsAnsweredWithTheModulesStateThenTheRequest) {
    ASSERT_NO_FATAL_FAILURE(StartModule("")) << LastError();
    const std::vector<std::string> started = Received("training-started");
    ASSERT_EQ(started.size(), 2u);
    const SniperWords words = ModuleWords();
    EXPECT_NE(started[0].find(R"("scenarioId":")" + words.at("scenario") + "\""), std::string::npos)
        << started[0];
    EXPECT_NE(started[0].find(R"("flowState":"preparing")"), std::string::npos) << started[0];
    EXPECT_EQ(started[1], R"({"module":"SniperTraining","map":"de_inferno","locale":"en"})");
}

TEST_F(SniperSessionTest, AReconfigureChangesOnlyWhatItIsGiven) {
    ASSERT_NO_FATAL_FAILURE(StartModule("")) << LastError();
    const SniperWords first = ModuleWords();

    // A start while Sniper runs is a reconfigure: no countdown is owed, the hard tree is set,
    // and the scenario order goes on where it was (the same scenario and path; a fresh order
    // would draw another one of de_inferno's five paths most of the time).
    std::string printed;
    ASSERT_NO_FATAL_FAILURE(printed = StartModule(R"("botAiDifficulty":2)")) << LastError();
    SniperWords words = ModuleWords();
    EXPECT_EQ(StartedLines(),
              SniperTextLines{"active=yes map=de_inferno sessionGeneration=" + words["session"] +
                              " switchedModule=no reconfigure=yes pendingCountdown=no"});
    EXPECT_NE(words["session"], first.at("session"));
    EXPECT_TRUE(
        TreeBetweenCacheClears(PreAimLinesAfter(printed, kSniperServerCommand), kSniperHardTree))
        << printed;
    ExpectPreparing(words, "2");
    EXPECT_EQ(words["scenario"], first.at("scenario"));
    EXPECT_EQ(words["path"], first.at("path"));

    // A reconfigure without a difficulty keeps the one it had, and the order again.
    ASSERT_NO_FATAL_FAILURE(printed = StartModule("")) << LastError();
    EXPECT_TRUE(
        TreeBetweenCacheClears(PreAimLinesAfter(printed, kSniperServerCommand), kSniperHardTree))
        << printed;
    words = ModuleWords();
    ExpectPreparing(words, "2");
    EXPECT_EQ(words["scenario"], first.at("scenario"));
    EXPECT_EQ(words["path"], first.at("path"));
}

// A scene named by targetId or scenarioId is found whatever the letter case of its id.
struct SniperSceneCase {
    const char* members;
    const char* scenario;
};
constexpr SniperSceneCase kSniperSceneCases[] = {
    {R"("targetId":"APPS_DUEL")", "apps_duel"},
    {R"("scenarioId":"Banana_Cross")", "banana_cross"},
    {R"("targetId":"Apps_Duel","scenarioId":"banana_cross")", "apps_duel"},
};

TEST_F(SniperSessionTest, AStartNamingAScenarioInAnotherCaseSelectsIt) {
    for (const SniperSceneCase& c : kSniperSceneCases) {
        ASSERT_NO_FATAL_FAILURE(StartModule(c.members)) << c.members << ": " << LastError();
        SniperWords words = ModuleWords();
        EXPECT_EQ(words["scenario"], c.scenario) << c.members;
        ExpectPreparing(words, "1");
    }
}

// The session README.md and scripts/demo show, as fast as it goes.
TEST(SniperSessionScriptTest, TheByHandSessionStartsPreparesAndStops) {
    InstalledPlugin plugin;
    const std::string text = RunScriptFile(plugin, VORELIX_SNIPER_SESSION_SCRIPT);
    const SniperTextLines modules = PreAimLinesAfter(text, kSniperModulePrefix);
    ASSERT_EQ(modules.size(), 2u) << text;
    SniperWords running = PreAimStatusWords(modules[0]);
    EXPECT_EQ(running["active"], "yes");
    EXPECT_EQ(running["map"], "de_inferno");
    EXPECT_EQ(running["round"], "preparing");
    EXPECT_NE(running["scenario"], "none");
    EXPECT_EQ(PreAimStatusWords(modules[1])["active"], "no");
    EXPECT_NE(text.find("\n[sim] cvar bot_dont_shoot=true type=bool"), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
