// A Prefire session from the desk on the product plug-in: a start with a route and full target
// mode (the server's settings, the old bots kicked, the tree of the chosen difficulty, the
// progress line, the module's own status line), a start that takes its practice from the order,
// refused routes and a map without practices, a second start that keeps the player rule, a stop,
// the guide particle's manifest line, the by-hand session of sim/scripts/prefire_session.vsim,
// and two runs of vorelix_sim with one seed choosing one practice.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "e2e/sim_process.h"
#include "installed_plugin.h"
#include "preaim_text.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

using PreAimTextLines = std::vector<std::string>;
using PreAimWords = std::map<std::string, std::string>;

constexpr std::string_view kPreAimServerCommand = "[sim] server command: ";
constexpr std::string_view kPreAimModulePrefix = "[sim] module PreAim ";
constexpr char kPreAimStandardTree[] =
    "mp_bot_ai_bt \"scripts/ai/_v/20/preaim/trees/preaim_normal.kv3\"";
constexpr char kPreAimRouteRefusal[] = "Prefire targetId is outside the embedded route range.";
// de_dust2's practices in the pack.
constexpr int kPreAimDust2Practices = 11;

class PreAimSessionTest : public TrainingLinkTest {
  protected:
    PreAimSessionTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // A start of Prefire on `map` with `members` as the desk writes them, until the desk heard
    // its `answer` (one more than before); what the commands printed.
    std::string StartPreAim(const std::string& members, const std::string& map = "de_dust2",
                            const std::string& answer = "training-started") {
        const std::size_t count = Received(answer).size() + 1;
        out_.str("");
        Run("desk start-training PreAim " + map + (members.empty() ? "" : " " + members) +
            "\nawait " + answer + " " + std::to_string(count) + "\n");
        return out_.str();
    }
    // The newest training-error's payload.
    std::string LastError() {
        const std::vector<std::string> errors = Received("training-error");
        return errors.empty() ? std::string() : errors.back();
    }

    // `module PreAim`'s words; fails the test when the line is not the module's.
    PreAimWords ModuleWords() {
        const std::string printed = Printed("module PreAim");
        const PreAimTextLines lines = PreAimLinesAfter(printed, kPreAimModulePrefix);
        EXPECT_EQ(lines.size(), 1u) << printed;
        return lines.empty() ? PreAimWords{} : PreAimStatusWords(lines.front());
    }

    // Runs frames until the desk heard "Prefire practice loaded." as progress.
    bool AwaitPracticeLoaded() {
        return StepUntil([&] {
            const std::vector<std::string> progress = Received("training-progress");
            return std::any_of(progress.begin(), progress.end(), [](const std::string& payload) {
                return payload.find("\"message\":\"Prefire practice loaded.\"") !=
                       std::string::npos;
            });
        });
    }
};

// What a start sets, as `cvar` shows it in each convar's own type (bot_quota is left to the quota
// guard, which sets it from the humans and the planned bots).
struct PreAimConVarCase {
    const char* name;
    const char* shown;
};
constexpr PreAimConVarCase kPreAimStartConVars[] = {
    {"tv_enable", "false"},
    {"sv_cheats", "false"},
    {"bot_allow_grenades", "false"},
    {"bot_allow_shotguns", "false"},
    {"mp_autoteambalance", "0"},
    {"mp_limitteams", "0"},
    {"mp_freezetime", "0"},
    {"mp_team_intro_time", "0"},
    {"sv_alltalk", "true"},
    {"sv_full_alltalk", "true"},
    {"mp_teammates_are_enemies", "false"},
    {"bot_allow_pistols", "true"},
    {"bot_allow_rifles", "true"},
    {"bot_allow_snipers", "true"},
    {"bot_chatter", "0"},
    {"bot_freeze", "false"},
    {"bot_join_after_player", "true"},
    {"bot_zombie", "false"},
    {"sv_auto_adjust_bot_difficulty", "false"},
    {"mp_buy_anywhere", "0"},
    {"mp_buytime", "0"},
    {"mp_timelimit", "60"},
    {"mp_roundtime", "60"},
    {"mp_roundtime_defuse", "60"},
    {"mp_roundtime_hostage", "60"},
    {"mp_ignore_round_win_conditions", "true"},
    {"mp_free_armor", "2"},
    {"sv_infinite_ammo", "0"},
    {"mp_autokick", "0"},
    {"bot_difficulty", "5"},
    {"custom_bot_difficulty", "0"},
    {"mp_give_player_c4", "false"},
    {"mp_death_drop_c4", "false"},
    {"mp_death_drop_gun", "0"},
    {"mp_death_drop_grenade", "0"},
    {"mp_respawn_immunitytime", "-1"},
    {"mp_respawn_on_death_t", "true"},
    {"mp_respawn_on_death_ct", "true"},
    {"bot_max_vision_distance_override", "5120"},
    {"bot_quota_mode", "fill"},
    {"bot_dont_shoot", "false"},
    {"bot_stop", "false"},
    {"mp_warmup_pausetimer", "false"},
    {"mp_warmuptime", "0"},
};

