// The per-tick task of BotPathMovementService: the bot and owner confirmed, the bot read, then
// one step of the movement (bot_path_movement_service.h).
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "training/services/bot_path_movement_service.h"
#include "training/services/bot_path_progress.h"

namespace vorelix::training {
namespace {

// Horizontal distances in world units. Within 4 the bot counts as there; within 18 a UserCmd
// movement switches to counter-steering, and a bot that stops getting closer starts collecting
// stall ticks.
constexpr float kArrivalDistance = 4.0F;
constexpr float kSettleDistance = 18.0F;
// The bot must beat its best distance by more than this to count as progress, so small jitter
// around the target cannot keep clearing the stall count.
constexpr float kStallImprovement = 0.5F;
constexpr std::int32_t kStallTicks = 20;
constexpr float kStallHeight = 18.0F;
constexpr float kStallVerticalSpeed = 48.0F;
constexpr float kJumpArmDistance = 20.0F;
constexpr float kPredicateVerticalSpeed = 24.0F;
constexpr float kLandedHeight = 2.0F;
constexpr float kLandedVerticalSpeed = 24.0F;
constexpr float kTakeOffLevel = 3.0F;
constexpr float kTakeOffVerticalSpeed = 6.0F;
constexpr std::int32_t kFallbackGroundTicks = 2;
constexpr float kFallbackJumpSpeed = 280.0F;
// These three end a stop: a horizontal speed of at most 20 counts as stopped, three such ticks
// finish it, and in UserCmd mode the eighth tick finishes it at whatever speed is left.
constexpr float kStoppedSpeed = 20.0F;
constexpr std::int32_t kSettleTicks = 3;
constexpr std::int32_t kCounterStopTicks = 8;

float PathHorizontalSpeed(const players::PlayerVector& velocity) noexcept {
    return std::hypot(velocity[0], velocity[1]);
}

// `speed` times the unit direction from `from` to `to`; zero for a distance of at most 0.001 or a
// speed of at most 0.
std::pair<float, float> PathToward(const players::PlayerVector& from,
                                   const players::PlayerVector& to, float speed) noexcept {
    const float dx = to[0] - from[0];
    const float dy = to[1] - from[1];
    const float length = std::hypot(dx, dy);
    // Written as negated comparisons so that a NaN length or speed also gives zero instead of
    // reaching the division. Otherwise the offset is scaled to the speed: (30, 40) has length 50,
    // so at speed 250 the result is (150, 200).
    if (!(length > 0.001F) || !(speed > 0.0F)) {
        return {0.0F, 0.0F};
    }
    return {speed * dx / length, speed * dy / length};
}

// "vertical-velocity=" and the vertical speed with two decimals.
void AssignVerticalNote(std::string& note, float vertical) noexcept {
    // Large enough for any finite float: 18 characters of label, a sign, up to 39 digits, the
    // point and two decimals make 61, plus the terminator.
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof(buffer), "vertical-velocity=%.2f",
                                     static_cast<double>(vertical));
    runtime::AssignErrorView(note, length > 0 ? std::string_view(buffer) : std::string_view());
}

}  // namespace

void BotPathMovementService::RunTick(std::uint64_t generation) noexcept {
    // Read once, because a callable run in the tick may change the setting; asking again
    // afterwards could pair an end time with a start of 0. The generation is passed on by value
    // since the movement may be gone by the time of the report.
    const bool timed = DiagnosticsEnabled();
    const std::int64_t started = timed ? os::SteadyNowNs() : 0;
    RunTickSteps(generation);
    if (timed) {
        ReportTickStage(generation, os::SteadyNowNs() - started);
    }
}

