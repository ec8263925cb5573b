/*
 * Moves one bot at a time along a path of two or three points and ends that movement by a stop, an
 * abort or a completion. Prepare must come before Start, as it supplies the player service and the
 * task scope. Start checks the request, stops a running movement, stores the new one in movement_
 * and schedules a tick task tied to its generation. In user-command mode ApplyBotUserCmd turns the
 * stored direction into move values and button bits. The three endings share EndMovement, which
 * empties the state before the bot is frozen or a callback runs.
 */
#include "training/services/bot_path_movement_service.h"

#include <cmath>
#include <limits>
#include <utility>

#include "engine/usercmd/user_cmd.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "runtime/module_resource_scope.h"
#include "training/services/bot_path_progress.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kPathNotPrepared = "Bot path movement service is not prepared.";
constexpr std::string_view kNeedsLiveBotAndOwner =
    "Bot path movement requires a live bot and owner.";
constexpr std::string_view kFreezeNeedsLiveBot = "Bot path movement freeze requires a live bot.";
constexpr std::string_view kVelocityNeedsLiveBot =
    "Bot path movement velocity update requires a live bot pawn.";
constexpr std::string_view kStartFailedFallback = "Bot path movement failed.";
// Pi / 180: std::cos and std::sin take radians, while the yaw comes in degrees.
constexpr float kPathRadiansPerDegree = 0.017453292F;
// For a direction of length 1, a part of 0.05 is about 2.9 degrees off the axis; anything closer
// presses no button for that axis.
constexpr float kPathMoveDeadZone = 0.05F;
constexpr std::uint64_t kPathForwardButton = 0x8;
constexpr std::uint64_t kPathBackButton = 0x10;
constexpr std::uint64_t kPathMoveLeftButton = 0x200;
constexpr std::uint64_t kPathMoveRightButton = 0x400;

// The precision of %.*s must be passed as an int, not a size_t.
int PathTextLength(std::string_view text) noexcept {
    return static_cast<int>(text.size());
}

}  // namespace

std::string_view BotPathMovementOutcomeName(std::uint8_t outcome) noexcept {
    switch (outcome) {
        case kBotPathOutcomeReachedDestination:
            return "reached-destination";
        case kBotPathOutcomeTimedOut:
            return "timed-out";
        default:
            return "unknown";
    }
}

// Drops the height and scales to length 1: from (0, 0, 0) to (3, 4, 9) the length is 5 and the
// result (0.6, 0.8, 0).
players::PlayerVector ComputeHorizontalDirection(const players::PlayerVector& from,
                                                 const players::PlayerVector& to) noexcept {
    const float dx = to[0] - from[0];
    const float dy = to[1] - from[1];
    const float length = std::hypot(dx, dy);
    // Points practically above each other have no usable direction, and dividing would blow up.
    // The negated test also sends NaN here.
    if (!(length > 0.001F)) {
        return {0.0F, 0.0F, 0.0F};
    }
    return {dx / length, dy / length, 0.0F};
}

// Travel time plus 2 seconds, one more for a 3-point path, and never under 4. A 2-point path of
// length 1000 at speed 250 gives 4 + 2 = 6; one of length 100 gives 2.4, raised to 4.
float ComputeBotPathTimeout(std::span<const players::PlayerVector> points, bool user_cmd_mode,
                            float speed) noexcept {
    float length = 0.0F;
    for (std::size_t i = 1; i < points.size(); ++i) {
        length += HorizontalDistance(points[i - 1], points[i]);
    }
    // User-command mode does not use the request's speed, which Start leaves unchecked there, so a
    // fixed 200 stands for it.
    float timingSpeed = user_cmd_mode ? 200.0F : speed;
    // Keeps zero, negative and NaN speeds out of the division.
    if (!(timingSpeed >= 1.0F)) {
        timingSpeed = 1.0F;
    }
    float timeout = length / timingSpeed;
    if (points.size() == 3) {
        timeout += 1.0F;
    }
    timeout += 2.0F;
    return timeout < 4.0F ? 4.0F : timeout;
}