TEST_F(PreAimSessionTest, ARouteStartSetsTheServerUpKicksOldBotsAndShowsThePractice) {
    EXPECT_EQ(Printed("module Nades"), "[sim] module Nades unavailable\n");
    PreAimWords idle = ModuleWords();
    EXPECT_EQ(idle["active"], "no");
    EXPECT_EQ(idle["session"], "0");

    std::string printed;
    ASSERT_NO_FATAL_FAILURE(printed = StartPreAim(R"("targetId":"2","trainingMode":1)"))
        << LastError();
    const PreAimTextLines commands = PreAimLinesAfter(printed, kPreAimServerCommand);
    EXPECT_TRUE(ContainsLine(commands, "bot_kick all")) << printed;
    EXPECT_TRUE(ContainsLine(commands, "mp_warmup_end")) << printed;
    EXPECT_TRUE(TreeBetweenCacheClears(commands, kPreAimStandardTree)) << printed;
    for (const PreAimConVarCase& c : kPreAimStartConVars) {
        const std::string shown = Printed(std::string("cvar ") + c.name);
        EXPECT_TRUE(shown.starts_with(std::string("[sim] cvar ") + c.name + "=" + c.shown + " "))
            << shown;
    }

    ASSERT_TRUE(AwaitPracticeLoaded());
    PreAimWords words = ModuleWords();
    EXPECT_EQ(words["active"], "yes");
    EXPECT_NE(words["session"], "0");
    EXPECT_EQ(words["map"], "de_dust2");
    EXPECT_NE(words["practice"], "none");
    EXPECT_EQ(words["practices"], std::to_string(kPreAimDust2Practices));
    EXPECT_EQ(words["targetId"], "2");
    EXPECT_EQ(words["autoPractice"], "no");
    EXPECT_EQ(words["trainingMode"], "1");
    EXPECT_EQ(words["lastError"], "none");

    // The stop clears the tree and kicks the bots; the module shows no session.
    out_.str("");
    Run("desk stop-training\nawait training-completed\nframes 2\n");
    const PreAimTextLines stopped = PreAimLinesAfter(out_.str(), kPreAimServerCommand);
    EXPECT_TRUE(ContainsLine(stopped, "mp_bot_ai_bt \"\"")) << out_.str();
    EXPECT_TRUE(ContainsLine(stopped, "bot_kick all")) << out_.str();
    EXPECT_EQ(ModuleWords()["active"], "no");
}

TEST_F(PreAimSessionTest, AStartWithoutARouteTakesAPracticeFromTheOrder) {
    ASSERT_NO_FATAL_FAILURE(StartPreAim("")) << LastError();
    ASSERT_TRUE(AwaitPracticeLoaded());
    PreAimWords words = ModuleWords();
    EXPECT_EQ(words["active"], "yes");
    EXPECT_EQ(words["autoPractice"], "yes");
    EXPECT_NE(words["practice"], "none");
    const int route = std::stoi(words["targetId"]);
    EXPECT_GE(route, 1);
    EXPECT_LE(route, kPreAimDust2Practices);
}

TEST_F(PreAimSessionTest, ARouteOutsideThePracticesIsRefusedWithItsSentence) {
    for (const std::string route : {"12", "0", "-1", "2x"}) {
        ASSERT_NO_FATAL_FAILURE(
            StartPreAim("\"targetId\":\"" + route + "\"", "de_dust2", "training-error"))
            << route;
        EXPECT_NE(LastError().find(kPreAimRouteRefusal), std::string::npos)
            << route << ": " << LastError();
    }
    EXPECT_EQ(Received("training-started").size(), 0u);
    EXPECT_EQ(ModuleWords()["active"], "no");
}

