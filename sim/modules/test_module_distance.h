#pragma once
// How far a bot stands from its owner, for the test modules' early stop and engagement
// predicates, and the note they give ("distance=D" with two decimals).

#include <optional>
#include <string>

#include "players/player_identity.h"

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::sim::modules {

// The distance between the two players' positions; empty when either cannot be read.
std::optional<double> DistanceApart(players::PlayerService* players, const players::PlayerRef& bot,
                                    const players::PlayerRef& owner) noexcept;

std::string DistanceNote(double apart);

}  // namespace vorelix::sim::modules
