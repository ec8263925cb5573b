#pragma once
// TrainingBoundaryService: the areas that training modules keep their player inside, at most one
// per owner name (owners of 1 to 64 characters, compared with A-Z folded to lower case), and the
// entities that draw and wall them, every one an owned entity of "business.training.boundary".
//
// Three kinds: a box (a square around a centre, four beams 8 units above it and, when the
// blocker table resolved, four invisible blocker walls), a polygon (3 to 16 points, one beam per
// edge, never a blocker) and a preview (an outline of 3 to 16 points or an open line of 2 to
// 129, only drawn). A new activation of an owner replaces its old boundary; a failed activation
// leaves that owner none, and no entity of the call survives it (a failed step removes its
// entity at once, a failed loop every entity it made). A box whose blockers fail keeps its
// beams and counts as a success.
//
// ConstrainPlayer runs for every command of an owner's training player: a box or polygon trims
// the command's move input and the pawn's velocities so that the pawn cannot walk out, and
// teleports a pawn found too far outside back in (view kept, horizontal motion stopped). Bots,
// dead players and previews are never moved; it reports nothing to its caller, a failed write
// only becomes the last error.
//
// Prepare resets, binds the services and resolves both Schema tables (beam 14 rows, blocker 19)
// in the server's type scope; without beam fields nothing activates, without blocker fields a
// box gets no walls. ReleaseAll removes every boundary (level start and end); Reset releases
// them too and forgets the bindings until the next Prepare. Slow steps are reported through the
// developer diagnostics as stage records, built only when they will print.
//
// Game thread only (checked in debug builds from Prepare to Reset). Nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/scenario/training_boundary_shape.h"
#include "engine/usercmd/user_cmd_sample_reader.h"
#include "entities/entity_token.h"
#include "os/thread.h"
#include "players/player_identity.h"
#include "players/player_view.h"
#include "runtime/game_thread_checker.h"
#include "training/services/training_schema_table.h"

namespace vorelix::engine {
class EngineService;
}  // namespace vorelix::engine

namespace vorelix::entities {
class CollisionRulesService;
class EntityLifecycleService;
class EntitySystem;
class EntityTeleportService;
}  // namespace vorelix::entities

