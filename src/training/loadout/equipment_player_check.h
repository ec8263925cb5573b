#pragma once
// The player the equipment panel may arm now: the modules' picks of a weapon for their training
// player ask the same of him before they change anything.

#include <string>

#include "players/player_identity.h"

namespace vorelix::players {
class PlayerService;
}

namespace vorelix::training {

// A current human with a valid controller, alive on T or CT, whose PlayerPawn is a live entity.
// False with the failing query's text, empty when it wrote none (the caller then says why).
bool CheckLiveEquipmentPlayer(players::PlayerService& players, const players::PlayerRef& player,
                              std::string& error) noexcept;

}  // namespace vorelix::training
