#pragma once
// ReplayMovementApplier: how one recorded frame is put onto a replaying bot's body - its pose and
// velocities, its view when the aim comes from the recording, and its pawn's movement values -
// with the settings the command path reads (the attack buttons, the drift and snap thresholds,
// the mode) and the counts of what it did.
//
// Game thread only (the PlayerService calls check it). Nothing throws.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "content/replay/bot_replay_input_frame.h"
#include "players/player_identity.h"
#include "players/player_motion.h"

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::training {

// The two ways a playback keeps its bot on the recorded path.
inline constexpr std::uint8_t kReplayModeAuthoritative = 0;
inline constexpr std::uint8_t kReplayModeInputDrivenSmooth = 1;

// "authoritative", "input-driven-smooth" or "unknown".
std::string_view ReplayModeName(std::uint8_t mode) noexcept;

// The frame's twelve movement values as the pawn's MovementServices take them.
players::MovementReplayState ReplayMovementState(const BotReplayInputFrame& frame) noexcept;

struct ReplayMovementApplier {
    // attack 0x1 and attack2 0x800
    std::uint64_t attackButtonMask = 0x801;
    float driftCountThreshold = 4.0F;
    float hardSnapThreshold = 32.0F;
    float attackEdgeSnapThreshold = 2.0F;
    std::uint8_t mode = kReplayModeInputDrivenSmooth;
    void* movementServices = nullptr;
    std::optional<std::uint64_t> cachedFrameIndex;
    std::uint64_t applyAttempts = 0;
    std::uint64_t applySuccesses = 0;
    std::uint64_t applyFailures = 0;
    std::uint64_t movementInputWriteFailures = 0;

    // Puts `frame` onto `bot`: the pose and both velocities (the result), then the eye angles
    // when `aim_from_recording`, then the pawn's movement values (the old view angles only with
    // the aim). The later writes run whatever the first did; the first failure's text is in
    // `error`, and a failed view or movement write does not make the result false.
    // `attack_from_recording` is the frame's other control flag, unused here.
    bool ApplyReplayFrameToMovementServices(players::PlayerService& players,
                                            const players::PlayerRef& bot,
                                            const BotReplayInputFrame& frame, std::string& error,
                                            bool aim_from_recording,
                                            bool attack_from_recording) noexcept;
};

}  // namespace vorelix::training
