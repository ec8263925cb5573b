// The constraint that keeps a training player inside his owner's boundary, run for every one of
// his commands: the command's move input and the pawn's velocities trimmed so that he cannot
// walk out, and a pawn found too far outside teleported back in. Nothing here allocates but the
// sentences of failures, which only become the service's last error.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "engine/server/engine_service.h"
#include "engine/usercmd/user_cmd.h"
#include "engine/usercmd/user_cmd_snapshot.h"
#include "players/player_service.h"
#include "training/services/training_boundary_geometry.h"
#include "training/services/training_boundary_service.h"

namespace vorelix::training {
namespace {

constexpr float kDegreesToRadians = 0.017453292F;
// Move and velocity parts, and distances to a limit, at most this large count as none.
constexpr float kEpsilon = 0.001F;
// A box with its blocker walls teleports only a pawn farther than this outside its limits.
constexpr float kBlockerSlack = 8.0F;
// A polygon's pushback tries this many steps toward the centre, each twice the last.
constexpr int kPushbackCandidates = 6;

TrainingPoint PointOf(const players::PlayerVector& position) noexcept {
    return TrainingPoint{position[0], position[1], position[2]};
}

// A command's move turned by its view yaw between the player's axes and the world's.
struct MoveTurn {
    float cosine = 1.0F;
    float sine = 0.0F;

    explicit MoveTurn(float yaw_degrees) noexcept
        : cosine(std::cos(yaw_degrees * kDegreesToRadians)),
          sine(std::sin(yaw_degrees * kDegreesToRadians)) {}