// Rotates the world direction into the frame of the view. With direction (1, 0) and a yaw of 90
// degrees, forwardMove is about 0 and leftMove about -1, so only the right button is set. At most
// one button per axis is set, and both axes may contribute.
BotPathUserCmdSteering SteerBotPathUserCmd(const players::PlayerVector& direction,
                                           float yaw_degrees) noexcept {
    const float yaw = yaw_degrees * kPathRadiansPerDegree;
    const float cosine = std::cos(yaw);
    const float sine = std::sin(yaw);
    BotPathUserCmdSteering steering;
    steering.forwardMove = direction[0] * cosine + direction[1] * sine;
    steering.leftMove = direction[1] * cosine - direction[0] * sine;
    if (steering.forwardMove > kPathMoveDeadZone) {
        steering.buttons |= kPathForwardButton;
    } else if (steering.forwardMove < -kPathMoveDeadZone) {
        steering.buttons |= kPathBackButton;
    }
    if (steering.leftMove > kPathMoveDeadZone) {
        steering.buttons |= kPathMoveLeftButton;
    } else if (steering.leftMove < -kPathMoveDeadZone) {
        steering.buttons |= kPathMoveRightButton;
    }
    return steering;
}

// The scheduled task captures `this`, so a running movement must be cancelled before the object
// goes.
BotPathMovementService::~BotPathMovementService() {
    Reset();
}

// Warnings print at all times, other events only with diagnostics on. The views carry their
// lengths, as they need not end in a zero byte.
void BotPathMovementService::PrintEvent(bool warning, std::string_view event, std::string_view path,
                                        std::string_view reason) const noexcept {
    if (!warning && !DiagnosticsEnabled()) {
        return;
    }
    runtime::Log::Printf(
        "[VORELIX] %s bot path movement event=%.*s owner=%s path=%.*s reason=%.*s\n",
        warning ? "warning" : "debug", PathTextLength(event), event.data(), ownerName_.c_str(),
        PathTextLength(path), path.data(), PathTextLength(reason), reason.data());
}

// Stops first, while the old pointers are in place, so a running bot is frozen through the service
// that moved it. The new pointers are not owned and are used until the next Prepare or Reset; with
// a null player service or scope, Start refuses.
void BotPathMovementService::Prepare(players::PlayerService* players,
                                     runtime::ModuleResourceScope* scope,
                                     std::string_view owner_name,
                                     const TrainingDeveloperDiagnostics* diagnostics) noexcept {
    Stop("prepare");
    players_ = players;
    scope_ = scope;
    diagnostics_ = diagnostics;
    runtime::AssignErrorView(ownerName_, owner_name);
    prepared_ = true;
}

// Stop must run before the pointers are cleared: cancelling needs scope_ and freezing needs
// players_. The generation is raised rather than set to zero, so a number held by an earlier task
// does not become current again.
void BotPathMovementService::Reset() noexcept {
    Stop("reset");
    players_ = nullptr;
    scope_ = nullptr;
    diagnostics_ = nullptr;
    movement_.reset();
    tickTaskId_ = 0;
    ++generation_;
    ownerName_.clear();
    activePathName_.clear();
    lastError_.clear();
    prepared_ = false;
    active_ = false;
    counters_ = {};
}

// Puts the reason in both `error` and lastError_ and returns false, so Start can return its result
// directly.
bool BotPathMovementService::LogStartFailed(std::string_view path_name, std::string_view message,
                                            std::string& error) noexcept {
    runtime::AssignErrorView(error, message);
    if (error.empty()) {
        runtime::AssignErrorView(error, kStartFailedFallback);
    }
    runtime::AssignErrorView(lastError_, error);
    PrintEvent(true, "path-movement-start-failed", path_name, error);
    return false;
}

// IsAlive returns whether the query worked and puts the answer in `alive`, so both are needed.
bool BotPathMovementService::IsLiveBot(const players::PlayerIdentity& bot,
                                       std::string& error) noexcept {
    const players::PlayerRef ref = players::RefOf(bot);
    bool alive = false;
    return players_ != nullptr && !players_->IsHuman(ref) && players_->IsAlive(ref, alive, error) &&
           alive;
}

