#pragma once
// The practice server a Nades start makes of the game server: the 56 fixed console commands,
// the AFK bomb policy, the Nades bot behaviour tree and the bot quota guard, applied in this
// order by ApplyNadesServerSettings. The first step that fails ends it with its sentence; the
// steps before it stay applied. Game thread only.

#include <array>
#include <string>
#include <string_view>

namespace vorelix::engine {
class EngineService;
}  // namespace vorelix::engine
namespace vorelix::training {
class TrainingBotAiProfileService;
class TrainingEnvironmentService;
}  // namespace vorelix::training

namespace vorelix::nades {

// The console command lines, executed verbatim in this order.
extern const std::array<std::string_view, 56> kNadesServerCommands;

inline constexpr std::string_view kNadesBotAiOwner = "Nades";
inline constexpr std::string_view kNadesBotAiTree = "scripts/ai/_v/20/nades/trees/nades_idle.kv3";
inline constexpr std::string_view kNadesServerSettingsReason = "nades-server-settings";
inline constexpr std::string_view kNadesBotQuotaGuardReason = "nades-bot-quota-guard";
inline constexpr std::string_view kAfkBombDropTimeConVar = "sv_spawn_afk_bomb_drop_time";

struct NadesServerSettingsServices {
    engine::EngineService* engine = nullptr;
    training::TrainingBotAiProfileService* aiProfile = nullptr;
    training::TrainingEnvironmentService* environment = nullptr;
};

// A ready engine, the commands, the AFK bomb policy, the behaviour tree, the quota guard (its
// read-back line on success); false with the failing step's sentence.
bool ApplyNadesServerSettings(const NadesServerSettingsServices& services,
                              std::string& error) noexcept;

}  // namespace vorelix::nades
