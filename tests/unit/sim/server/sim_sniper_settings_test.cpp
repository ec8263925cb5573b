// The server settings a Sniper start writes, line by line, each land in a game variable of the
// simulated console, in the variable's own type; the bare "mp_warmup_end" is taken as a command.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/engine_memory.h"
#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sim/engine/sim_engine.h"
#include "sim/server/sim_command_buffer.h"

namespace vorelix::sim::server {
namespace {

using SniperSettingsServerCommandFn = void(VORELIX_GAME_CALL*)(void* self, const char* command);

// One row of the test's table: the test sends line as it stands, looks the variable up by name and
// compares its text with after. The name repeats the first word of line, so the check needs no
// parsing; the two must be kept the same by hand.
struct SniperSettingsLine {
    std::string_view line;
    std::string_view name;
    // The text follows the variable's type and not the text sent: "sv_cheats 0" must read "false",
    // while "bot_chatter 0" must read "0". A row thus fails too when its variable is registered
    // with the wrong one of these kinds.
    std::string_view after;  // the variable's text once the line ran
};

// The Sniper start's settings in its order, with what each variable reads afterwards.
constexpr SniperSettingsLine kSniperSettingsLines[] = {
    {"tv_enable 0", "tv_enable", "false"},
    {"sv_cheats 0", "sv_cheats", "false"},
    {"sv_alltalk 1", "sv_alltalk", "true"},
    {"sv_full_alltalk 1", "sv_full_alltalk", "true"},
    {"sv_grenade_trajectory_prac_pipreview 0", "sv_grenade_trajectory_prac_pipreview", "false"},
    {"sv_grenade_trajectory_prac_trailtime 0", "sv_grenade_trajectory_prac_trailtime", "0"},
    {"bot_allow_grenades 1", "bot_allow_grenades", "true"},
    {"bot_allow_pistols 1", "bot_allow_pistols", "true"},
    {"bot_allow_rifles 1", "bot_allow_rifles", "true"},
    {"bot_allow_shotguns 1", "bot_allow_shotguns", "true"},
    {"bot_allow_snipers 1", "bot_allow_snipers", "true"},
    {"bot_chatter 0", "bot_chatter", "0"},
    {"bot_freeze 0", "bot_freeze", "false"},
    {"bot_join_after_player true", "bot_join_after_player", "true"},
    {"bot_join_team any", "bot_join_team", "any"},
    {"bot_auto_vacate 0", "bot_auto_vacate", "0"},
    {"bot_zombie 0", "bot_zombie", "false"},
    {"sv_auto_adjust_bot_difficulty 0", "sv_auto_adjust_bot_difficulty", "false"},
    {"bot_difficulty 5", "bot_difficulty", "5"},
    {"custom_bot_difficulty 0", "custom_bot_difficulty", "0"},
    {"bot_quota_mode fill", "bot_quota_mode", "fill"},
    {"bot_quota 10", "bot_quota", "10"},
    {"bot_max_vision_distance_override 5120", "bot_max_vision_distance_override", "5120"},
    {"bot_dont_shoot 1", "bot_dont_shoot", "true"},
    {"bot_stop 0", "bot_stop", "false"},
    {"mp_autokick 0", "mp_autokick", "0"},
    {"mp_autoteambalance 0", "mp_autoteambalance", "0"},
    {"mp_limitteams 0", "mp_limitteams", "0"},
    {"mp_freezetime 0", "mp_freezetime", "0"},
    {"mp_team_intro_time 0", "mp_team_intro_time", "0"},
    {"mp_free_armor 2", "mp_free_armor", "2"},
    {"mp_buytime 0", "mp_buytime", "0"},
    {"mp_buy_anywhere 0", "mp_buy_anywhere", "0"},
    {"mp_timelimit 60", "mp_timelimit", "60"},
    {"mp_roundtime 60", "mp_roundtime", "60"},
    {"mp_roundtime_defuse 60", "mp_roundtime_defuse", "60"},
    {"mp_roundtime_hostage 60", "mp_roundtime_hostage", "60"},
    {"mp_ignore_round_win_conditions 1", "mp_ignore_round_win_conditions", "true"},
    {"mp_maxmoney 60000", "mp_maxmoney", "60000"},
    {"mp_startmoney 60000", "mp_startmoney", "60000"},
    {"mp_playercashawards 0", "mp_playercashawards", "false"},
    {"mp_teamcashawards 0", "mp_teamcashawards", "false"},
    {"mp_respawn_immunitytime -1", "mp_respawn_immunitytime", "-1"},
    {"mp_respawn_on_death_t 1", "mp_respawn_on_death_t", "true"},
    {"mp_respawn_on_death_ct 1", "mp_respawn_on_death_ct", "true"},
    {"sv_infinite_ammo 1", "sv_infinite_ammo", "1"},
    {"mp_give_player_c4 0", "mp_give_player_c4", "false"},
    {"mp_death_drop_c4 0", "mp_death_drop_c4", "false"},
    {"mp_death_drop_gun 0", "mp_death_drop_gun", "0"},
    {"mp_death_drop_grenade 0", "mp_death_drop_grenade", "0"},
    {"mp_warmup_pausetimer 0", "mp_warmup_pausetimer", "false"},
    {"mp_warmuptime 0", "mp_warmuptime", "0"},
};

// The table is walked twice: first every line is sent, then, after one frame, every variable is
// read. A line that upset a variable set earlier would therefore show up.
TEST(SimSniperSettingsTest, EachSettingLandsInItsGameVariableAndWarmupEndIsACommand) {
    engine::SimEngine engine;
    std::vector<std::string> announced;
    // Set before the first command goes out, so that no announcement is missed. The text is copied
    // into a string because a string_view owns nothing.
    engine.Game().CommandBuffer().SetObserver(
        [&announced](std::string_view text) { announced.emplace_back(text); });
    // Starting the map first means that whatever the start itself sets comes before the table's
    // values, not after them.
    engine.Server().StartMap("de_inferno");
    void* engine_server = engine.Interface("Source2EngineToServer001");
    // The lambda below calls through this pointer, so the test must stop here if the interface is
    // missing.
    ASSERT_NE(engine_server, nullptr);
    const auto hand_over = [engine_server](std::string_view line) {
        // The string adds the terminating zero that a string_view does not promise, and the
        // newline ends the command, so that "sv_cheats 0" and "sv_alltalk 1" cannot run together.
        // It lives until the lambda returns, which covers the call.
        const std::string command = std::string(line) + "\n";
        // The slot is called as a plain function pointer, so the object goes in as the explicit
        // first argument, self.
        sdk::VirtualSlot<SniperSettingsServerCommandFn>(
            engine_server, sdk::engine_server_slot::kServerCommand)(engine_server, command.c_str());
    };
    for (const SniperSettingsLine& setting : kSniperSettingsLines) {
        // Registered where the plug-in looks, not only behind the server's console.
        EXPECT_NE(engine.Console().Find(setting.name), sdk::kConVarNone) << setting.name;
        hand_over(setting.line);
    }
    hand_over("mp_warmup_end");
    // The values are read only after this frame, so commands may wait in the buffer until it runs.
    engine.Server().RunFrame();

    for (const SniperSettingsLine& setting : kSniperSettingsLines) {
        const sdk::ConVarData* data = engine.Console().Data(engine.Console().FindAny(setting.name));
        // The next line dereferences data, so a missing variable ends the test here instead of
        // only being reported.
        ASSERT_NE(data, nullptr) << setting.name;
        // Comparing whole optionals makes a variable without a text fail the check, with no need
        // to unwrap it first.
        EXPECT_EQ(SimConVarText(*data), std::optional<std::string>(setting.after)) << setting.line;
    }
    // The search is for the full text with its newline, at any place among the announcements.
    EXPECT_NE(std::ranges::find(announced, "[sim] server command: mp_warmup_end\n"),
              announced.end());
    // FindAny is the lookup that found the table's variables above, so its empty result here means
    // something.
    EXPECT_EQ(engine.Console().FindAny("mp_warmup_end"), sdk::kConVarNone)
        << "a command, not a variable";
}

}  // namespace
}  // namespace vorelix::sim::server
