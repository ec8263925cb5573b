// A Nades start from the desk on the product plug-in: the practice server's settings in order,
// the bot tree and quota guard, the progress line, the manifest's models, the shortcut commands
// during and after a session, a restart, and the AFK bomb policy's refusal.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "installed_plugin.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

using TextLines = std::vector<std::string>;

constexpr std::string_view kServerCommand = "[sim] server command: ";

// The practice server's console rows, in order.
const TextLines kNadesRows = {
    "tv_enable 0",
    "sv_cheats 1",
    "sv_alltalk 1",
    "sv_full_alltalk 1",
    "sv_infinite_ammo 1",
    "sv_auto_adjust_bot_difficulty 0",
    "bot_chatter 0",
    "bot_freeze 0",
    "bot_prefix \"\"",
    "bot_join_after_player true",
    "bot_join_team any",
    "bot_auto_vacate 0",
    "bot_zombie 0",
    "sv_grenade_trajectory_prac_pipreview 1",
    "sv_grenade_trajectory_prac_trailtime 10",
    "mp_limitteams 0",
    "mp_autoteambalance 0",
    "mp_autokick 0",
    "mp_freezetime 0",
    "mp_team_intro_time 0",
    "mp_teammates_are_enemies 1",
    "mp_buy_anywhere 0",
    "mp_buytime 0",
    "mp_timelimit 60",
    "mp_roundtime 60",
    "mp_roundtime_defuse 60",
    "mp_roundtime_hostage 60",
    "mp_ignore_round_win_conditions 1",
    "mp_maxmoney 60000",
    "mp_startmoney 60000",
    "mp_playercashawards 0",
    "mp_teamcashawards 0",
    "mp_give_player_c4 0",
    "mp_death_drop_c4 0",
    "mp_death_drop_gun 0",
    "mp_death_drop_grenade 0",
    "mp_free_armor 2",
    "mp_respawn_immunitytime -1",
    "mp_respawn_on_death_t 1",
    "mp_respawn_on_death_ct 1",
    "ammo_grenade_limit_total 5",
    "bot_quota 10",
    "bot_quota_mode fill",
    "bot_allow_grenades 0",
    "bot_allow_shotguns 0",
    "bot_allow_pistols 1",
    "bot_allow_rifles 1",
    "bot_allow_snipers 1",
    "bot_difficulty 5",
    "custom_bot_difficulty 0",
    "bot_dont_shoot 1",
    "bot_stop 1",
    "bot_max_vision_distance_override 1",
    "mp_warmup_pausetimer 0",
    "mp_warmuptime 0",
    "mp_warmup_end",
};

// The lines of `text` that begin with `prefix`, without it.
TextLines After(const std::string& text, std::string_view prefix) {
    TextLines found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) {
            found.push_back(line.substr(prefix.size()));
        }
    }
    return found;
}

class NadesStartTest : public TrainingLinkTest {
  protected:
    NadesStartTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // A Nades start's 56 rows, in order, followed (the behaviour tree's cache cleared around
    // it) by the Nades bot behaviour tree: the rows printed first, after no more than the
    // start's bot clean-up (every bot kicked, the bots' behaviour tree cleared).
    void ExpectPracticeServerCommands() {
        const std::string printed = StartTraining("Nades");
        TextLines commands = After(printed, kServerCommand);
        const TextLines cleanup = {"bot_kick all", "mp_bot_ai_bt \"\"", "mp_bot_ai_bt_clear_cache"};
        const auto first = std::find(commands.begin(), commands.end(), kNadesRows.front());
        for (auto line = commands.begin(); line != first; ++line) {
            EXPECT_NE(std::find(cleanup.begin(), cleanup.end(), *line), cleanup.end()) << *line;
        }
        commands.erase(commands.begin(), first);
        ASSERT_GT(commands.size(), kNadesRows.size()) << printed;
        EXPECT_EQ(TextLines(commands.begin(), commands.begin() + kNadesRows.size()), kNadesRows);
        const TextLines rest(commands.begin() + kNadesRows.size(), commands.end());
        EXPECT_NE(std::find(rest.begin(), rest.end(),
                            "mp_bot_ai_bt \"scripts/ai/_v/20/nades/trees/nades_idle.kv3\""),
                  rest.end())
            << printed;
    }
};

TEST_F(NadesStartTest, AStartMakesAPracticeServerAndAsksForTheMapsData) {
    ExpectPracticeServerCommands();
    EXPECT_EQ(LinesStartingWith("[VORELIX] nades bot quota guard applied bot_quota=10 "
                                "bot_quota_mode=fill ")
                  .size(),
              1U);
    ASSERT_TRUE(AwaitDesk("training-progress", 1));
    const std::string progress = Received("training-progress").back();
    EXPECT_NE(progress.find("\"progress\":5"), std::string::npos) << progress;
    EXPECT_NE(progress.find("[Nades] Requesting grenade data for de_dust2..."), std::string::npos)
        << progress;

    const std::string manifest = Printed("manifest");
    for (const std::string& path : NadesResources()) {
        EXPECT_NE(manifest.find(path), std::string::npos) << path << "\n" << manifest;
    }

    // The shortcut commands exist during the session and after it.
    Run("cmd server vorelix_nades_rethrow\n");
    Run("desk stop-training\nframes 2\n");
    Run("cmd server vorelix_nades_rethrow\n");

    // A second start restarts with the rows again.
    ExpectPracticeServerCommands();
}

TEST_F(NadesStartTest, WithoutTheAfkBombConVarTheStartFailsWithItsSentence) {
    Run("cvar sv_spawn_afk_bomb_drop_time missing\n");
    Send("start-training", R"({"module":"Nades","map":"de_dust2"})");
    ASSERT_TRUE(AwaitDesk("training-error", 1));
    EXPECT_NE(Received("training-error")
                  .back()
                  .find("Nades could not configure the AFK C4 pickup policy."),
              std::string::npos);
    EXPECT_EQ(Received("training-started"), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorelix::sim::testing
