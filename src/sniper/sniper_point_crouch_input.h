#pragma once
// The target bot's crouch input on a point path that ends crouching: armed when the path starts
// (the bot, its pawn and the movement services whose commands will carry the crouch), started
// once the bot nears its last point, then written into each of the bot's commands as the crouch
// button until the round moves on; held when a round transition keeps the crouch for the next
// round.
//
// The button sequence is pure: the first command after the start is given the previous-crouch
// mask 0 (crouch newly pressed), every later one 4 (crouch held); a command the game runs again
// under the same non-zero command number gets the mask it got the first time. The module owns
// the record and decides when it applies (sniper_module_path_start.cpp).

#include <cstdint>

#include "players/player_identity.h"

namespace vorelix::sniper {

// The duck button of a command's button words.
inline constexpr std::uint64_t kPointCrouchButton = 4;

struct PointCrouchInputState {
    players::PlayerIdentity bot;
    std::int32_t pawnHandle = -1;  // the bot's pawn when armed
    // The bot's movement services: the key the bot's commands come with.
    std::uint64_t commandKey = 0;
    std::uint64_t sessionId = 0;
    // The round armed for; moved to the next round when the crouch is held through a transition.
    std::uint64_t roundNumber = 0;
    // The mask for the next new command: 0 when armed, the duck button after the first write.
    std::uint64_t nextButtons = 0;
    std::int32_t lastCommandNumber = 0;
    bool applied = false;  // a command was written
    std::uint64_t lastButtons = 0;
    bool started = false;
    bool failed = false;  // a write failed: no further crouch input
    bool held = false;
    bool armed = false;
};

// The record filled for a new point path and armed: nothing started or written yet.
void ArmPointCrouchInput(PointCrouchInputState& state, const players::PlayerIdentity& bot,
                         std::int32_t pawn_handle, std::uint64_t command_key,
                         std::uint64_t session_id, std::uint64_t round_number) noexcept;

// Starts armed crouch input once, for the bot it was armed for (both complete and equal, the
// user id aside); true when this call started it.
bool TryStartPointCrouch(PointCrouchInputState& state, const players::PlayerIdentity& bot) noexcept;

// The previous-crouch mask for the command numbered `command_number`.
std::uint64_t PointCrouchMaskFor(const PointCrouchInputState& state,
                                 std::int32_t command_number) noexcept;

// A command numbered `command_number` was written with `mask`.
void RecordPointCrouchWrite(PointCrouchInputState& state, std::uint64_t mask,
                            std::int32_t command_number) noexcept;

// A round transition asked to keep the crouch: held and moved to `next_round` while armed,
// started and not failed (true); otherwise disarmed (false).
bool HoldPointCrouchInput(PointCrouchInputState& state, std::uint64_t next_round) noexcept;

}  // namespace vorelix::sniper
