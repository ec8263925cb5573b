#pragma once
// BotPathMovementService: moves one bot along a short path of two or three points, once per game
// tick, until it arrives, runs out of time, is stopped or fails.
//
// Two ways of moving the bot:
//   velocity mode  every tick the service writes the pawn's velocity toward the current target;
//   UserCmd mode   (two points only) every tick the service works out a steering direction, and
//                  the owner hands each of the bot's commands to ApplyBotUserCmd, which turns it
//                  into forward and side moves and the movement buttons.
// A three-point path is start, take-off and landing: at 20 units from the take-off point the
// service arms a jump and heads for the landing point; a bot still standing on the take-off
// level two ticks later is made to jump (once). Distances and speeds are horizontal.
//
// A movement completes when the bot is within 4 units of its target (landed, on a jump), when it
// has been held within 18 units without getting closer for 20 ticks, or when the owner's
// early-completion predicate answered yes and the bot has been brought to a stop; it times out
// after the path's length at its speed plus a margin. Completion calls the completion callback;
// stops (by the owner, a new start, Prepare or Reset) and aborts (the liveness check, a bot or
// owner gone, a failed read or write) do not. Whenever a movement ends, a live bot is frozen.
//
// One console line per event through Log::Printf, "[VORELIX] <level> bot path movement
// event=...": warnings always, debug lines only while the developer diagnostics are bound and
// enabled, as are the early-completion lines and the slow tick and predicate stage records
// (bot_path_movement_diagnostics.cpp).
//
// The generation rises at every start, stop, completion, abort, reset and failed scheduling, so
// the tick task of an ended movement does nothing even when its cancellation failed.
//
// Game thread only; nothing throws out of the service. The callables run synchronously inside
// the tick and must not throw; they may stop or restart the service but not destroy it. The
// player service and the resource scope must outlive the binding (Reset ends it).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/usercmd/user_cmd_bot_writer.h"
#include "engine/usercmd/user_cmd_sample_reader.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "players/player_identity.h"
#include "players/player_view.h"
#include "runtime/training_developer_diagnostics.h"

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::runtime {
class ModuleResourceScope;
}  // namespace vorelix::runtime