void BotPathMovementService::RunTickSteps(std::uint64_t generation) noexcept {
    // A task whose cancellation failed still arrives here with its old generation and must not
    // touch the movement that replaced it.
    if (!active_ || !IsCurrent(generation) || players_ == nullptr) {
        return;
    }
    if (movement_->livenessCheck) {
        // Held outside the movement while it runs: it may end the movement it belongs to.
        BotPathLivenessCheck check = std::move(movement_->livenessCheck);
        const bool live = check(movement_->contextValue1, movement_->contextValue2);
        // The check may have stopped the service or started another movement. The callable goes
        // back only into the movement it came from, and that movement's answer must not abort its
        // successor.
        if (!IsCurrent(generation)) {
            return;
        }
        movement_->livenessCheck = std::move(check);
        if (!live) {
            Abort("generation-inactive");
            return;
        }
    }

    std::string error;
    const players::PlayerIdentity botIdentity = movement_->bot;
    bool alive = false;
    std::optional<players::PlayerRef> bot;
    // A slot can be taken over by another player, so the player found there counts as the same bot
    // only when the session matches too. The conditions run left to right: the reference is used
    // only once it is known to exist.
    if (botIdentity.IsComplete()) {
        bot = players_->LookupPlayerBySlot(botIdentity.slot, error);
    }
    if (!bot || bot->sessionId != botIdentity.sessionId || players_->IsHuman(*bot) ||
        !players_->IsAlive(*bot, alive, error) || !alive) {
        // The lookup's own message becomes the abort reason when there is one. It lives in a local
        // string, so it outlasts the movement that the abort removes.
        Abort(error.empty() ? std::string_view("bot-invalid") : std::string_view(error));
        return;
    }
    const std::optional<players::PlayerRef> owner =
        players_->ResolvePlayerObject(movement_->owner, error);
    // The bot's check left this true; it is cleared so that the owner's state rests on the owner's
    // own read.
    alive = false;
    if (!owner || players_->IsBot(*owner) || !players_->IsAlive(*owner, alive, error) || !alive) {
        Abort(error.empty() ? std::string_view("owner-invalid") : std::string_view(error));
        return;
    }

    players::PlayerVector position{};
    players::PlayerVector velocity{};
    if (!players_->GetPosition(*bot, position, error)) {
        Abort(error.empty() ? std::string_view("position-read-failed") : std::string_view(error));
        return;
    }
    if (!players_->GetVelocity(*bot, velocity, error)) {
        Abort(error.empty() ? std::string_view("velocity-read-failed") : std::string_view(error));
        return;
    }

    const TickResult result = AdvanceTick(position, velocity, error);
    // The observer or the predicate may have ended the movement inside the step. Completing or
    // aborting now would then hit a newer movement or none.
    if (!IsCurrent(generation)) {
        return;
    }
    switch (result) {
        case TickResult::kArrived:
            Complete(kBotPathOutcomeReachedDestination, "destination-reached");
            break;
        case TickResult::kTimedOut:
            Complete(kBotPathOutcomeTimedOut, "movement-timeout");
            break;
        case TickResult::kFailed:
            Abort(error.empty() ? std::string_view("movement-update-failed")
                                : std::string_view(error));
            break;
        case TickResult::kContinue:
            break;
    }
}