// The request is checked before Stop, so one refused for its players, points or speed leaves a
// running movement alone. A failure after Stop leaves the service with no movement at all.
bool BotPathMovementService::Start(const BotPathMovementStartRequest& request,
                                   std::string& error) noexcept {
    error.clear();
    const std::string_view path = request.pathName;
    if (players_ == nullptr || scope_ == nullptr) {
        return LogStartFailed(path, kPathNotPrepared, error);
    }
    std::string text;
    bool botAlive = false;
    bool ownerAlive = false;
    // Evaluated left to right: the null tests guard the dereferences after them.
    if (request.bot == nullptr || request.owner == nullptr || players_->IsHuman(*request.bot) ||
        players_->IsBot(*request.owner) || !players_->IsAlive(*request.bot, botAlive, text) ||
        !botAlive || !players_->IsAlive(*request.owner, ownerAlive, text) || !ownerAlive) {
        return LogStartFailed(path, kNeedsLiveBotAndOwner, error);
    }
    const std::span<const players::PlayerVector> points = request.points;
    if (points.size() != 2 && points.size() != 3) {
        return LogStartFailed(path, "Bot path movement supports 2-point and 3-point paths.", error);
    }
    if (request.userCmdMode && points.size() == 3) {
        return LogStartFailed(path, "UserCmd bot path movement currently supports 2-point paths.",
                              error);
    }
    if (!request.userCmdMode && !(std::isfinite(request.speed) && request.speed > 0.0F)) {
        return LogStartFailed(path, "Bot path movement requires a positive movement speed.", error);
    }
    // A NaN or infinite coordinate would spread into the lengths, the direction and the timeout.
    for (const players::PlayerVector& point : points) {
        for (const float coordinate : point) {
            if (!std::isfinite(coordinate)) {
                return LogStartFailed(path, "Bot path movement contains a non-finite point.",
                                      error);
            }
        }
    }
    const players::PlayerRef bot = *request.bot;
    const players::PlayerRef owner = *request.owner;

    Stop(request.restartReason.empty() ? std::string_view("path-restart") : request.restartReason);
    // Stop has called out to the player service since the first test, so both pointers are tested
    // again before use.
    if (players_ == nullptr || scope_ == nullptr) {
        return LogStartFailed(path, kPathNotPrepared, error);
    }

    const players::PlayerIdentity botIdentity = players::IdentityOf(bot);
    if (!IsLiveBot(botIdentity, text)) {
        return LogStartFailed(path, "Bot path movement unfreeze requires a live bot.", error);
    }
    // Failing to clear the base velocity is tolerated, while a bot whose move type cannot be set
    // is not started.
    static_cast<void>(players_->ClearBaseVelocity(botIdentity, text));
    if (!players_->SetMoveType(botIdentity, kWalkMoveType, text)) {
        return LogStartFailed(path, text, error);
    }
    // Stays null outside user-command mode. Otherwise it is the address by which ApplyBotUserCmd
    // recognises this bot's commands.
    void* services = nullptr;
    if (request.userCmdMode &&
        (!players_->GetMovementServices(bot, services, text) || services == nullptr)) {
        return LogStartFailed(
            path, text.empty() ? "UserCmd bot path movement requires MovementServices." : text,
            error);
    }

    ++generation_;
    try {
        BotPathMovementState movement;
        movement.bot = botIdentity;
        movement.owner = players::IdentityOf(owner);
        movement.points.assign(points.begin(), points.end());
        movement.pathName.assign(path);
        movement.livenessCheck = request.livenessCheck;
        movement.earlyCompletionPredicate = request.earlyCompletionPredicate;
        movement.progressObserver = request.progressObserver;
        movement.completionCallback = request.completionCallback;
        movement.contextValue1 = request.contextValue1;
        movement.contextValue2 = request.contextValue2;
        movement.generation = generation_;
        // Point 0 is where the path begins, so the first target is point 1.
        movement.targetIndex = 1;
        movement.mode = request.userCmdMode ? 1 : 0;
        movement.movementServices = request.userCmdMode ? services : nullptr;
        movement.stage =
            points.size() == 3 ? BotPathMovementStage::kToTakeOff : BotPathMovementStage::kTwoPoint;
        movement.bestDistance = std::numeric_limits<float>::max();
        movement.startTimeNs = os::SteadyNowNs();
        movement.speed = request.speed;
        if (request.userCmdMode) {
            // Points 0 and 1 describe the whole path, as this mode admits only 2-point paths.
            movement.steeringDirection = ComputeHorizontalDirection(points[0], points[1]);
        }
        movement.timeoutSeconds = ComputeBotPathTimeout(points, request.userCmdMode, request.speed);
        movement_.emplace(std::move(movement));
        active_ = true;
        // Captured by value: the task keeps the number of the movement it was made for, even after
        // generation_ moves on.
        const std::uint64_t generation = generation_;
        tickTaskId_ =
            scope_->TickTasks().ScheduleEveryTicks(1, [this, generation] { RunTick(generation); });
    } catch (...) {
        tickTaskId_ = 0;
    }
    // Id 0 means no task, whether the scheduler gave none or something threw above. The half-made
    // movement is dropped and its generation retired.
    if (tickTaskId_ == 0) {
        movement_.reset();
        active_ = false;
        ++counters_.tickSchedulingFailures;
        ++generation_;
        return LogStartFailed(path, "Bot path movement tick scheduling failed.", error);
    }
    ++counters_.starts;
    active_ = true;
    runtime::AssignErrorView(activePathName_, path);
    lastError_.clear();
    PrintEvent(false, "path-movement-started", path, request.restartReason);
    return true;
}