namespace vorelix::training {

struct BotPathMovementState;
struct BotPathMovementCompletion;

// Three-point paths go 1 -> 2 (jump armed) -> 3 (airborne, or the fallback jump given).
enum class BotPathMovementStage : std::uint8_t {
    kTwoPoint = 0,
    kToTakeOff = 1,
    kJumpArmed = 2,
    kJumped = 3,
};

inline constexpr std::uint8_t kBotPathOutcomeReachedDestination = 0;
inline constexpr std::uint8_t kBotPathOutcomeTimedOut = 1;

// "reached-destination", "timed-out", or "unknown" for another value.
std::string_view BotPathMovementOutcomeName(std::uint8_t outcome) noexcept;

// Asked every tick with the request's two context values; false aborts the movement.
using BotPathLivenessCheck = std::function<bool(std::uint64_t context1, std::uint64_t context2)>;
// True when the bot should stop and complete; `note` may say why.
using BotPathEarlyCompletionPredicate = std::function<bool(
    const players::PlayerRef& bot, const players::PlayerRef& owner, std::string& note)>;
using BotPathProgressObserver = std::function<void(
    const BotPathMovementState& movement, float remaining_distance, float horizontal_speed)>;
using BotPathCompletionCallback = std::function<void(const BotPathMovementCompletion& completion)>;

// What Start is asked; the caller keeps what the pointers and views name alive for the call.
struct BotPathMovementStartRequest {
    const players::PlayerRef* bot = nullptr;
    const players::PlayerRef* owner = nullptr;
    std::span<const players::PlayerVector> points;  // 2 or 3
    std::string_view pathName;
    bool userCmdMode = false;
    // World units per second; finite and positive unless in UserCmd mode.
    float speed = 0.0F;
    // Opaque; handed to the liveness check and back in the completion.
    std::uint64_t contextValue1 = 0;
    std::uint64_t contextValue2 = 0;
    // The stop reason of a movement this start replaces; empty means "path-restart".
    std::string_view restartReason;
    BotPathLivenessCheck livenessCheck;
    BotPathEarlyCompletionPredicate earlyCompletionPredicate;
    BotPathProgressObserver progressObserver;
    BotPathCompletionCallback completionCallback;
};

// The tick's reading of the bot.
struct BotPathMovementSample {
    players::PlayerVector position{};
    players::PlayerVector velocity{};
    players::PlayerVector targetPoint{};
    float remainingDistance = 0.0F;
    bool hasSample = false;
};

// The running movement.
struct BotPathMovementState {
    players::PlayerIdentity bot;
    players::PlayerIdentity owner;
    std::vector<players::PlayerVector> points;
    std::string pathName;
    BotPathLivenessCheck livenessCheck;
    BotPathEarlyCompletionPredicate earlyCompletionPredicate;
    BotPathProgressObserver progressObserver;
    BotPathCompletionCallback completionCallback;
    std::uint64_t contextValue1 = 0;
    std::uint64_t contextValue2 = 0;
    // The service generation this start raised it to.
    std::uint64_t generation = 0;
    // The point the bot heads for.
    std::uint64_t targetIndex = 1;
    std::uint8_t mode = 0;             // 1 UserCmd mode, 0 velocity mode
    void* movementServices = nullptr;  // UserCmd mode: the bot's, else null
    BotPathMovementStage stage = BotPathMovementStage::kTwoPoint;
    bool earlyStop = false;
    bool userCmdSettled = false;
    std::int32_t settleCount = 0;
    std::int32_t counterTicks = 0;
    players::PlayerVector steeringDirection{};  // z always 0
    std::uint64_t previousMovementButtons = 0;
    std::uint32_t predicateChecks = 0;
    std::uint32_t verticalSkips = 0;
    std::string lastPredicateNote;
    BotPathMovementSample lastSample;
    bool jumpFallbackUsed = false;
    std::int32_t groundTicks = 0;
    float bestDistance = 0.0F;
    std::int32_t stallTicks = 0;
    std::int64_t startTimeNs = 0;
    float timeoutSeconds = 0.0F;
    float speed = 0.0F;
};

struct BotPathMovementCompletion {
    players::PlayerIdentity bot;
    players::PlayerIdentity owner;
    std::uint64_t contextValue1 = 0;
    std::uint64_t contextValue2 = 0;
    std::uint64_t generation = 0;
    std::uint8_t outcome = kBotPathOutcomeReachedDestination;
    std::string pathName;
};

struct BotPathMovementCounters {
    std::uint64_t starts = 0;
    std::uint64_t completions = 0;  // arrived
    std::uint64_t timeouts = 0;
    std::uint64_t stops = 0;
    std::uint64_t aborts = 0;
    std::uint64_t tickSchedulingFailures = 0;
};

// The unit vector from `from` to `to` in the horizontal plane (z 0); zero when the horizontal
// distance is at most 0.001.
players::PlayerVector ComputeHorizontalDirection(const players::PlayerVector& from,
                                                 const players::PlayerVector& to) noexcept;

// A movement's time limit in seconds: the path's length over the timing speed (200 in UserCmd
// mode, else `speed`, at least 1), plus 1 for three points, plus 2, and at least 4.
float ComputeBotPathTimeout(std::span<const players::PlayerVector> points, bool user_cmd_mode,
                            float speed) noexcept;

// What a command carries to steer along `direction` with the view turned to `yaw_degrees`: the
// forward and left moves and the movement buttons they press (forward 0x8, back 0x10, left
// 0x200, right 0x400; a move within 0.05 of 0 presses nothing).
struct BotPathUserCmdSteering {
    float forwardMove = 0.0F;
    float leftMove = 0.0F;
    std::uint64_t buttons = 0;
};
BotPathUserCmdSteering SteerBotPathUserCmd(const players::PlayerVector& direction,
                                           float yaw_degrees) noexcept;

class BotPathMovementService {
  public:
    // The four buttons a path command presses, cleared from the command's words.
    static constexpr std::uint64_t kSteeringButtons = 0x618;
    // The engine's walking move type.
    static constexpr std::uint8_t kWalkMoveType = 2;

    BotPathMovementService() = default;
    ~BotPathMovementService();
    BotPathMovementService(const BotPathMovementService&) = delete;
    BotPathMovementService& operator=(const BotPathMovementService&) = delete;

    // Stops ("prepare"), binds the services (kept) and the owner name (copied; empty when the
    // copy fails).
    void Prepare(players::PlayerService* players, runtime::ModuleResourceScope* scope,
                 std::string_view owner_name,
                 const TrainingDeveloperDiagnostics* diagnostics) noexcept;
    // Stops ("reset"), unbinds and zeroes everything but the generation, which rises.
    void Reset() noexcept;
    // Ends a running movement with the request's restart reason once the request passed its
    // checks, then starts this one.
    bool Start(const BotPathMovementStartRequest& request, std::string& error) noexcept;
    // Ends the running movement, if any, without its completion callback.
    void Stop(std::string_view reason) noexcept;
    // One of the bot's commands, while a UserCmd-mode movement of that MovementServices runs:
    // its moves and buttons steer along the tick's direction. True when the command changed.
    bool ApplyBotUserCmd(void* movement_services, movement::UserCmdSnapshot& command,
                         std::string& error) noexcept;