BotPathMovementService::TickResult BotPathMovementService::AdvanceTick(
    const players::PlayerVector& position, const players::PlayerVector& velocity,
    std::string& error) noexcept {
    // Drops text left by the earlier lookups, so a failure below reports its own message or the
    // general fallback.
    error.clear();
    const std::uint64_t generation = movement_->generation;
    if (movement_->targetIndex >= movement_->points.size()) {
        runtime::AssignErrorView(error, "Bot path movement target index is out of range.");
        return TickResult::kFailed;
    }
    const players::PlayerVector target = movement_->points[movement_->targetIndex];
    const float distance = HorizontalDistance(position, target);
    const float speed = PathHorizontalSpeed(velocity);
    // Stored before the observer runs, so the movement it receives already carries this tick's
    // reading.
    movement_->lastSample = {position, velocity, target, distance, true};

    if (movement_->progressObserver) {
        // Moved out for the call for the same reason as the liveness check, and put back only
        // while this movement is still the running one.
        BotPathProgressObserver observer = std::move(movement_->progressObserver);
        observer(*movement_, distance, speed);
        if (!IsCurrent(generation)) {
            return TickResult::kContinue;
        }
        movement_->progressObserver = std::move(observer);
    }

    const bool userCmdMode = movement_->mode == 1;
    // Once a stop has begun, later ticks only continue it: the predicate is not asked again, and
    // the stall, time limit and steering steps below are skipped.
    if (movement_->earlyStop) {
        return userCmdMode ? StepUserCmdCounterStop(*movement_, velocity)
                           : CompleteEarly(*movement_, velocity, error);
    }

    if (movement_->earlyCompletionPredicate) {
        // The predicate is asked only while the bot is vertically calm. A vertical speed of 30
        // skips it and leaves the note "vertical-velocity=30.00"; exactly 24 still asks.
        if (std::fabs(velocity[2]) > kPredicateVerticalSpeed) {
            ++movement_->verticalSkips;
            AssignVerticalNote(movement_->lastPredicateNote, velocity[2]);
        } else {
            ++movement_->predicateChecks;
            std::string note;
            const bool timed = DiagnosticsEnabled();
            const std::int64_t started = timed ? os::SteadyNowNs() : 0;
            BotPathEarlyCompletionPredicate predicate =
                std::move(movement_->earlyCompletionPredicate);
            const bool answer =
                predicate(players::RefOf(movement_->bot), players::RefOf(movement_->owner), note);
            const std::int64_t elapsed = timed ? os::SteadyNowNs() - started : 0;
            if (!IsCurrent(generation)) {
                return TickResult::kContinue;
            }
            movement_->earlyCompletionPredicate = std::move(predicate);
            if (timed) {
                ReportPredicateStage(*movement_, elapsed, answer, note);
            }
            if (answer) {
                // Latched, with both stop counters starting from zero, and the first stopping step
                // is taken in this same tick.
                movement_->earlyStop = true;
                movement_->settleCount = 0;
                movement_->counterTicks = 0;
                LogEarlyStopStarted(
                    *movement_, position, velocity,
                    note.empty() ? std::string_view("early-completion") : std::string_view(note));
                return userCmdMode ? StepUserCmdCounterStop(*movement_, velocity)
                                   : CompleteEarly(*movement_, velocity, error);
            }
            if (note.empty()) {
                runtime::AssignErrorView(movement_->lastPredicateNote, "predicate-false");
            } else {
                movement_->lastPredicateNote.swap(note);
            }
        }
    }

    BotPathMovementState& movement = *movement_;
    const bool threePoints = movement.points.size() == 3;
    // The target and distance above were read before arming, so this tick still steers toward the
    // take-off point; the landing point takes over on the next tick. The jump phase below is
    // worked out after arming and so already applies.
    if (threePoints && movement.stage == BotPathMovementStage::kToTakeOff &&
        movement.targetIndex == 1 &&
        HorizontalDistance(position, movement.points[1]) <= kJumpArmDistance) {
        ArmJump(movement);
    }
    const bool jumpPhase =
        movement.targetIndex == 2 && (movement.stage == BotPathMovementStage::kJumpArmed ||
                                      movement.stage == BotPathMovementStage::kJumped);

    // The best distance moves only on a gain of more than 0.5, so slow creep adds up. With a best
    // of 15.0, a distance of 14.6 counts as a stall tick, while 14.4 becomes the new best and
    // clears the count. Beyond 18 units the count stays at zero.
    if (movement.bestDistance > distance + kStallImprovement) {
        movement.bestDistance = distance;
        movement.stallTicks = 0;
    } else if (distance <= kSettleDistance) {
        ++movement.stallTicks;
    } else {
        movement.stallTicks = 0;
    }
    // The height and vertical speed limits keep a bot on another level, or one that is falling,
    // from being taken as arrived because it is horizontally close.
    if (distance <= kSettleDistance && movement.stallTicks >= kStallTicks &&
        std::fabs(position[2] - target[2]) <= kStallHeight &&
        std::fabs(velocity[2]) <= kStallVerticalSpeed) {
        return TickResult::kArrived;
    }

    const double elapsedSeconds =
        static_cast<double>(os::SteadyNowNs() - movement.startTimeNs) / 1'000'000'000.0;
    // Tested after the stall arrival but before the 4-unit arrival, so a bot that gets within 4
    // units on the very tick its time is up is reported as timed out.
    if (elapsedSeconds >= static_cast<double>(movement.timeoutSeconds)) {
        return TickResult::kTimedOut;
    }

    if (userCmdMode) {
        // Settling is one-way: after the first tick within 18 units the bot keeps counter-steering
        // even if it drifts out again. Until then the direction is refreshed each tick for
        // ApplyBotUserCmd to turn into moves.
        if (!movement.userCmdSettled && distance > kSettleDistance) {
            movement.steeringDirection = ComputeHorizontalDirection(position, target);
            return TickResult::kContinue;
        }
        movement.userCmdSettled = true;
        return StepUserCmdCounterStop(movement, velocity);
    }

    if (distance <= kArrivalDistance) {
        if (!jumpPhase) {
            return TickResult::kArrived;
        }
        // During a jump, being horizontally close is not enough, since the bot may still be
        // passing above the landing point. It must be within 2 units of its height with little
        // vertical speed; otherwise the movement goes on.
        const bool landed = std::fabs(position[2] - target[2]) <= kLandedHeight &&
                            position[2] <= target[2] + kLandedHeight &&
                            std::fabs(velocity[2]) <= kLandedVerticalSpeed;
        if (landed) {
            return TickResult::kArrived;
        }
    }

    if (jumpPhase) {
        const players::PlayerVector& takeOff = movement.points[1];
        // Either sign proves the jump happened: more than 3 units above the take-off point, or
        // rising faster than 6. The stage then moves on, which rules out the fallback jump.
        const bool airborne =
            position[2] > takeOff[2] + kTakeOffLevel || velocity[2] > kTakeOffVerticalSpeed;
        if (airborne) {
            if (movement.stage == BotPathMovementStage::kJumpArmed) {
                movement.stage = BotPathMovementStage::kJumped;
                movement.groundTicks = 0;
            }
        } else if (movement.stage == BotPathMovementStage::kJumpArmed &&
                   !movement.jumpFallbackUsed) {
            const bool level = std::fabs(position[2] - takeOff[2]) <= kTakeOffLevel;
            players::PlayerVector current{};
            // Read afresh rather than taken from the tick's sample, so a vertical speed gained
            // since then prevents a second jump on top of the first.
            if (!players_->GetVelocity(players::RefOf(movement.bot), current, error)) {
                return TickResult::kFailed;
            }
            const bool still = std::fabs(current[2]) <= kTakeOffVerticalSpeed;
            if (level && still) {
                // The ground ticks must follow each other; one tick off the level or with vertical
                // movement starts the count again. The second one gives the single fallback jump.
                ++movement.groundTicks;
                if (movement.groundTicks >= kFallbackGroundTicks) {
                    movement.jumpFallbackUsed = true;
                    movement.stage = BotPathMovementStage::kJumped;
                    movement.groundTicks = 0;
                    const auto [vx, vy] = PathToward(position, movement.points[2], movement.speed);
                    if (!UpdateVelocity(movement.bot, vx, vy, false, kFallbackJumpSpeed, error)) {
                        return TickResult::kFailed;
                    }
                    PrintEvent(false, "path-movement-jump-fallback", movement.pathName,
                               "jump-fallback");
                }
            } else {
                movement.groundTicks = 0;
            }
        }
    }

    const auto [vx, vy] = PathToward(position, target, movement.speed);
    // Outside the jump phase the vertical speed is written as 0. During it the bot's current
    // vertical speed is kept, so steering does not cancel a jump, including a fallback jump
    // written just above.
    if (!UpdateVelocity(movement.bot, vx, vy, !jumpPhase, std::nullopt, error)) {
        return TickResult::kFailed;
    }
    return TickResult::kContinue;
}

