// The target bot's crouch input: its record and button sequence (sniper_point_crouch_input.h).

#include "sniper/sniper_point_crouch_input.h"

namespace vorelix::sniper {

void ArmPointCrouchInput(PointCrouchInputState& state, const players::PlayerIdentity& bot,
                         std::int32_t pawn_handle, std::uint64_t command_key,
                         std::uint64_t session_id, std::uint64_t round_number) noexcept {
    // Resets the whole record first, so that `started`, `failed`, `held` and the last command
    // number of an earlier path can't leak into this one.
    state = PointCrouchInputState{};
    state.bot = bot;
    state.pawnHandle = pawn_handle;
    state.commandKey = command_key;
    state.sessionId = session_id;
    state.roundNumber = round_number;
    state.armed = true;
}

bool TryStartPointCrouch(PointCrouchInputState& state,
                         const players::PlayerIdentity& bot) noexcept {
    // Slot and session id must both match, so a different player who has taken over the slot is
    // refused.
    if (!state.armed || state.started || !state.bot.IsComplete() || !bot.IsComplete() ||
        state.bot.slot != bot.slot || state.bot.sessionId != bot.sessionId) {
        return false;
    }
    state.started = true;
    return true;
}

std::uint64_t PointCrouchMaskFor(const PointCrouchInputState& state,
                                 std::int32_t command_number) noexcept {
    // Commands 7, 7, 8 get masks 0, 0, 4 if each write is recorded. Number 0 can't identify a
    // command, so it always counts as new.
    const bool repeated =
        state.applied && command_number != 0 && command_number == state.lastCommandNumber;
    return repeated ? state.lastButtons : state.nextButtons;
}

void RecordPointCrouchWrite(PointCrouchInputState& state, std::uint64_t mask,
                            std::int32_t command_number) noexcept {
    // Must receive the mask actually written, since a repeat of this command is answered from it.
    state.lastButtons = mask;
    state.lastCommandNumber = command_number;
    state.applied = true;
    state.nextButtons = kPointCrouchButton;
}

bool HoldPointCrouchInput(PointCrouchInputState& state, std::uint64_t next_round) noexcept {
    if (state.armed && state.started && !state.failed) {
        // The button sequence is not reset, so a crouch already pressed goes on as held in the
        // next round.
        state.held = true;
        state.roundNumber = next_round;
        return true;
    }
    state.armed = false;
    return false;
}

}  // namespace vorelix::sniper
