#pragma once
// TrainingBoundaryService: the boundaries that training modules draw and enforce on a map, the
// beams that show them and the blockers that hold players inside, each kept as an owned entity
// token under its owner name, and the two Schema field tables they are written through: beam
// (14 rows) and blocker (19 rows).
//
// Prepare resets, binds the services and resolves both tables in the server's type scope; a
// failure becomes the service's status (kSchemaUnresolved, with the failing row's sentence as
// the last error). ReleaseAll removes every beam and blocker (level start and end); Reset
// releases them too and clears the bindings, field resolutions and last error. The map
// generation is the plug-in's: level init sets the new map's, level end sets 0.
//
// Game thread only (checked in debug builds from Prepare to Reset). Nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "entities/entity_token.h"
#include "os/thread.h"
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

namespace vorelix::players {
class PlayerService;
}  // namespace vorelix::players

namespace vorelix::training {

struct TrainingDeveloperDiagnostics;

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

struct TrainingBoundaryEntity {
    std::string owner;
    entities::EntityToken token;
};

class TrainingBoundaryService {
  public:
    static constexpr std::size_t kBeamFieldCount = 14;
    static constexpr std::size_t kBlockerFieldCount = 19;

    // Both tables with every binding unresolved.
    TrainingBoundaryService();
    TrainingBoundaryService(const TrainingBoundaryService&) = delete;
    TrainingBoundaryService& operator=(const TrainingBoundaryService&) = delete;

    // Resets, binds the services (none owned; they outlive the binding) and the game thread,
    // then resolves the beam table and, when it resolved, the blocker table in the server type
    // scope of `schema_system` (null: kSchemaUnavailable).
    void Prepare(void* schema_system, players::PlayerService& players,
                 engine::EngineService& engine, entities::EntityLifecycleService& lifecycle,
                 entities::EntitySystem& entity_system,
                 entities::CollisionRulesService& collision_rules,
                 entities::EntityTeleportService& teleport, os::ThreadId game_thread,
                 TrainingDeveloperDiagnostics& diagnostics) noexcept;
    // ReleaseAll, then the bindings, services, game thread and map generation forgotten, both
    // tables unresolved, the last error empty, status kNone.
    void Reset() noexcept;
    // Every beam and blocker removed (their tokens dropped, which asks for the entities'
    // removal); bindings and tables stay.
    void ReleaseAll() noexcept;

    // The clamps' look-ahead: max(lookAheadTicks, 1) ticks of the server's time per tick, or of
    // 1/64 s when the bound engine reports none or one that is not finite or outside
    // [1/256, 1/16] s.
    float ComputeLookaheadSeconds(const TrainingBoundaryStyle& style) const noexcept;

    void SetMapGeneration(std::uint64_t generation) noexcept { mapGeneration_ = generation; }
    std::uint64_t MapGeneration() const noexcept { return mapGeneration_; }

    // Keeps `token` as a beam, or a blocker, of `owner`; false (the token dropped) when it
    // cannot be stored.
    bool AddBeam(std::string_view owner, entities::EntityToken token) noexcept;
    bool AddBlocker(std::string_view owner, entities::EntityToken token) noexcept;
    std::size_t BeamCount() const noexcept { return beams_.size(); }
    std::size_t BlockerCount() const noexcept { return blockers_.size(); }

    TrainingServiceStatus Status() const noexcept { return status_; }
    bool IsReady() const noexcept { return status_ == TrainingServiceStatus::kReady; }
    const std::string& LastError() const noexcept { return lastError_; }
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
    bool Add(std::vector<TrainingBoundaryEntity>& list, std::string_view owner,
             entities::EntityToken token) noexcept;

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
    std::uint64_t mapGeneration_ = 0;
    std::vector<TrainingBoundaryEntity> beams_;
    std::vector<TrainingBoundaryEntity> blockers_;
    std::string lastError_;
    TrainingServiceStatus status_ = TrainingServiceStatus::kNone;
    [[no_unique_address]] runtime::GameThreadChecker gameThreadCheck_;
};

}  // namespace vorelix::training
