#pragma once
// The weapons a replay bot was given for a recording (knife first, then each weapon the
// recording uses, in order of first use), with their entity handles, for the bot and pawn they
// were given to: what lets the next start skip the loadout, and where the weapon selection
// looks for a frame's weapon first.
//
// Plain data; the playback service keeps it on the game thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "players/player_weapons.h"

namespace vorelix::training {

struct BotReplayPreparedWeapon {
    std::string className;
    std::uint32_t handle = 0;
};

struct BotReplayPreparedLoadout {
    players::PlayerIdentity bot;  // user id -1
    std::int32_t pawnHandle = -1;
    std::vector<BotReplayPreparedWeapon> weapons;
};

// The first of `weapons` whose class name equals `name` ignoring ASCII case; weapons.end() when
// there is none.
std::span<const players::WeaponIdentity>::iterator FindWeaponByName(
    std::span<const players::WeaponIdentity> weapons, std::string_view name) noexcept;

}  // namespace vorelix::training