    float WorldX(float forward, float left) const noexcept {
        return cosine * forward - sine * left;
    }
    float WorldY(float forward, float left) const noexcept {
        return sine * forward + cosine * left;
    }
    float Forward(float x, float y) const noexcept { return cosine * x + sine * y; }
    float Left(float x, float y) const noexcept { return -sine * x + cosine * y; }
};

bool HasMove(const movement::UserCmdMove& move) noexcept {
    return std::fabs(move.forwardMove) > kEpsilon || std::fabs(move.leftMove) > kEpsilon;
}

// Whether a world move part `w` from `at` leaves [low, high] within `seconds`, or pushes on a
// limit it already stands at.
bool LeavesRange(float at, float w, float seconds, float low, float high) noexcept {
    if (w < -kEpsilon) {
        return at <= low + kEpsilon || at + seconds * w < low;
    }
    if (w > kEpsilon) {
        return at >= high - kEpsilon || at + seconds * w > high;
    }
    return false;
}

// A velocity part that pushes on a limit the pawn stands at, made 0; true when it was.
bool StopAtLimit(float at, float& v, float low, float high) noexcept {
    if ((at <= low + kEpsilon && v < 0.0F) || (at >= high - kEpsilon && v > 0.0F)) {
        v = 0.0F;
        return true;
    }
    return false;
}

float ClampTo(float value, float low, float high) noexcept {
    return std::min(std::max(value, low), high);
}

// The pushback's height: the boundary centre's when the pawn is farther from it than the
// style's tolerance, else the pawn's own.
float TargetHeight(const TrainingBoundaryEntry& entry, float z) noexcept {
    return std::fabs(z - entry.center.z) > entry.style.heightTolerance ? entry.center.z : z;
}

}  // namespace

bool TrainingBoundaryService::ReadCommandMove(const movement::UserCmdSnapshot& snapshot,
                                              movement::UserCmdMove& move,
                                              std::string& error) noexcept {
    return moveReader_.ReadMove(snapshot.message, move, error);
}

float TrainingBoundaryService::ComputeLookaheadSeconds(
    const TrainingBoundaryStyle& style) const noexcept {
    constexpr float kDefaultInterval = 1.0F / 64.0F;
    constexpr float kShortestInterval = 1.0F / 256.0F;
    constexpr float kLongestInterval = 1.0F / 16.0F;
    float interval = kDefaultInterval;
    if (engine_ != nullptr) {
        const engine::ServerTiming timing = engine_->GetServerTiming();
        if (timing.valid) {
            interval = timing.secondsPerTick;
        }
    }
    if (!std::isfinite(interval) || interval < kShortestInterval || interval > kLongestInterval) {
        interval = kDefaultInterval;
    }
    return static_cast<float>(std::max(style.lookAheadTicks, 1)) * interval;
}

// ---- The player ------------------------------------------------------------------------------

namespace {

// The new move written into the command (view angles kept) and into the movement services'
// input fields; every failure becomes the last error and the next write is still made.
void WriteTrimmedMove(TrainingBoundaryService& service, players::PlayerService& players,
                      void* movement_services, const movement::UserCmdSnapshot& snapshot,
                      movement::UserCmdMove move, float forward, float left) noexcept {
    std::string error;
    move.forwardMove = forward;
    move.leftMove = left;
    if (!movement::UserCmd::WriteMove(snapshot.message, move, error)) {
        service.SetLastError(error);
    }
    players::MovementReplayState input;
    if (!players.ReadMovementInput(movement_services, input, error)) {
        service.SetLastError(error);
        return;
    }
    input.forwardMove = forward;
    input.cmdForwardMove = forward;
    input.leftMove = left;
    input.cmdLeftMove = left;
    if (!players.WriteMovementInput(movement_services, input, false, error)) {
        service.SetLastError(error);
    }
}

// Teleports the pawn to `target` with its view kept (zero angles when they cannot be read) and
// no velocity, then stops its horizontal motion.
void TeleportBack(TrainingBoundaryService& service, players::PlayerService& players,
                  const players::PlayerRef& player, const players::PlayerVector& target) noexcept {
    std::string error;
    players::PlayerVector angles{};
    if (!players.GetEyeAngles(player, angles, error)) {
        angles = {};
    }
    if (players.Teleport(players::IdentityOf(player), target, angles, players::PlayerVector{},
                         error)) {
        service.StopHorizontalMotion(player);
    } else {
        service.SetLastError(error);
    }
}

// A box pushback: to the nearest point of the limits, at the style's height.
void TeleportIntoLimits(TrainingBoundaryService& service, players::PlayerService& players,
                        const TrainingBoundaryEntry& entry, const players::PlayerRef& player,
                        const players::PlayerVector& position,
                        const BoundaryBoxLimits& limits) noexcept {
    const players::PlayerVector target = {ClampTo(position[0], limits.minX, limits.maxX),
                                          ClampTo(position[1], limits.minY, limits.maxY),
                                          TargetHeight(entry, position[2])};
    TeleportBack(service, players, player, target);
}

// A polygon's move input: the world wish trimmed so that its look-ahead stays inside.
void ClampMoveInputToPolygon(TrainingBoundaryService& service, players::PlayerService& players,
                             const TrainingBoundaryEntry& entry,
                             const players::PlayerVector& position, void* movement_services,
                             const movement::UserCmdSnapshot& snapshot) noexcept {
    if (snapshot.message == nullptr) {
        return;
    }
    std::string error;
    movement::UserCmdMove move;
    if (!service.ReadCommandMove(snapshot, move, error)) {
        service.SetLastError(error);
        return;
    }
    if (!HasMove(move)) {
        return;
    }
    const MoveTurn turn(move.viewAngles[1]);
    float wx = turn.WorldX(move.forwardMove, move.leftMove);
    float wy = turn.WorldY(move.forwardMove, move.leftMove);
    if (!ConstrainPointToPolygon(entry.points, PointOf(position), {entry.center.x, entry.center.y},
                                 service.ComputeLookaheadSeconds(entry.style), wx, wy)) {
        return;
    }
    WriteTrimmedMove(service, players, movement_services, snapshot, move, turn.Forward(wx, wy),
                     turn.Left(wx, wy));
}

// A polygon's pushback: a pawn outside goes to the first of the doubling steps from the nearest
// outline point toward the centre that lies inside (that point itself when none does), unless
// it is closer to it than the style's pushback distance.
void PushBackIntoPolygon(TrainingBoundaryService& service, players::PlayerService& players,
                         const TrainingBoundaryEntry& entry, const players::PlayerRef& player,
                         const players::PlayerVector& position) noexcept {
    const std::span<const TrainingPoint> polygon = entry.points;
    const TrainingPoint at = PointOf(position);
    if (IsInsidePolygonOrNearEdge(polygon, at)) {
        return;
    }
    const TrainingPoint closest = ClosestPointOnPolygonBoundary(polygon, at);
    TrainingPoint target = closest;
    float dx = entry.center.x - closest.x;
    float dy = entry.center.y - closest.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length > kEpsilon) {
        dx /= length;
        dy /= length;
        float step = std::max(entry.style.inset, 1.0F);
        for (int i = 0; i < kPushbackCandidates; ++i, step *= 2.0F) {
            const TrainingPoint candidate{closest.x + step * dx, closest.y + step * dy, closest.z};
            if (IsInsidePolygonOrNearEdge(polygon, candidate)) {
                target = candidate;
                break;
            }
        }
    }
    const float distance = std::hypot(target.x - at.x, target.y - at.y);
    if (distance < entry.style.pushbackDistance) {
        return;
    }
    TeleportBack(service, players, player, {target.x, target.y, TargetHeight(entry, at.z)});
}

}  // namespace

