/*
 * Measures the straight-line distance between two players from the positions the player service
 * gives, and formats it as a short note. A failed read gives an empty optional rather than zero,
 * which a nearness test would take for contact.
 */
#include "sim/modules/test_module_distance.h"

#include <cmath>
#include <cstdio>

#include "players/player_service.h"
#include "players/player_view.h"

namespace vorelix::sim::modules {

std::optional<double> DistanceApart(players::PlayerService* players, const players::PlayerRef& bot,
                                    const players::PlayerRef& owner) noexcept {
    players::PlayerVector from{};
    players::PlayerVector to{};
    std::string ignored;
    if (players == nullptr || !players->GetPosition(bot, from, ignored) ||
        !players->GetPosition(owner, to, ignored)) {
        return std::nullopt;
    }
    const double dx = static_cast<double>(to[0]) - static_cast<double>(from[0]);
    const double dy = static_cast<double>(to[1]) - static_cast<double>(from[1]);
    const double dz = static_cast<double>(to[2]) - static_cast<double>(from[2]);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

std::string DistanceNote(double apart) {
    // snprintf never writes past the 48 bytes; a distance of 5 gives "distance=5.00".
    char text[48];
    std::snprintf(text, sizeof(text), "distance=%.2f", apart);
    return text;
}

}  // namespace vorelix::sim::modules
