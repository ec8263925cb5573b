/*
 * Computes one tick of a bot's walk to its peek from the record and the bot's present position,
 * changing neither. The caller stores the returned phase, tick count and crouch flag and passes
 * them in again on the next tick; without that the walk would not progress. Each step tests
 * settling first, then the crouch button, arrival and braking, and the first phase decision that
 * applies ends it. Velocity is aimed afresh from the current position, so a bot pushed sideways is
 * steered back.
 */
#include "spray/spray_bot_movement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "training/services/bot_path_progress.h"

namespace vorelix::spray {

namespace {

constexpr float kSprayBotMovementMinDistance = 0.001F;
constexpr float kSprayBotCrouchSpeedFactor = 0.18F;
constexpr float kSprayBotCrouchMinDistance = 32.0F;
constexpr float kSprayBotCrouchMaxDistance = 64.0F;

// The phase counter never wraps, however long a bot stays in one phase.
std::int32_t SprayBotNextPhaseTick(std::int32_t ticks) noexcept {
    return ticks < std::numeric_limits<std::int32_t>::max() ? ticks + 1 : ticks;
}

// The braking speed of the k-th braking tick, `distance` from the peek.
float SprayBotBrakeSpeed(const SprayBotMovement& movement, std::int32_t k,
                         float distance) noexcept {
    // At least 1, so a record with zero brake ticks does not divide by zero.
    const float brake_ticks = static_cast<float>(std::max(1, movement.brakeTicks));
    const float t = std::clamp(static_cast<float>(k) / brake_ticks, 0.0F, 1.0F);
    const float falling = (1.0F - t) * movement.speed;
    // Ticks left including this one, in 64 bits so the arithmetic cannot overflow; past the
    // planned ticks it stays 1. With speed 250, 6 brake ticks, k = 3 and distance 13, falling is
    // 125, left is 4, reaching is 10 / (4/64) = 160, and the result is 160.
    const std::int64_t left =
        std::max<std::int64_t>(1, std::int64_t{movement.brakeTicks} - std::int64_t{k} + 1);
    const float reaching = std::max(0.0F, (distance - kSprayBotArrivalDistance) /
                                              (static_cast<float>(left) * kSprayBotTickSeconds));
    return std::min(movement.speed, std::max(falling, reaching));
}

void SetSprayBotStepVelocity(SprayBotMovementStep& step, const players::PlayerVector& position,
                             const players::PlayerVector& target, float speed) noexcept {
    const players::PlayerVector velocity = HorizontalVelocityToward(position, target, speed);
    step.velocityX = velocity[0];
    step.velocityY = velocity[1];
}

}  // namespace

SprayBotMovement MakeSprayBotMovement(const players::PlayerRef& bot,
                                      std::uint64_t scenario_bot_index,
                                      const content::SprayBotScenario& entry, float speed,
                                      std::uint64_t session_generation,
                                      std::uint64_t wave_generation) noexcept {
    SprayBotMovement movement;
    movement.bot = bot;
    movement.scenarioBotIndex = scenario_bot_index;
    movement.target = entry.peek_position.position;
    movement.targetAngles = {0.0F, entry.peek_position.angles[1], 0.0F};
    movement.crouchAtPeek = entry.crouching;
    movement.speed = speed;
    movement.sessionGeneration = session_generation;
    movement.waveGeneration = wave_generation;
    return movement;
}

players::PlayerVector HorizontalVelocityToward(const players::PlayerVector& start,
                                               const players::PlayerVector& target,
                                               float speed) noexcept {
    const float dx = target[0] - start[0];
    const float dy = target[1] - start[1];
    const float length = std::hypot(dx, dy);
    // The negated comparisons also reject NaN. Too short a length gives no usable direction to
    // divide by. For an offset of (30, 40) at speed 250 the length is 50 and the velocity (150,
    // 200).
    if (!(length > kSprayBotMovementMinDistance) || !std::isfinite(length) || !(speed > 0.0F) ||
        !std::isfinite(speed)) {
        return {0.0F, 0.0F, 0.0F};
    }
    return {speed * (dx / length), speed * (dy / length), 0.0F};
}

bool IsSprayBotAtPeek(const players::PlayerVector& position,
                      const players::PlayerVector& peek) noexcept {
    return training::HorizontalDistance(position, peek) <= kSprayBotArrivalDistance;
}

bool IsSprayBotNearHidePosition(const players::PlayerVector& position,
                                const players::PlayerVector& hide) noexcept {
    return training::HorizontalDistance(position, hide) <= kSprayBotHideTolerance;
}

float SprayCrouchInputDistance(float speed) noexcept {
    // Speed 250 gives 45 units; speed 100 gives 18, raised to 32; speed 400 gives 72, cut to 64.
    return std::clamp(speed * kSprayBotCrouchSpeedFactor, kSprayBotCrouchMinDistance,
                      kSprayBotCrouchMaxDistance);
}

bool ShouldStartSprayCrouchInput(const SprayBotMovement& movement, float distance,
                                 float speed) noexcept {
    // The started flag makes this a one-time press, provided the caller stores it back in the
    // record.
    return movement.crouchAtPeek && !movement.crouchInputStarted &&
           distance <= SprayCrouchInputDistance(speed);
}

SprayBotMovementStep StepSprayBotMovement(const SprayBotMovement& movement,
                                          const players::PlayerVector& position) noexcept {
    // The velocity starts at zero, so the early returns for settling and completion stop the bot
    // without setting it.
    SprayBotMovementStep step;
    step.phase = movement.phase;
    step.phaseTicks = movement.phaseTicks;
    step.crouchInputStarted = movement.crouchInputStarted;

    if (movement.phase == SprayBotMovementPhase::kSettle) {
        // Arrival stored 0, so with 8 settle ticks the eighth call after it completes. The
        // position is not looked at again in this phase.
        step.phaseTicks = SprayBotNextPhaseTick(movement.phaseTicks);
        step.completed = step.phaseTicks >= movement.settleTicks;
        return step;
    }

    const float distance = training::HorizontalDistance(position, movement.target);
    // Tested before arrival because the settle branch never presses the button: a bot that comes
    // within both distances in one tick must still crouch.
    if (ShouldStartSprayCrouchInput(movement, distance, movement.speed)) {
        step.startCrouchInput = true;
        step.crouchInputStarted = true;
    }
    // The looser limit counts braking ticks already done: after 6 of them a bot 10 units away has
    // arrived, one 20 units away keeps moving.
    if (distance <= kSprayBotArrivalDistance ||
        (movement.phaseTicks >= movement.brakeTicks && distance <= kSprayBotBrakeArrivalDistance)) {
        step.phase = SprayBotMovementPhase::kSettle;
        step.phaseTicks = 0;
        step.settling = true;
        return step;
    }
    if (movement.phase == SprayBotMovementPhase::kApproach) {
        // Speed falling evenly to zero covers half the full-speed distance: 6 ticks at 250 give
        // 11.72 units, plus 3 for the arrival radius, so braking starts at about 14.72.
        const float braking_distance =
            static_cast<float>(movement.brakeTicks) * movement.speed * kSprayBotTickSeconds * 0.5F +
            kSprayBotArrivalDistance;
        if (distance > braking_distance) {
            SetSprayBotStepVelocity(step, position, movement.target, movement.speed);
            return step;
        }
        // No return here: the tick that enters the phase is also its first braking tick, counted
        // as k = 1 below.
        step.phase = SprayBotMovementPhase::kBrake;
        step.phaseTicks = 0;
    }
    step.phaseTicks = SprayBotNextPhaseTick(step.phaseTicks);
    SetSprayBotStepVelocity(step, position, movement.target,
                            SprayBotBrakeSpeed(movement, step.phaseTicks, distance));
    return step;
}

}  // namespace vorelix::spray
