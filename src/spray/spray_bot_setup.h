#pragma once
// The fixed rules of setting up one Spray bot: the name it is given by its place in the wave's
// selection, the weapon a point bot carries (the scenario's own, or a row of the random weapon
// pool when the scenario leaves it blank) and the agent model it wears.
//
// Pure: the module passes its engine and the bot's team in and applies the result through its
// services. Game thread in practice, but no state: any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "content/scenario/spray_scenario.h"
#include "players/player_identity.h"
#include "training/drills/seeded_draws.h"

namespace vorelix::spray {

// "VORELIX BOT[" + (order_index + 1) in plain decimal + "]": order index 0 is bot 1. The order
// index is a place in the selected entries (at most 64), far below the limit of its type.
std::string MakeSprayBotName(std::uint64_t order_index);

// The weapons a point bot without a scenario weapon draws from, rows 0..13.
inline constexpr std::array<std::string_view, 14> kSprayBotWeaponPool = {
    "weapon_ak47", "weapon_m4a1",  "weapon_m4a1_silencer", "weapon_galilar", "weapon_famas",
    "weapon_aug",  "weapon_sg556", "weapon_ump45",         "weapon_mac10",   "weapon_mp9",
    "weapon_mp7",  "weapon_mp5sd", "weapon_p90",           "weapon_bizon",
};

// True when `weapon` holds a character other than space, tab, carriage return and line feed:
// such a scenario weapon is used exactly as written, blanks included.
bool IsWrittenSprayBotWeapon(std::string_view weapon) noexcept;

// The weapon class a point bot is given: `weapon` itself when it is written, else the pool row
// drawn uniformly by one modulo draw with rejection (training::UniformIndex) over `engine`,
// which is drawn from only then. The view points into `weapon` or into the pool.
template <class Engine>
std::string_view ResolveSprayBotWeapon(std::string_view weapon, Engine& engine) noexcept {
    if (IsWrittenSprayBotWeapon(weapon)) {
        return weapon;
    }
    const std::uint64_t row = training::UniformIndex(engine, kSprayBotWeaponPool.size());
    return kSprayBotWeaponPool[static_cast<std::size_t>(row)];
}

// The agent model of a bot on `bot_team` in `scenario`: the scenario's bot model side when it
// gives one, else the CT model for a CT bot and the T model for any other team.
std::string_view SprayBotModelPath(const content::SprayScenario& scenario,
                                   players::PlayerTeam bot_team) noexcept;

}  // namespace vorelix::spray