void TrainingBoundaryService::ConstrainPlayer(std::string_view owner, void* movement_services,
                                              const movement::UserCmdSnapshot& snapshot) noexcept {
    const TrainingBoundaryEntry* entry = FindEntry(owner);
    if (entry == nullptr || movement_services == nullptr) {
        return;
    }
    // Who runs the command; anything unresolved skips him without a word.
    if (players_ == nullptr || !players_->IsReady()) {
        return;
    }
    players::PlayerService& players = *players_;
    std::string error;
    void* pawn = nullptr;
    if (!players.GetMovementServicesPawn(movement_services, pawn, error)) {
        return;
    }
    const std::optional<players::PlayerRef> found = players.FindPlayerByPawn(pawn, error);
    if (!found) {
        return;
    }
    const players::PlayerRef& player = *found;
    // The position of the pawn whose command runs, read from it at once (the player's pawn, as
    // found above).
    players::PlayerEntities entities;
    entities.player = player;
    entities.pawn = pawn;
    bool alive = false;
    players::PlayerVector position{};
    if (players.IsBot(player) || !players.IsAlive(player, alive, error) || !alive ||
        !players.GetPosition(entities, position, error)) {
        return;
    }

    switch (entry->kind) {
        case TrainingBoundaryKind::kPreview:
            return;
        case TrainingBoundaryKind::kBox: {
            const float reach = entry->halfExtent - entry->style.inset;
            const BoundaryBoxLimits limits{entry->center.x - reach, entry->center.x + reach,
                                           entry->center.y - reach, entry->center.y + reach};
            if (entry->blockers.size() == 4) {
                ClampMoveInputToBox(*entry, player, position, movement_services, snapshot, limits);
                ClampVelocityToBox(player, position, limits);
                PushBackIntoBox(*entry, player, position, limits);
            } else {
                ConstrainToBoxWithoutBlockers(*entry, player, position, movement_services, snapshot,
                                              limits);
            }
            return;
        }
        case TrainingBoundaryKind::kPolygon:
            break;
    }
    if (entry->points.size() < kTrainingBoundaryMinPoints) {
        return;
    }
    ClampMoveInputToPolygon(*this, players, *entry, position, movement_services, snapshot);
    const players::PlayerIdentity identity = players::IdentityOf(player);
    players::PlayerVector velocity{};
    if (players.GetVelocity(player, velocity, error) &&
        ClampVelocityToPolygon(*entry, position, velocity) &&
        !players.SetVelocity(identity, velocity, error)) {
        SetLastError(error);
    }
    if (players.GetBaseVelocity(player, velocity, error) &&
        ClampVelocityToPolygon(*entry, position, velocity) &&
        !players.SetBaseVelocity(identity, velocity, error)) {
        SetLastError(error);
    }
    PushBackIntoPolygon(*this, players, *entry, player, position);
}

// ---- A box -----------------------------------------------------------------------------------

void TrainingBoundaryService::ClampMoveInputToBox(const TrainingBoundaryEntry& entry,
                                                  const players::PlayerRef& player,
                                                  const players::PlayerVector& position,
                                                  void* movement_services,
                                                  const movement::UserCmdSnapshot& snapshot,
                                                  const BoundaryBoxLimits& limits) noexcept {
    static_cast<void>(player);
    if (players_ == nullptr || movement_services == nullptr || snapshot.message == nullptr) {
        return;
    }
    std::string error;
    movement::UserCmdMove move;
    if (!ReadCommandMove(snapshot, move, error)) {
        SetLastError(error);
        return;
    }
    if (!HasMove(move)) {
        return;
    }
    const MoveTurn turn(move.viewAngles[1]);
    float wx = turn.WorldX(move.forwardMove, move.leftMove);
    float wy = turn.WorldY(move.forwardMove, move.leftMove);
    const float seconds = ComputeLookaheadSeconds(entry.style);
    const bool blockX = LeavesRange(position[0], wx, seconds, limits.minX, limits.maxX);
    const bool blockY = LeavesRange(position[1], wy, seconds, limits.minY, limits.maxY);
    if (!blockX && !blockY) {
        return;
    }
    wx = blockX ? 0.0F : wx;
    wy = blockY ? 0.0F : wy;
    WriteTrimmedMove(*this, *players_, movement_services, snapshot, move, turn.Forward(wx, wy),
                     turn.Left(wx, wy));
}