TEST_F(PreAimSessionTest, AMapWithoutPracticesAnswersThatItsDataIsMissing) {
    Run("map de_cbble\nframes 8\nconnect Ann\nteam 0 ct\nspawn 0\nframes 2\n");
    ASSERT_NO_FATAL_FAILURE(StartPreAim("", "de_cbble", "training-error"));
    EXPECT_NE(LastError().find(R"("code":"TRAINING_MAP_DATA_MISSING")"), std::string::npos)
        << LastError();
    EXPECT_EQ(ModuleWords()["active"], "no");
}

TEST_F(PreAimSessionTest, ASecondStartWithoutAPlayerRuleKeepsTheFirstsRule) {
    ASSERT_NO_FATAL_FAILURE(StartPreAim(R"("targetId":"1","playerRule":4)")) << LastError();
    EXPECT_EQ(ModuleWords()["playerRule"], "4");
    ASSERT_NO_FATAL_FAILURE(StartPreAim(R"("targetId":"3")")) << LastError();
    PreAimWords words = ModuleWords();
    EXPECT_EQ(words["active"], "yes");
    EXPECT_EQ(words["targetId"], "3");
    EXPECT_EQ(words["playerRule"], "4");
}

TEST_F(PreAimSessionTest, LoadRegistersTheGuideParticleWithTheManifest) {
    EXPECT_TRUE(HasLine("[VORELIX] prefire guide particle manifest effect=yes"))
        << ::testing::PrintToString(LinesStartingWith("[VORELIX] prefire"));
}

// Without a loaded plug-in there is no module to ask.
TEST(PreAimModuleViewTest, WithoutALoadedPluginTheModuleIsUnavailable) {
    InstalledPlugin plugin;
    const std::string text = RunScriptLines(plugin, "", "module PreAim\n");
    EXPECT_NE(text.find("\n[sim] module PreAim unavailable\n"), std::string::npos) << text;
}

// The session README.md and scripts/demo show, as fast as it goes.
TEST(PreAimSessionScriptTest, TheByHandSessionStartsTheRouteAndStops) {
    InstalledPlugin plugin;
    const std::string text = RunScriptFile(plugin, VORELIX_PREFIRE_SESSION_SCRIPT);
    const PreAimTextLines modules = PreAimLinesAfter(text, kPreAimModulePrefix);
    ASSERT_EQ(modules.size(), 2u) << text;
    PreAimWords running = PreAimStatusWords(modules[0]);
    EXPECT_EQ(running["active"], "yes");
    EXPECT_EQ(running["map"], "de_inferno");
    EXPECT_EQ(running["targetId"], "2");
    EXPECT_EQ(PreAimStatusWords(modules[1])["active"], "no");
    EXPECT_NE(text.find("\n[sim] cvar bot_quota_mode=fill type=string"), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

// The practice vorelix_sim --seed N's run chooses for a start without a route.
std::string PreAimSeededPractice(const PrivateTemporary& temporary, std::string_view seed) {
    SimProcess sim({"--plugin", VORELIX_MM_PATH, "--seed", std::string(seed)}, temporary.Path());
    EXPECT_TRUE(sim.Started());
    sim.Write(
        "desk\nload\nallplugins\nmap de_dust2\nconnect A\nteam 0 ct\nspawn 0\n"
        "await plugin-connected\ndesk start-training PreAim de_dust2\nawait training-started\n"
        "frames 2\nmodule PreAim\n");
    sim.Wait();
    const PreAimTextLines lines = PreAimLinesAfter(sim.Output(), kPreAimModulePrefix);
    EXPECT_EQ(lines.size(), 1u) << sim.Output();
    if (lines.empty()) {
        return {};
    }
    return PreAimStatusWords(lines.front())["practice"];
}

TEST(PreAimSeedTest, TwoRunsWithOneSeedChooseOnePractice) {
    const PrivateTemporary temporary;
    const std::string first = PreAimSeededPractice(temporary, "78");
    EXPECT_NE(first, "");
    EXPECT_NE(first, "none");
    EXPECT_EQ(PreAimSeededPractice(temporary, "78"), first);
}

}  // namespace
}  // namespace vorelix::sim::testing