void BotPathMovementService::ArmJump(BotPathMovementState& movement) noexcept {
    if (movement.points.size() != 3) {
        return;
    }
    movement.targetIndex = 2;
    movement.stage = BotPathMovementStage::kJumpArmed;
    movement.jumpFallbackUsed = false;
    movement.groundTicks = 0;
    movement.bestDistance = std::numeric_limits<float>::max();
    movement.stallTicks = 0;
    PrintEvent(false, "path-movement-jump-armed", movement.pathName, "jump-armed");
}

BotPathMovementService::TickResult BotPathMovementService::CompleteEarly(
    BotPathMovementState& movement, const players::PlayerVector& velocity,
    std::string& error) noexcept {
    // Taken from the reading made before this tick's freeze, so a tick counts as settled only if
    // the bot was already slow when it began. Faster than 20 restarts the count, and the third
    // slow tick in a row completes the movement.
    const float speed = PathHorizontalSpeed(velocity);
    if (!Freeze(movement.bot, error)) {
        return TickResult::kFailed;
    }
    if (speed > kStoppedSpeed) {
        movement.settleCount = 0;
        return TickResult::kContinue;
    }
    ++movement.settleCount;
    if (movement.settleCount < kSettleTicks) {
        return TickResult::kContinue;
    }
    PrintEvent(false, "path-movement-early-counter-stop-completed", movement.pathName,
               "early-completion");
    return TickResult::kArrived;
}

BotPathMovementService::TickResult BotPathMovementService::StepUserCmdCounterStop(
    BotPathMovementState& movement, const players::PlayerVector& velocity) noexcept {
    ++movement.counterTicks;
    const float speed = PathHorizontalSpeed(velocity);
    // Steers against the current motion: velocity (30, 40) has speed 50 and gives direction (-0.6,
    // -0.8). The speed test also keeps the division away from zero.
    if (speed > kStoppedSpeed && movement.counterTicks < kCounterStopTicks) {
        movement.settleCount = 0;
        movement.steeringDirection = {-velocity[0] / speed, -velocity[1] / speed, 0.0F};
        return TickResult::kContinue;
    }
    // Slow enough, or out of ticks: the steering is released. A bot that first slows on tick 3
    // arrives on tick 5, while one still fast on tick 8 arrives there, so the stop takes at most
    // eight ticks.
    movement.steeringDirection = {0.0F, 0.0F, 0.0F};
    ++movement.settleCount;
    return movement.settleCount >= kSettleTicks || movement.counterTicks >= kCounterStopTicks
               ? TickResult::kArrived
               : TickResult::kContinue;
}

}  // namespace vorelix::training
