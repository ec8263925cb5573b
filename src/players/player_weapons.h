#pragma once
// The values the PlayerService's weapon operations give and take: what a weapon is, and when it
// may fire next on which map.

#include <cstdint>
#include <string>

namespace vorelix::players {

struct WeaponIdentity {
    std::int32_t handle = -1;  // the weapon's entity handle; -1 for none
    std::string className;     // its designer name, or the item its definition index names
};

// A weapon's m_nNextPrimaryAttackTick as read, with the weapon service's token of the map it was
// read on: a record carried over a map change is refused when written back.
struct WeaponCooldown {
    std::int32_t nextPrimaryAttackTick = 0;
    std::uint64_t mapToken = 0;
};

}  // namespace vorelix::players