// Hands the movement to the caller, who still needs its bot, path name and callback after the
// service is idle. Raising the generation marks the number held by its task as outdated.
std::optional<BotPathMovementState> BotPathMovementService::EndMovement() noexcept {
    if (tickTaskId_ != 0 && scope_ != nullptr) {
        static_cast<void>(scope_->TickTasks().Cancel(tickTaskId_));
    }
    tickTaskId_ = 0;
    std::optional<BotPathMovementState> ended = std::move(movement_);
    // A moved-from optional still counts as holding a value, so it must be emptied explicitly.
    movement_.reset();
    active_ = false;
    activePathName_.clear();
    ++generation_;
    return ended;
}

// Does nothing when idle, so it may be called repeatedly. The completion callback is not run, here
// or in Abort.
void BotPathMovementService::Stop(std::string_view reason) noexcept {
    if (!active_) {
        return;
    }
    const std::optional<BotPathMovementState> ended = EndMovement();
    ++counters_.stops;
    if (!ended) {
        return;
    }
    FreezeEndedBot(ended->bot, ended->pathName, reason);
    PrintEvent(false, "path-movement-stopped", ended->pathName, reason);
}

void BotPathMovementService::Abort(std::string_view reason) noexcept {
    if (!active_) {
        return;
    }
    // The reason may be a text of the movement: kept before the movement goes.
    runtime::AssignErrorView(lastError_, reason);
    const std::optional<BotPathMovementState> ended = EndMovement();
    ++counters_.aborts;
    if (!ended) {
        return;
    }
    FreezeEndedBot(ended->bot, ended->pathName, lastError_);
    PrintEvent(true, "path-movement-aborted", ended->pathName, lastError_);
}

// Order matters: the state is emptied first, then the bot is frozen, the lines are printed and the
// callback runs last.
void BotPathMovementService::Complete(std::uint8_t outcome, std::string_view reason) noexcept {
    if (!active_) {
        return;
    }
    std::optional<BotPathMovementState> ended = EndMovement();
    // Any outcome other than a timeout counts as a completion, even one that has no name.
    if (outcome == kBotPathOutcomeTimedOut) {
        ++counters_.timeouts;
    } else {
        ++counters_.completions;
    }
    if (!ended) {
        return;
    }
    FreezeEndedBot(ended->bot, ended->pathName, reason);
    // Printed only when a predicate was given and earlyStop was not set.
    if (ended->earlyCompletionPredicate && !ended->earlyStop) {
        LogEarlyCompletionNotTriggered(*ended, outcome, reason);
    }
    PrintEvent(false, "path-movement-completed", ended->pathName,
               BotPathMovementOutcomeName(outcome));
    if (!ended->completionCallback) {
        return;
    }
    BotPathMovementCompletion completion;
    completion.bot = ended->bot;
    completion.owner = ended->owner;
    completion.contextValue1 = ended->contextValue1;
    completion.contextValue2 = ended->contextValue2;
    completion.generation = ended->generation;
    completion.outcome = outcome;
    // Moved out only now, since the log lines above still read the name.
    completion.pathName = std::move(ended->pathName);
    // The service is idle by now and the callable lives in the local `ended`, so a Start made from
    // inside the callback neither meets the old movement nor destroys the function being run.
    ended->completionCallback(completion);
}