namespace vorelix::movement {
struct UserCmdSnapshot;
}  // namespace vorelix::movement

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::training {

struct TrainingDeveloperDiagnostics;

// The module of the boundaries' stage records.
inline constexpr std::string_view kBoundaryStageModule = "training-boundary";

// How a boundary keeps its player, as its caller gives it (the defaults are an entry's).
struct TrainingBoundaryStyle {
    // How far inside the edges the player is held (a box), or a pushback's first inward step.
    float inset = 4.0F;
    // How many ticks ahead the move and velocity clamps look.
    std::int32_t lookAheadTicks = 2;
    // A pawn closer than this to its corrected position is not teleported.
    float pushbackDistance = 36.0F;
    // Beyond this height difference a pushback uses the boundary's centre height.
    float heightTolerance = 72.0F;
};

enum class TrainingBoundaryKind : std::uint8_t {
    kBox = 0,
    kPolygon = 1,
    kPreview = 2,
};

// One owner's boundary. Destroyed blockers first, then beams, points and owner (the tokens'
// release is the clear operations' job).
struct TrainingBoundaryEntry {
    std::string owner;
    TrainingBoundaryKind kind = TrainingBoundaryKind::kBox;
    // A box's given centre; the mean of the points of the others.
    TrainingPoint center;
    // A box's given half extent; 50 for the others.
    float halfExtent = 50.0F;
    // The caller's points; empty for a box.
    std::vector<TrainingPoint> points;
    // Clamped at activation.
    TrainingBoundaryStyle style;
    std::vector<entities::EntityToken> beams;
    // Only a box has them.
    std::vector<entities::EntityToken> blockers;
};

// Where one blocker wall stands: its origin and its box relative to it.
struct BoundaryBlockerBox {
    std::array<float, 3> position{};
    std::array<float, 3> mins{};
    std::array<float, 3> maxs{};
};

// The limits a box holds its player in: the centre +- (half extent - inset).
struct BoundaryBoxLimits {
    float minX = 0.0F;
    float maxX = 0.0F;
    float minY = 0.0F;
    float maxY = 0.0F;
};

// Resolves `fields` in order in the type scope of "server.dll", else "server", else the Schema
// system's global one, with `label` heading every sentence ("<label> Schema class is missing: C"
// and the like). False, with the first failure's sentence in `error`, when a row does not
// resolve or there is no scope.
bool ResolveBoundarySchemaFields(void* schema_system, std::span<TrainingSchemaField> fields,
                                 std::string_view label, std::string& error) noexcept;

class TrainingBoundaryService {
  public:
    static constexpr std::size_t kBeamFieldCount = 14;
    static constexpr std::size_t kBlockerFieldCount = 19;
    static constexpr std::size_t kMaxOwnerLength = 64;
    // The owner tag of every beam and blocker, whatever module owns the boundary.
    static constexpr std::string_view kEntityOwner = "business.training.boundary";

    // Both tables with every binding unresolved.
    TrainingBoundaryService();
    TrainingBoundaryService(const TrainingBoundaryService&) = delete;
    TrainingBoundaryService& operator=(const TrainingBoundaryService&) = delete;

    // ---- Life cycle ------------------------------------------------------------------------

    // Resets, binds the services (none owned; they outlive the binding) and the game thread,
    // then resolves the beam table and, when it resolved, the blocker table.
    void Prepare(void* schema_system, players::PlayerService& players,
                 engine::EngineService& engine, entities::EntityLifecycleService& lifecycle,
                 entities::EntitySystem& entity_system,
                 entities::CollisionRulesService& collision_rules,
                 entities::EntityTeleportService& teleport, os::ThreadId game_thread,
                 TrainingDeveloperDiagnostics& diagnostics) noexcept;
    // ReleaseAll, then the bindings, game thread and map generation forgotten, both tables
    // unresolved, the flags and the last error cleared: activations refused until Prepare.
    void Reset() noexcept;
    // Every entry's blockers then beams released, in entry order; no entry left.
    void ReleaseAll() noexcept;

    void SetMapGeneration(std::uint64_t generation) noexcept { mapGeneration_ = generation; }
    std::uint64_t MapGeneration() const noexcept { return mapGeneration_; }

    // ---- Boundaries --------------------------------------------------------------------------

    // Each clears `error` first; on failure the reason is there and in LastError(). A box needs
    // a half extent above 1 and its whole extent, centre +- half extent on each axis, inside the
    // world's bounds (kTrainingCoordinateLimit).
    bool ActivateBox(std::string_view owner, const TrainingPoint& center, float half_extent,
                     const TrainingBoundaryStyle& style, std::string& error) noexcept;
    // `polygon` makes an enforced polygon (3 to 16 points); otherwise a preview, an outline when
    // `closed` (3 to 16 points) or an open line (2 to 129). `highlight` draws the wider, blue
    // beam.
    bool ActivatePolygon(std::string_view owner, std::span<const TrainingPoint> points,
                         const TrainingBoundaryStyle& style, bool polygon, bool closed,
                         std::string& error, bool highlight = false) noexcept;
    // ActivatePolygon as a preview with the default style.
    bool ActivateEditorPreview(std::string_view owner, std::span<const TrainingPoint> points,
                               bool closed, std::string& error, bool highlight = false) noexcept;
    // The owner's boundary removed (blockers, then beams); nothing for an owner without one.
    void ClearOwner(std::string_view owner) noexcept;

    // Keeps the player whose command runs with `movement_services` inside `owner`'s boundary.
    void ConstrainPlayer(std::string_view owner, void* movement_services,
                         const movement::UserCmdSnapshot& snapshot) noexcept;

    // ---- The constraint's steps ------------------------------------------------------------

    // The command's view angles and move (UserCmd::ReadMove's parts), each field found once per
    // message type.
    bool ReadCommandMove(const movement::UserCmdSnapshot& snapshot, movement::UserCmdMove& move,
                         std::string& error) noexcept;

    // max(lookAheadTicks, 1) ticks of the server's time per tick, or of 1/64 s when the bound
    // engine reports none or one that is not finite or outside [1/256, 1/16] s.
    float ComputeLookaheadSeconds(const TrainingBoundaryStyle& style) const noexcept;
    // The command's world move parts that would leave the limits within the look-ahead zeroed,
    // in the command and in the pawn's movement input.
    void ClampMoveInputToBox(const TrainingBoundaryEntry& entry, const players::PlayerRef& player,
                             const players::PlayerVector& position, void* movement_services,
                             const movement::UserCmdSnapshot& snapshot,
                             const BoundaryBoxLimits& limits) noexcept;
    // The velocity and base velocity parts leading out of a pawn on a limit zeroed.
    void ClampVelocityToBox(const players::PlayerRef& player, const players::PlayerVector& position,
                            const BoundaryBoxLimits& limits) noexcept;
    // Velocity and base velocity without their horizontal parts.
    void StopHorizontalMotion(const players::PlayerRef& player) noexcept;
    // A pawn more than 8 units outside the limits teleported to their nearest point.
    void PushBackIntoBox(const TrainingBoundaryEntry& entry, const players::PlayerRef& player,
                         const players::PlayerVector& position,
                         const BoundaryBoxLimits& limits) noexcept;
    // The clamps, then a teleport of a pawn `pushbackDistance` or more outside.
    void ConstrainToBoxWithoutBlockers(const TrainingBoundaryEntry& entry,
                                       const players::PlayerRef& player,
                                       const players::PlayerVector& position,
                                       void* movement_services,
                                       const movement::UserCmdSnapshot& snapshot,
                                       const BoundaryBoxLimits& limits) noexcept;
    // The planar part of `velocity` trimmed so that its look-ahead stays in the polygon; true
    // when it changed.
    bool ClampVelocityToPolygon(const TrainingBoundaryEntry& entry,
                                const players::PlayerVector& position,
                                players::PlayerVector& velocity) const noexcept;

    // ---- The entities ------------------------------------------------------------------------
    // Each leaves the first failure's text in `error`; a token enters a list only for an
    // entity spawned, placed and notified completely.

    bool CreateBoxBeams(std::string_view owner, const TrainingPoint& center, float half_extent,
                        std::vector<entities::EntityToken>& beams, std::string& error) noexcept;
    bool CreatePolylineBeams(std::string_view owner, std::span<const TrainingPoint> points,
                             bool closed, std::vector<entities::EntityToken>& beams,
                             std::string& error, bool highlight) noexcept;
    bool CreateBeam(std::string_view owner, std::size_t index, const TrainingPoint& start,
                    const TrainingPoint& end, entities::EntityToken& token, std::string& error,
                    bool highlight) noexcept;
    bool CreateBoxBlockers(std::string_view owner, const TrainingPoint& center, float half_extent,
                           float inset, std::vector<entities::EntityToken>& blockers,
                           std::string& error) noexcept;
    bool CreateBlocker(std::string_view owner, std::size_t index, const BoundaryBlockerBox& box,
                       entities::EntityToken& token, std::string& error) noexcept;
    bool NotifyCollisionRulesChanged(void* entity, std::string& error) noexcept;
    // Every token's entity removed at once when the lifecycle service is ready (else only the
    // tokens released, their entities going next frame); the list is empty afterwards.
    // `kind` is "beam" or "blocker".
    void ReleaseTokens(std::vector<entities::EntityToken>& tokens, std::string_view owner,
                       std::string_view kind) noexcept;
    // A copy of `text` as the last error (empty when it cannot be made).
    void SetLastError(std::string_view text) noexcept;

    // ---- State -----------------------------------------------------------------------------

    // The boundaries in activation order.
    std::span<const TrainingBoundaryEntry> Entries() const noexcept { return entries_; }
    // The owner's entry (A-Z folded), or null.
    const TrainingBoundaryEntry* FindEntry(std::string_view owner) const noexcept;
    bool IsPrepared() const noexcept { return prepared_; }
    bool BeamFieldsReady() const noexcept { return beamFieldsReady_; }
    bool BlockerFieldsReady() const noexcept { return blockerFieldsReady_; }
    bool CollisionRulesReady() const noexcept { return collisionRulesReady_; }
    const std::string& LastError() const noexcept { return lastError_; }
    // Activations a module's training went on without (it keeps its player by input alone);
    // counted by the module, never reset.
    void CountInputFallback() noexcept { ++inputFallbacks_; }
    std::uint64_t InputFallbacks() const noexcept { return inputFallbacks_; }
    const std::array<TrainingSchemaField, kBeamFieldCount>& BeamFields() const noexcept {
        return beamFields_;
    }
    const std::array<TrainingSchemaField, kBlockerFieldCount>& BlockerFields() const noexcept {
        return blockerFields_;
    }

    players::PlayerService* Players() const noexcept { return players_; }
    engine::EngineService* Engine() const noexcept { return engine_; }
    entities::EntityLifecycleService* Lifecycle() const noexcept { return lifecycle_; }
    entities::EntitySystem* Entities() const noexcept { return entitySystem_; }
    entities::CollisionRulesService* CollisionRules() const noexcept { return collisionRules_; }
    entities::EntityTeleportService* Teleport() const noexcept { return teleport_; }
    TrainingDeveloperDiagnostics* Diagnostics() const noexcept { return diagnostics_; }
    os::ThreadId GameThread() const noexcept { return gameThread_; }

  private:
    // Prepared with beam fields, and the lifecycle, entity and teleport services bound and ready.
    bool CanDrawEntities() const noexcept;
    // An activation's refusal: `text` in `error` and as the last error; false.
    bool Refuse(std::string& error, std::string_view text) noexcept;

    std::array<TrainingSchemaField, kBeamFieldCount> beamFields_;
    std::array<TrainingSchemaField, kBlockerFieldCount> blockerFields_;
    players::PlayerService* players_ = nullptr;
    engine::EngineService* engine_ = nullptr;
    entities::EntityLifecycleService* lifecycle_ = nullptr;
    entities::EntitySystem* entitySystem_ = nullptr;
    entities::CollisionRulesService* collisionRules_ = nullptr;
    entities::EntityTeleportService* teleport_ = nullptr;
    TrainingDeveloperDiagnostics* diagnostics_ = nullptr;
    os::ThreadId gameThread_ = 0;
    std::vector<TrainingBoundaryEntry> entries_;
    bool prepared_ = false;
    bool beamFieldsReady_ = false;
    bool blockerFieldsReady_ = false;
    bool collisionRulesReady_ = false;
    std::string lastError_;
    std::uint64_t mapGeneration_ = 0;
    std::uint64_t inputFallbacks_ = 0;
    movement::UserCmdSampleReader moveReader_;  // ConstrainPlayer's reads of the command
    [[no_unique_address]] runtime::GameThreadChecker gameThreadCheck_;
};

}  // namespace vorelix::training
