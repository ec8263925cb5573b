/*
 * Resolves seven fields through one table, then uses the resulting bindings to put a model prop
 * into the world. Prepare has to succeed before CreateStaticModelPreview does anything, and
 * IsReady is the gate between them. The creation path runs in a fixed order: create, write two
 * entity bytes, spawn, write four collision bytes, announce the rules change, teleport, notify,
 * commit. A PendingEntity holds the new entity through those steps, so an early return gives it
 * up. The row number is the one link between the table, the bindings and the values written.
 */
#include "entities/prop_collision_service.h"

#include <cstdint>
#include <span>
#include <utility>

#include "engine/entities/entity_system.h"
#include "entities/collision_rules_service.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/pending_entity.h"
#include "runtime/assign_error.h"
#include "runtime/world_position.h"

namespace vorelix::entities {
namespace {

// One field to resolve; the size serves twice, as the size the resolver must find and as the size
// stored in the binding afterwards.
struct FieldRow {
    std::string_view className;
    std::string_view fieldName;
    std::uint64_t size;
};

// The order must match the row constants in the header, since bindings_ is indexed by them. The
// last four rows must stay together and in step with kCollisionValues, because one loop walks
// both.
constexpr FieldRow kRows[PropCollisionService::kFieldCount] = {
    {"CBaseEntity", "m_MoveType", 1},
    {"CDynamicProp", "m_bCreateNonSolid", 1},
    {"CBaseModelEntity", "m_Collision", 184},
    {"CCollisionProperty", "m_nSolidType", 1},
    {"CCollisionProperty", "m_usSolidFlags", 1},
    {"CCollisionProperty", "m_CollisionGroup", 1},
    {"CCollisionProperty", "m_nEnablePhysics", 1},
};

// The values the collision property's rows take, from row kSolidType on.
constexpr std::uint8_t kCollisionValues[] = {0, 4, 1, 0};

constexpr const char* kFieldUnavailable = "Static model preview Schema field is unavailable.";

}  // namespace

// Stores the services even when resolution fails; readiness then stays false because
// fieldsResolved_ was cleared first. Calling it again starts from empty bindings, so nothing from
// an earlier schema survives.
void PropCollisionService::Prepare(void* schema_system, EntityLifecycleService* lifecycle,
                                   EntitySystem* entity_system,
                                   CollisionRulesService* collision_rules,
                                   EntityTeleportService* teleport,
                                   os::ThreadId game_thread) noexcept {
    bindings_ = {};
    fieldsResolved_ = false;
    lifecycle_ = lifecycle;
    entitySystem_ = entity_system;
    collisionRules_ = collision_rules;
    teleport_ = teleport;
    gameThread_ = game_thread;
    void* scope = schema_system != nullptr ? engine::FindServerTypeScope(schema_system) : nullptr;
    if (scope == nullptr) {
        return;
    }
    std::string failure;
    // Rows bound before a failure stay bound, which is why readiness rests on fieldsResolved_ and
    // not on single bindings.
    for (std::size_t row = 0; row < kFieldCount; ++row) {
        engine::SchemaFieldRequest request;
        request.className = kRows[row].className;
        request.fieldName = kRows[row].fieldName;
        request.expectedSize = kRows[row].size;
        request.classMissing = "Schema class is missing or invalid: ";
        request.layoutInvalid = "Schema field layout is invalid: ";
        request.sizeChanged = "Schema field size changed: ";
        request.fieldMissing = "Required Schema field is missing: ";
        engine::SchemaFieldBinding& binding = bindings_[row];
        if (!engine::ResolveSchemaField(scope, request, binding, failure)) {
            // Cleared so that NotifyField, which looks at one row's resolved flag and not at
            // fieldsResolved_, cannot act on a row that failed.
            binding = {};
            return;
        }
        // WriteByte compares this size with one byte, and CollisionOf takes it as the extent of
        // the embedded property, 184 bytes.
        binding.size = kRows[row].size;
    }
    fieldsResolved_ = true;
}

void PropCollisionService::Reset() noexcept {
    bindings_ = {};
    lifecycle_ = nullptr;
    entitySystem_ = nullptr;
    collisionRules_ = nullptr;
    teleport_ = nullptr;
    gameThread_ = 0;
    fieldsResolved_ = false;
}

// Each pointer is tested before the call through it, so this can be asked before Prepare or after
// Reset and answers false.
bool PropCollisionService::IsReady() const noexcept {
    return fieldsResolved_ && lifecycle_ != nullptr && lifecycle_->IsReady() &&
           entitySystem_ != nullptr && entitySystem_->IsReady() && collisionRules_ != nullptr &&
           collisionRules_->IsReady() && collisionRules_->ServerLibraryLocated() &&
           collisionRules_->BuildDigestMatched() && teleport_ != nullptr && teleport_->IsReady();
}

// Works row by row: a bound row is notified even if a later row failed to resolve. A row of 7 or
// more is ignored.
void PropCollisionService::NotifyField(std::size_t row, void* object) const noexcept {
    if (row < kFieldCount && bindings_[row].resolved && object != nullptr) {
        bindings_[row].NotifyChanged(object);
    }
}

// The caller must pass a row below kFieldCount and a non-null object, as neither is checked here.
// The object must be the one the offset counts from: the entity for rows 0 and 1, the collision
// property for rows 3 to 6. Row 2 is refused, being 184 bytes and not one.
bool PropCollisionService::WriteByte(std::size_t row, void* object,
                                     std::uint8_t value) const noexcept {
    const engine::SchemaFieldBinding& binding = bindings_[row];
    if (!binding.resolved || binding.offset < 0 || binding.size != sizeof(value)) {
        return false;
    }
    return binding.Write(object, std::span<const std::uint8_t>(&value, 1), false).ok;
}

// The property lies inside the entity, so its address is the entity's plus the field offset; no
// pointer is read from memory.
void* PropCollisionService::CollisionOf(void* entity) const noexcept {
    const engine::SchemaFieldBinding& binding = bindings_[kCollision];
    if (entity == nullptr || !binding.resolved || binding.offset < 0 || binding.size == 0) {
        return nullptr;
    }
    const auto base = reinterpret_cast<std::uintptr_t>(entity);
    const auto offset = static_cast<std::uintptr_t>(binding.offset);
    // Unsigned addition wraps on overflow, so a smaller result reveals it. With base 0x1000 and
    // offset 0x200, the start is 0x1200 and the end 0x12B8; both grow, and 0x1200 is returned.
    if (base + offset < base || base + offset + binding.size < base + offset) {
        return nullptr;
    }
    return reinterpret_cast<void*>(base + offset);
}

std::optional<EntityToken> PropCollisionService::CreateStaticModelPreview(
    const ModelPreviewPose& pose, std::string_view model_path, std::string& error) noexcept {
    error.clear();
    // All refusals that need no entity come before the creation, so they leave nothing to remove.
    if (!IsReady() || os::CurrentThreadId() != gameThread_ || model_path.empty() ||
        !runtime::IsFiniteVec3(pose.position[0], pose.position[1], pose.position[2]) ||
        !runtime::IsFiniteVec3(pose.pitch, pose.yaw, pose.roll)) {
        runtime::AssignError(error,
                             "Static model preview requires ready services and a finite pose.");
        return std::nullopt;
    }
    std::optional<EntityToken> token = lifecycle_->CreateOwned(kPreviewOwner, kDesignerName, error);
    if (!token) {
        return std::nullopt;
    }
    // Steps past the creation: any failure removes the entity before returning.
    PendingEntity created(*lifecycle_, std::move(*token));
    // Only sets the text and yields nullopt; the removal happens when `created` goes out of scope.
    // Steps that take `error` themselves return nullopt directly, so their own sentence is kept.
    const auto fail = [&](const char* sentence) {
        runtime::AssignError(error, sentence);
        return std::nullopt;
    };
    void* entity = entitySystem_->Resolve(created.Handle());
    if (entity == nullptr) {
        return fail("Static model preview entity could not be resolved.");
    }
    // Both bytes must be in place before DispatchSpawn, so that the spawn already sees them.
    if (!WriteByte(kMoveType, entity, 0) || !WriteByte(kCreateNonSolid, entity, 1)) {
        return fail(kFieldUnavailable);
    }
    if (!lifecycle_->DispatchSpawn(created.Token(), error, model_path)) {
        return std::nullopt;
    }
    // Written after the spawn, so nothing the spawn does can replace these collision values.
    void* collision = CollisionOf(entity);
    if (collision == nullptr) {
        return fail("Static model preview collision data is unavailable.");
    }
    // Value i goes to row 3 + i: solid type 0, solid flags 4, collision group 1, enable physics 0.
    for (std::size_t i = 0; i < std::size(kCollisionValues); ++i) {
        if (!WriteByte(kSolidType + i, collision, kCollisionValues[i])) {
            return fail(kFieldUnavailable);
        }
    }
    // Comes after all four bytes, so the rules are never announced for a half-written property.
    if (!collisionRules_->CollisionRulesChanged(entity, error)) {
        return std::nullopt;
    }
    // The order is pitch, yaw, roll: a pose with yaw 90 gives {0, 90, 0}, whatever its pitch and
    // roll.
    const float angles[3] = {0.0F, pose.yaw, 0.0F};
    constexpr float kZeroVelocity[3] = {0.0F, 0.0F, 0.0F};
    if (!teleport_->Teleport(entity, pose.position.data(), angles, kZeroVelocity, error)) {
        return std::nullopt;
    }
    NotifyField(kMoveType, entity);
    NotifyField(kCreateNonSolid, entity);
    // These offsets count from the collision property, so it is passed instead of the entity. Row
    // 2 gets no notification of its own; its four members are announced one by one. No row needs a
    // resolved test here, since IsReady required them all.
    for (std::size_t row = kSolidType; row < kFieldCount; ++row) {
        const engine::SchemaFieldBinding& binding = bindings_[row];
        engine::NotifyNetworkStateChanged(collision, binding.offset, binding.hasChainEntity,
                                          binding.plainLayout, binding.chainOffset,
                                          binding.stateChangedIndex);
    }
    // Must stay the last step: until the commit, leaving the function removes the entity; from
    // here the caller holds the token.
    return created.Commit();
}

}  // namespace vorelix::entities