// A given `z` wins over `zero_z`; with neither, the current vertical speed is read and kept. So z
// = 50 with zero_z set writes 50.
bool BotPathMovementService::UpdateVelocity(const players::PlayerIdentity& bot, float vx, float vy,
                                            bool zero_z, std::optional<float> z,
                                            std::string& error) noexcept {
    error.clear();
    std::string text;
    if (!IsLiveBot(bot, text) || !std::isfinite(vx) || !std::isfinite(vy) ||
        (z.has_value() && !std::isfinite(*z))) {
        runtime::AssignErrorView(error, kVelocityNeedsLiveBot);
        return false;
    }
    float vz = 0.0F;
    if (z.has_value()) {
        vz = *z;
    } else if (!zero_z) {
        players::PlayerVector current{};
        if (!players_->GetVelocity(players::RefOf(bot), current, error)) {
            return false;
        }
        vz = current[2];
    }
    return players_->SetVelocity(bot, {vx, vy, vz}, error);
}

// Only setting the velocity decides the result. The later steps are best effort and write to
// `text`, so their messages do not reach `error`.
bool BotPathMovementService::Freeze(const players::PlayerIdentity& bot,
                                    std::string& error) noexcept {
    error.clear();
    std::string text;
    if (!IsLiveBot(bot, text)) {
        runtime::AssignErrorView(error, kFreezeNeedsLiveBot);
        return false;
    }
    if (!players_->SetVelocity(bot, {0.0F, 0.0F, 0.0F}, error)) {
        return false;
    }
    static_cast<void>(players_->ClearBaseVelocity(bot, text));
    static_cast<void>(players_->SetMoveType(bot, kWalkMoveType, text));
    return true;
}

// The bot may have left or died since the movement began, so it is resolved again, and one that is
// gone, dead or human is passed over silently.
void BotPathMovementService::FreezeEndedBot(const players::PlayerIdentity& bot,
                                            std::string_view path_name,
                                            std::string_view reason) noexcept {
    if (players_ == nullptr) {
        return;
    }
    std::string error;
    const std::optional<players::PlayerRef> ref = players_->ResolvePlayerObject(bot, error);
    if (!ref) {
        return;
    }
    bool alive = false;
    if (players_->IsHuman(*ref) || !players_->IsAlive(*ref, alive, error) || !alive) {
        return;
    }
    if (!Freeze(bot, error)) {
        PrintEvent(false, "path-movement-freeze-failed", path_name,
                   error.empty() ? reason : std::string_view(error));
    }
}

// True means the command was changed. False with an empty error means it was not for this movement
// or already had these values; a failed read or write also returns false.
bool BotPathMovementService::ApplyBotUserCmd(void* movement_services,
                                             movement::UserCmdSnapshot& command,
                                             std::string& error) noexcept {
    error.clear();
    // The pointer is only compared, never dereferenced, so commands of other players fall out
    // here.
    if (!active_ || !movement_ || movement_->mode != 1 || movement_services == nullptr ||
        movement_services != movement_->movementServices) {
        return false;
    }
    movement::UserCmdMove read;
    if (!commandReader_.ReadMove(command.message, read, error)) {
        return false;
    }
    const BotPathUserCmdSteering steering =
        SteerBotPathUserCmd(movement_->steeringDirection, read.viewAngles[1]);
    // Written before the buttons, so a failed write leaves them and previousMovementButtons as
    // they were.
    if (!commandWriter_.WriteSteering(command.message, steering.forwardMove, steering.leftMove,
                                      error)) {
        return false;
    }
    const std::array<std::uint64_t, 3> before = command.buttons;
    // Word 0 gets the buttons now held, word 1 those that changed since the last command. Going
    // from 0x8 to 0x208 puts 0x208 in word 0 and 0x200 in word 1; holding 0x208 again leaves the
    // steering bits of word 1 clear. Bits outside kSteeringButtons pass through.
    command.buttons[0] = (before[0] & ~kSteeringButtons) | steering.buttons;
    command.buttons[1] =
        (before[1] & ~kSteeringButtons) | (steering.buttons ^ movement_->previousMovementButtons);
    command.buttons[2] = before[2] & ~kSteeringButtons;
    movement_->previousMovementButtons = steering.buttons;
    return command.buttons != before || steering.forwardMove != read.forwardMove ||
           steering.leftMove != read.leftMove;
}

}  // namespace vorelix::training
