#pragma once
// The values the PlayerService's motion operations take and give: one player's movement input as
// replayed frame by frame, and the two snapshots the throw analysis reads, whose members are
// absent when the game's field could not be read.

#include <cstdint>
#include <optional>

#include "players/player_view.h"

namespace vorelix::players {

// The movement-input fields of a player's movement services, in the order they are read and
// written.
struct MovementReplayState {
    float cmdForwardMove = 0.0F;
    float cmdLeftMove = 0.0F;
    float cmdUpMove = 0.0F;
    float forwardMove = 0.0F;
    float leftMove = 0.0F;
    float upMove = 0.0F;
    PlayerVector lastMovementImpulses{};
    PlayerVector oldViewAngles{};
};

struct MovementObservation {
    std::optional<std::int32_t> flags;
    std::optional<std::int32_t> groundEntity;
    std::optional<float> duckAmount;  // absent also when the game holds a NaN or an infinity
    std::optional<std::uint8_t> ducked;
    std::optional<std::uint8_t> ducking;
    std::optional<std::uint8_t> isWalking;
};

// The grenade in hand; every member absent when the active weapon is not a grenade.
struct GrenadeObservation {
    std::optional<std::uint8_t> pinPulled;
    std::optional<float> throwTime;  // absent also for a NaN or an infinity
    std::optional<float> throwStrength;
};

}  // namespace vorelix::players
