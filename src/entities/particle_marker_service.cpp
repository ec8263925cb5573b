/*
 * Builds particle entities and retires them, keeping the entity owned by some guard or token at
 * each step. Create makes the entity, places it, then spawns it with its effect, and hands the
 * token to the caller once all of that has worked. Destroy fires an input at the entity and passes
 * the token to a scheduled task that releases it later. In both, a PendingEntity holds the token
 * in between, so an early return removes the entity, and Commit is what lets it live on.
 */
#include "entities/particle_marker_service.h"

#include <memory>
#include <utility>

#include "engine/entities/entity_system.h"
#include "entities/entity_input_service.h"
#include "entities/entity_key_value.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/pending_entity.h"
#include "runtime/assign_error.h"
#include "runtime/main_scheduler.h"
#include "runtime/world_position.h"

namespace vorelix::entities {
namespace {

constexpr std::string_view kEffectSuffix = ".vpcf";
constexpr std::string_view kDestroyInput = "DestroyImmediately";
constexpr const char* kRetireServicesMissing =
    "Particle marker destruction requires entity input and scheduler services.";

bool IsEffectPath(std::string_view path) noexcept {
    return path.size() > 4 && path.ends_with(kEffectSuffix);
}

}  // namespace

void ParticleMarkerService::SetServices(EntityLifecycleService* lifecycle,
                                        EntitySystem* entity_system,
                                        EntityTeleportService* teleport, EntityInputService* input,
                                        runtime::MainScheduler* scheduler) noexcept {
    // The pointers are borrowed and stored unchecked; IsReady and Destroy test them for null
    // before use.
    lifecycle_ = lifecycle;
    entitySystem_ = entity_system;
    teleport_ = teleport;
    input_ = input;
    scheduler_ = scheduler;
}

bool ParticleMarkerService::IsReady() const noexcept {
    // The null tests come first, so the readiness calls after them are never made through a null
    // pointer.
    return lifecycle_ != nullptr && entitySystem_ != nullptr && teleport_ != nullptr &&
           input_ != nullptr && scheduler_ != nullptr && input_->IsReady() &&
           lifecycle_->IsReady() && entitySystem_->IsReady() && teleport_->IsReady();
}

std::optional<EntityToken> ParticleMarkerService::Create(std::string_view owner_id,
                                                         std::string_view effect_path,
                                                         const std::array<float, 3>& position,
                                                         const std::array<float, 3>& angles,
                                                         std::string& error) noexcept {
    error.clear();
    if (!IsReady() || owner_id.empty() || !IsEffectPath(effect_path) ||
        !runtime::IsFiniteVec3(position[0], position[1], position[2]) ||
        !runtime::IsFiniteVec3(angles[0], angles[1], angles[2])) {
        runtime::AssignError(error, "Particle marker requires ready services and a valid effect.");
        return std::nullopt;
    }
    try {
        std::optional<EntityToken> token = lifecycle_->CreateOwned(owner_id, kDesignerName, error);
        if (!token) {
            return std::nullopt;
        }
        // From here to a Commit, each return drops this guard and with it the entity, so the
        // failure paths need no clean-up of their own.
        PendingEntity created(*lifecycle_, std::move(*token));
        void* entity = entitySystem_->Resolve(created.Handle());
        if (entity == nullptr) {
            runtime::AssignError(error, "Particle marker entity became unavailable before spawn.");
            return std::nullopt;
        }
        // Passed as a real vector, not null, so the teleport sets the velocity to zero instead of
        // leaving it out.
        constexpr float kZeroVelocity[3] = {0.0F, 0.0F, 0.0F};
        // Placed before the spawn, because the entity is told to start active and should already
        // be at its position by then.
        if (!teleport_->Teleport(entity, position.data(), angles.data(), kZeroVelocity, error)) {
            return std::nullopt;
        }
        const EntityKeyValue values[] = {{"effect_name", effect_path}, {"start_active", "1"}};
        if (!lifecycle_->DispatchSpawnWithKeyValues(created.Token(), values, std::size(values),
                                                    error)) {
            // A marker that failed to start retires the way a live one does.
            EntityToken failed = created.Commit();
            // Destroy clears the text it is given, so it gets its own string and the caller keeps
            // the reason the spawn failed.
            std::string destroy_error;
            Destroy(failed, destroy_error);
            return std::nullopt;
        }
        return created.Commit();
    } catch (...) {
        // The guard is declared inside the try block, so an exception has already removed the
        // entity when this runs.
        runtime::AssignError(error, "Particle marker allocation failed.");
        return std::nullopt;
    }
}

bool ParticleMarkerService::Destroy(EntityToken& token, std::string& error) noexcept {
    error.clear();
    if (!token.IsActive() || lifecycle_ == nullptr || !lifecycle_->IsReady() ||
        token.Generation() != lifecycle_->MapGeneration()) {
        token.Release();
        return true;
    }
    if (entitySystem_ == nullptr) {
        // Without the entity system the handle cannot be turned into an entity to receive the
        // input, so the removal happens directly.
        return lifecycle_->RemoveOwned(token, error);
    }
    void* entity = entitySystem_->Resolve(token.Handle());
    if (entity == nullptr) {
        // The handle no longer leads to an entity, so there is nothing to stop drawing and only
        // the ownership is left to settle.
        return lifecycle_->RemoveOwned(token, error);
    }
    // Unless the delayed release takes it, the entity is removed at once.
    PendingEntity retiring(*lifecycle_, std::move(token));
    // Tested after the guard has taken the token, so that returning here still removes the entity.
    if (input_ == nullptr || scheduler_ == nullptr) {
        runtime::AssignError(error, kRetireServicesMissing);
        return false;
    }
    if (!input_->AcceptInput(entity, kDestroyInput, nullptr, nullptr, {}, error)) {
        return false;
    }
    try {
        // The task holds the holder, so a scheduler reset that drops the task still releases
        // the token it holds.
        auto holder = std::make_shared<EntityToken>();
        // The task is queued with an empty holder, and the token moves in only after an id comes
        // back. If scheduling fails or throws, the guard still owns the token and removes the
        // entity. The lambda shares the holder, so the task sees the token placed there
        // afterwards.
        const std::uint64_t id =
            scheduler_->ScheduleQueued(kRetireDelayNs, [holder] { holder->Release(); });
        // An id of 0 means that no task was queued, so nothing would ever release a token put in
        // the holder.
        if (id == 0) {
            runtime::AssignError(error, "Particle marker retirement could not be scheduled.");
            return false;
        }
        *holder = retiring.Commit();
        return true;
    } catch (...) {
        // The guard was made outside this try block and still holds the token here, so the entity
        // is removed on return.
        runtime::AssignError(error, "Particle marker destruction could not be scheduled.");
        return false;
    }
}

}  // namespace vorelix::entities