void TrainingBoundaryService::ClampVelocityToBox(const players::PlayerRef& player,
                                                 const players::PlayerVector& position,
                                                 const BoundaryBoxLimits& limits) noexcept {
    // Only a pawn on a limit can have a part to stop: one strictly inside reads nothing.
    const bool onLimitX =
        position[0] <= limits.minX + kEpsilon || position[0] >= limits.maxX - kEpsilon;
    const bool onLimitY =
        position[1] <= limits.minY + kEpsilon || position[1] >= limits.maxY - kEpsilon;
    if (players_ == nullptr || (!onLimitX && !onLimitY)) {
        return;
    }
    const players::PlayerIdentity identity = players::IdentityOf(player);
    std::string error;
    const auto trim = [&](players::PlayerVector& v) {
        const bool x = StopAtLimit(position[0], v[0], limits.minX, limits.maxX);
        const bool y = StopAtLimit(position[1], v[1], limits.minY, limits.maxY);
        return x || y;
    };
    players::PlayerVector velocity{};
    if (players_->GetVelocity(player, velocity, error) && trim(velocity) &&
        !players_->SetVelocity(identity, velocity, error)) {
        SetLastError(error);
    }
    if (players_->GetBaseVelocity(player, velocity, error) && trim(velocity) &&
        !players_->SetBaseVelocity(identity, velocity, error)) {
        SetLastError(error);
    }
}

void TrainingBoundaryService::StopHorizontalMotion(const players::PlayerRef& player) noexcept {
    if (players_ == nullptr) {
        return;
    }
    const players::PlayerIdentity identity = players::IdentityOf(player);
    std::string error;
    players::PlayerVector velocity{};
    if (players_->GetVelocity(player, velocity, error)) {
        velocity[0] = 0.0F;
        velocity[1] = 0.0F;
        if (!players_->SetVelocity(identity, velocity, error)) {
            SetLastError(error);
        }
    }
    if (players_->GetBaseVelocity(player, velocity, error)) {
        velocity[0] = 0.0F;
        velocity[1] = 0.0F;
        if (!players_->SetBaseVelocity(identity, velocity, error)) {
            SetLastError(error);
        }
    }
}

void TrainingBoundaryService::PushBackIntoBox(const TrainingBoundaryEntry& entry,
                                              const players::PlayerRef& player,
                                              const players::PlayerVector& position,
                                              const BoundaryBoxLimits& limits) noexcept {
    if (players_ == nullptr) {
        return;
    }
    const bool nearX =
        position[0] >= limits.minX - kBlockerSlack && position[0] <= limits.maxX + kBlockerSlack;
    const bool nearY =
        position[1] >= limits.minY - kBlockerSlack && position[1] <= limits.maxY + kBlockerSlack;
    if (nearX && nearY) {
        return;
    }
    TeleportIntoLimits(*this, *players_, entry, player, position, limits);
}

void TrainingBoundaryService::ConstrainToBoxWithoutBlockers(
    const TrainingBoundaryEntry& entry, const players::PlayerRef& player,
    const players::PlayerVector& position, void* movement_services,
    const movement::UserCmdSnapshot& snapshot, const BoundaryBoxLimits& limits) noexcept {
    if (players_ == nullptr) {
        return;
    }
    ClampMoveInputToBox(entry, player, position, movement_services, snapshot, limits);
    ClampVelocityToBox(player, position, limits);
    const float dx = position[0] - ClampTo(position[0], limits.minX, limits.maxX);
    const float dy = position[1] - ClampTo(position[1], limits.minY, limits.maxY);
    if ((std::fabs(dx) <= kEpsilon && std::fabs(dy) <= kEpsilon) ||
        std::hypot(dx, dy) < entry.style.pushbackDistance) {
        return;
    }
    TeleportIntoLimits(*this, *players_, entry, player, position, limits);
}

// ---- A polygon -------------------------------------------------------------------------------

bool TrainingBoundaryService::ClampVelocityToPolygon(
    const TrainingBoundaryEntry& entry, const players::PlayerVector& position,
    players::PlayerVector& velocity) const noexcept {
    if (std::fabs(velocity[0]) <= kEpsilon && std::fabs(velocity[1]) <= kEpsilon) {
        return false;
    }
    float vx = velocity[0];
    float vy = velocity[1];
    if (!ConstrainPointToPolygon(entry.points, PointOf(position), {entry.center.x, entry.center.y},
                                 ComputeLookaheadSeconds(entry.style), vx, vy)) {
        return false;
    }
    velocity[0] = vx;
    velocity[1] = vy;
    return true;
}

}  // namespace vorelix::training
