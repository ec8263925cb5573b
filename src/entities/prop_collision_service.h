#pragma once
// PropCollisionService: binds a dynamic prop's movement and collision fields in the server's
// Schema and builds the static model preview: a "prop_dynamic" of a model, placed upright at a
// pose, that neither moves nor blocks (move type 0, created non-solid, solid type 0, solid
// flags 4, collision group 1, physics off), owned by "business.devsceneeditor.model".
//
// The seven fields, in the order Prepare resolves them (the first failure stops it and leaves
// the service unready): CBaseEntity::m_MoveType (1 byte), CDynamicProp::m_bCreateNonSolid (1),
// CBaseModelEntity::m_Collision (the collision property inside the entity, 184), then on that
// property CCollisionProperty::m_nSolidType, m_usSolidFlags, m_CollisionGroup and
// m_nEnablePhysics (1 each). The bindings hold for the game build until the next Prepare.
//
// No half-built entity is left behind: every failure after the creation removes the entity at
// once. The fields are written without notification before the spawn and the collision rules
// change, and every one is notified once the prop is placed.
//
// Game thread only: the preview refuses another thread. Each operation clears the caller's
// error text first and writes one sentence on failure; nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/schema/schema_field_binding.h"
#include "entities/entity_token.h"
#include "os/thread.h"

namespace vorelix::entities {

class CollisionRulesService;
class EntityLifecycleService;
class EntitySystem;
class EntityTeleportService;

// Where a preview stands: a position and angles in degrees (pitch and roll are checked, not
// used: the preview stands upright and turns by the yaw only).
struct ModelPreviewPose {
    std::array<float, 3> position{};
    float pitch = 0.0F;
    float yaw = 0.0F;
    float roll = 0.0F;
};

class PropCollisionService {
  public:
    static constexpr std::size_t kFieldCount = 7;
    // The rows, in resolution order.
    static constexpr std::size_t kMoveType = 0;
    static constexpr std::size_t kCreateNonSolid = 1;
    static constexpr std::size_t kCollision = 2;
    static constexpr std::size_t kSolidType = 3;
    static constexpr std::size_t kSolidFlags = 4;
    static constexpr std::size_t kCollisionGroup = 5;
    static constexpr std::size_t kEnablePhysics = 6;
    static constexpr std::string_view kPreviewOwner = "business.devsceneeditor.model";
    static constexpr std::string_view kDesignerName = "prop_dynamic";

    // Keeps the services and the thread, and resolves the seven fields in the server type scope
    // of `schema_system` (null: nothing resolves). Readiness is read with IsReady.
    void Prepare(void* schema_system, EntityLifecycleService* lifecycle,
                 EntitySystem* entity_system, CollisionRulesService* collision_rules,
                 EntityTeleportService* teleport, os::ThreadId game_thread) noexcept;
    // Forgets the bindings, services and thread.
    void Reset() noexcept;

    // Every field resolved, the life cycle ready, the entity system active, the collision rules
    // service prepared on the audited build, and the teleport service ready for a map.
    bool IsReady() const noexcept;
    bool FieldsResolved() const noexcept { return fieldsResolved_; }

    // The network notification of row `row`'s field on `object`, the object holding it (the
    // entity; for rows 3 to 6 its collision property), when the row is bound and `object` is
    // not null.
    void NotifyField(std::size_t row, void* object) const noexcept;

    // A spawned, placed preview of `model_path`. Refused with "Static model preview requires
    // ready services and a finite pose." unless ready on the game thread with a model path and
    // a pose of six finite values; later failures carry the failing step's sentence.
    std::optional<EntityToken> CreateStaticModelPreview(const ModelPreviewPose& pose,
                                                        std::string_view model_path,
                                                        std::string& error) noexcept;

  private:
    bool WriteByte(std::size_t row, void* object, std::uint8_t value) const noexcept;
    // The collision property inside `entity`, or null.
    void* CollisionOf(void* entity) const noexcept;

    std::array<engine::SchemaFieldBinding, kFieldCount> bindings_{};
    EntityLifecycleService* lifecycle_ = nullptr;
    EntitySystem* entitySystem_ = nullptr;
    CollisionRulesService* collisionRules_ = nullptr;
    EntityTeleportService* teleport_ = nullptr;
    os::ThreadId gameThread_ = 0;
    bool fieldsResolved_ = false;
};

}  // namespace vorelix::entities