    // ---- Developer diagnostics (bot_path_movement_diagnostics.cpp); each does nothing unless the
    // diagnostics are bound and enabled.

    void LogEarlyStopStarted(const BotPathMovementState& movement,
                             const players::PlayerVector& position,
                             const players::PlayerVector& velocity,
                             std::string_view reason) const noexcept;
    void LogEarlyCompletionNotTriggered(const BotPathMovementState& movement, std::uint8_t outcome,
                                        std::string_view detail) const noexcept;
    // "bot-path-movement.tick", when the tick was slow.
    void ReportTickStage(std::uint64_t generation, std::int64_t duration_ns) const noexcept;
    // "bot-path-movement.early-completion-predicate", when the call was slow.
    void ReportPredicateStage(const BotPathMovementState& movement, std::int64_t duration_ns,
                              bool answer, std::string_view note) const noexcept;

    // ---- State

    bool IsPrepared() const noexcept { return prepared_; }
    bool IsActive() const noexcept { return active_; }
    const BotPathMovementCounters& Counters() const noexcept { return counters_; }
    const std::string& OwnerName() const noexcept { return ownerName_; }
    const std::string& ActivePathName() const noexcept { return activePathName_; }
    const std::string& LastError() const noexcept { return lastError_; }
    const std::optional<BotPathMovementState>& Movement() const noexcept { return movement_; }
    std::uint64_t TickTaskId() const noexcept { return tickTaskId_; }
    std::uint64_t Generation() const noexcept { return generation_; }

  private:
    enum class TickResult : std::uint8_t { kContinue, kArrived, kTimedOut, kFailed };

    // The tick task of the movement of `generation`.
    void RunTick(std::uint64_t generation) noexcept;
    void RunTickSteps(std::uint64_t generation) noexcept;
    TickResult AdvanceTick(const players::PlayerVector& position,
                           const players::PlayerVector& velocity, std::string& error) noexcept;
    // Ends the movement as a completion: outcome 1 is a time-out, any other an arrival.
    void Complete(std::uint8_t outcome, std::string_view reason) noexcept;
    void Abort(std::string_view reason) noexcept;
    // Cancels the task and takes the movement out; the generation rises.
    std::optional<BotPathMovementState> EndMovement() noexcept;
    // The bot's velocity: `vx`, `vy` and `z`; without `z`, 0 when `zero_z` is set, else the
    // bot's current vertical velocity.
    bool UpdateVelocity(const players::PlayerIdentity& bot, float vx, float vy, bool zero_z,
                        std::optional<float> z, std::string& error) noexcept;
    bool Freeze(const players::PlayerIdentity& bot, std::string& error) noexcept;
    void FreezeEndedBot(const players::PlayerIdentity& bot, std::string_view path_name,
                        std::string_view reason) noexcept;
    void ArmJump(BotPathMovementState& movement) noexcept;
    TickResult CompleteEarly(BotPathMovementState& movement, const players::PlayerVector& velocity,
                             std::string& error) noexcept;
    TickResult StepUserCmdCounterStop(BotPathMovementState& movement,
                                      const players::PlayerVector& velocity) noexcept;
    bool LogStartFailed(std::string_view path_name, std::string_view message,
                        std::string& error) noexcept;
    // A live, non-human bot of a current session.
    bool IsLiveBot(const players::PlayerIdentity& bot, std::string& error) noexcept;
    // The movement of `generation` is still the running one.
    bool IsCurrent(std::uint64_t generation) const noexcept {
        return movement_.has_value() && movement_->generation == generation;
    }
    bool DiagnosticsEnabled() const noexcept {
        return diagnostics_ != nullptr && diagnostics_->enabled;
    }
    void PrintEvent(bool warning, std::string_view event, std::string_view path,
                    std::string_view reason) const noexcept;

    players::PlayerService* players_ = nullptr;
    runtime::ModuleResourceScope* scope_ = nullptr;
    const TrainingDeveloperDiagnostics* diagnostics_ = nullptr;
    bool prepared_ = false;
    bool active_ = false;
    BotPathMovementCounters counters_;
    std::string ownerName_;
    std::string activePathName_;
    std::string lastError_;
    std::optional<BotPathMovementState> movement_;
    // ApplyBotUserCmd's read and write of the steered bot's commands.
    movement::UserCmdSampleReader commandReader_;
    movement::UserCmdBotWriter commandWriter_;
    std::uint64_t tickTaskId_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace vorelix::training
