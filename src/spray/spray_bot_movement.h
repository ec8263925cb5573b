#pragma once
// SprayBotMovement: one bot walking from where it stands to its peek position, and the rules the
// module's per-tick movement task follows for a bot moved by velocity writes. Every distance is
// horizontal (x and y only); a tick is 1/64 s.
//
// A velocity-moved bot runs three phases:
//   - Approach: full speed toward the peek position until it is within the braking distance,
//     brake ticks x speed x (1/64) x 0.5 + 3 units;
//   - Brake: the k-th braking tick (k counted from 1) moves at min(speed, max(a, b)), where
//     a = (1 - clamp(k / brake ticks, 0, 1)) x speed falls off over the brake ticks and
//     b = max(0, (N - 3) / (max(1, brake ticks - k + 1) x (1/64))) is what still reaches 3 units
//     of the peek over the braking ticks left, N being the distance to the peek;
//   - Settle: arrived (within 3 units at any time, or within 16 once the braking has run its
//     ticks); the bot stands still, and after the settle ticks it is at its peek.
// A bot that crouches at its peek presses the crouch button once it is within
// clamp(speed x 0.18, 32, 64) units of it, in the Approach and Brake phases.
//
// StepSprayBotMovement decides one tick of one record from where the bot stands now; the module
// reads the bot, calls it and carries out the answer. Pure; any thread; nothing throws.

#include <cstdint>

#include "content/scenario/spray_scenario.h"
#include "players/player_identity.h"
#include "players/player_view.h"

namespace vorelix::spray {

// Braking and settling take 0.09 s and 0.12 s: 5.76 and 7.68 ticks, rounded up.
inline constexpr std::int32_t kSprayBotBrakeTicks = 6;
inline constexpr std::int32_t kSprayBotSettleTicks = 8;
inline constexpr float kSprayBotTickSeconds = 1.0F / 64.0F;
// Within this the bot has arrived, whatever its phase.
inline constexpr float kSprayBotArrivalDistance = 3.0F;
// Within this the bot has arrived once it has braked for the brake ticks.
inline constexpr float kSprayBotBrakeArrivalDistance = 16.0F;
// Farther than this from its hide position a point bot is prepared again before it peeks.
inline constexpr float kSprayBotHideTolerance = 96.0F;

enum class SprayBotMovementPhase : std::uint8_t {
    kApproach = 0,
    kBrake = 1,
    kSettle = 2,
};

struct SprayBotMovement {
    players::PlayerRef bot;
    std::uint64_t scenarioBotIndex = 0;  // into the current scenario's bots; handed back on arrival
    players::PlayerVector target{};      // the peek position
    players::PlayerVector targetAngles{};  // pitch 0, the peek yaw, roll 0
    bool crouchAtPeek = false;
    bool crouchInputStarted = false;
    bool userCommandDriven = false;  // the slot's path mover moves it; the movement tick skips it
    float speed = 0.0F;              // units per second: the bot weapon's maximum speed
    std::int32_t brakeTicks = kSprayBotBrakeTicks;
    std::int32_t settleTicks = kSprayBotSettleTicks;
    std::int32_t phaseTicks = 0;  // ticks counted in the Brake or Settle phase
    SprayBotMovementPhase phase = SprayBotMovementPhase::kApproach;
    std::uint64_t sessionGeneration = 0;
    std::uint64_t waveGeneration = 0;
};

// A new record in its Approach phase for the bot of `entry` (a point bot) that walks at `speed`.
SprayBotMovement MakeSprayBotMovement(const players::PlayerRef& bot,
                                      std::uint64_t scenario_bot_index,
                                      const content::SprayBotScenario& entry, float speed,
                                      std::uint64_t session_generation,
                                      std::uint64_t wave_generation) noexcept;

// The vector from `start` to `target` in the horizontal plane scaled to `speed`, z = 0; the zero
// vector when the horizontal distance is at most 0.001 or the speed is not positive, and also
// when either is not finite (no direction, or no velocity the game could take).
players::PlayerVector HorizontalVelocityToward(const players::PlayerVector& start,
                                               const players::PlayerVector& target,
                                               float speed) noexcept;

// Within kSprayBotArrivalDistance of the peek: a bot found there is at its peek at once.
bool IsSprayBotAtPeek(const players::PlayerVector& position,
                      const players::PlayerVector& peek) noexcept;

// Within kSprayBotHideTolerance of the hide position: no repair before the peek.
bool IsSprayBotNearHidePosition(const players::PlayerVector& position,
                                const players::PlayerVector& hide) noexcept;

// How near its peek a crouching bot moving at `speed` presses the crouch button:
// clamp(speed x 0.18, 32, 64). The velocity route passes the record's speed, the path mover's
// near-target report the bot's current horizontal speed.
float SprayCrouchInputDistance(float speed) noexcept;

// True when a record that crouches at its peek and has not pressed the button yet should press
// it now, `distance` from its peek at `speed`.
bool ShouldStartSprayCrouchInput(const SprayBotMovement& movement, float distance,
                                 float speed) noexcept;

// What one movement tick does with one velocity-moved record.
struct SprayBotMovementStep {
    // The record after the tick; the module stores the three.
    SprayBotMovementPhase phase = SprayBotMovementPhase::kApproach;
    std::int32_t phaseTicks = 0;
    bool crouchInputStarted = false;
    // The horizontal velocity to write this tick (written in every phase).
    float velocityX = 0.0F;
    float velocityY = 0.0F;
    // The crouch button goes on now ("bot-crouch-input-started").
    bool startCrouchInput = false;
    // Arrived this tick: view angles to the record's target angles, move type walk, then the
    // (zero) velocity ("bot-movement-settling").
    bool settling = false;
    // Settled for its ticks: the (zero) velocity, base velocity cleared, move type walk; the
    // record goes and the bot is at its peek ("bot-movement-completed").
    bool completed = false;
};

SprayBotMovementStep StepSprayBotMovement(const SprayBotMovement& movement,
                                          const players::PlayerVector& position) noexcept;

}  // namespace vorelix::spray
