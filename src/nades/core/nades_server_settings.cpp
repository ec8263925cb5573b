/*
 * Turns the running game server into a Nades practice server in one pass that stops at its first
 * failure. ApplyNadesServerSettings checks the engine, runs the fixed console lines, sets the AFK
 * bomb console variable, applies the bot behaviour tree and ends with the bot quota guard. The
 * steps share one error string, which each of them clears or fills so that the caller reads the
 * sentence of the step that failed. No state is kept between calls, and a failed log line does not
 * change the result.
 */
#include "nades/core/nades_server_settings.h"

#include <limits>
#include <optional>

#include "engine/server/engine_service.h"
#include "runtime/assign_error.h"
#include "runtime/console_safe_text.h"
#include "runtime/log.h"
#include "training/services/training_bot_ai_profile_service.h"
#include "training/services/training_environment_service.h"

namespace vorelix::nades {

// The array size is part of the contract: a line removed without lowering 56 leaves an empty view
// at the end, which would still be run as a command, and a line too many does not compile.
// sv_cheats 1 stands ahead of commands the engine accepts only with cheats on, such as
// sv_infinite_ammo. The position of a line is also the index printed when it fails.
const std::array<std::string_view, 56> kNadesServerCommands{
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

namespace {

// The largest finite 32-bit float: a bomb carrier is never counted as AFK.
constexpr float kAfkBombDropTime = std::numeric_limits<float>::max();

// Runs the lines from index 0 and stops at the first one the engine refuses, so the lines after it
// are not run and those before it keep their effect.
bool RunServerCommands(const engine::EngineService& engine, std::string& error) noexcept {
    for (std::size_t index = 0; index < kNadesServerCommands.size(); ++index) {
        const std::string_view command = kNadesServerCommands[index];
        if (engine.ExecuteCommand(command, error)) {
            continue;
        }
        // The engine's own sentence is kept when it left one; the general text only fills an empty
        // error, so a false result always carries a reason.
        runtime::AssignErrorIfEmpty(error, "Nades server command failed.");
        // Building the log line can throw, and the function is noexcept, so the exception ends
        // here and the failure is still returned. The command is printed with its length because a
        // string_view need not end in a null character.
        try {
            runtime::Log::Printf(
                "[VORELIX] nades server command failed index=%zu command=%.*s error=%s\n", index,
                static_cast<int>(command.size()), command.data(),
                runtime::ConsoleSafeText(error).c_str());
        } catch (...) {
        }
        return false;
    }
    return true;
}

// Applies the bot preset under the Nades owner and then logs what the console variables really
// hold. Both the environment service and a ready training engine are needed before the preset is
// tried.
bool ApplyBotQuotaGuard(const NadesServerSettingsServices& services, std::string& error) noexcept {
    error.clear();
    if (services.environment == nullptr) {
        runtime::AssignError(error, "Nades training environment service is unavailable.");
        return false;
    }
    if (!training::IsTrainingEngineReady(services.engine)) {
        runtime::AssignError(error, "Nades Bot quota guard requires a ready engine service.");
        return false;
    }
    // The service always leaves its own sentence.
    if (!services.environment->ApplyBotPreset(kNadesBotAiOwner, kNadesBotQuotaGuardReason, error)) {
        return false;
    }
    // The read-back serves the log alone: the preset is already applied, so an exception while
    // reading or formatting leaves the result true.
    try {
        const auto read = [&](std::string_view name) {
            // A variable that cannot be read is printed as "unreadable", which keeps it apart from
            // one that holds an empty text.
            const std::optional<std::string> value = services.engine->GetConVarString(name);
            return value ? runtime::ConsoleSafeText(*value) : std::string("unreadable");
        };
        runtime::Log::Printf(
            "[VORELIX] nades bot quota guard applied bot_quota=%s bot_quota_mode=%s "
            "bot_join_after_player=%s mp_autoteambalance=%s mp_limitteams=%s\n",
            read("bot_quota").c_str(), read("bot_quota_mode").c_str(),
            read("bot_join_after_player").c_str(), read("mp_autoteambalance").c_str(),
            read("mp_limitteams").c_str());
    } catch (...) {
    }
    return true;
}

}  // namespace

bool ApplyNadesServerSettings(const NadesServerSettingsServices& services,
                              std::string& error) noexcept {
    error.clear();
    engine::EngineService* engine = services.engine;
    if (engine == nullptr || !engine->IsReady()) {
        runtime::AssignError(error, "Nades requires a ready engine service.");
        return false;
    }
    if (!RunServerCommands(*engine, error)) {
        return false;
    }
    // Readiness is asked again because the commands have run since the first check. A lost engine
    // and a refused console variable give the same sentence.
    if (!training::IsTrainingEngineReady(engine) ||
        !engine->SetConVarFloat(kAfkBombDropTimeConVar, kAfkBombDropTime)) {
        runtime::AssignError(error, "Nades could not configure the AFK C4 pickup policy.");
        return false;
    }
    // Cleared so that the fallback below is used only when the profile service is absent or failed
    // without a sentence; text left by an earlier step would otherwise hide it.
    error.clear();
    if (services.aiProfile == nullptr ||
        !services.aiProfile->Apply(kNadesBotAiOwner, kNadesBotAiTree, kNadesServerSettingsReason,
                                   error)) {
        runtime::AssignErrorIfEmpty(error, "Nades Bot AI profile service is unavailable.");
        return false;
    }
    return ApplyBotQuotaGuard(services, error);
}

}  // namespace vorelix::nades
