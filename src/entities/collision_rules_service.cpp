#include "entities/collision_rules_service.h"

#include <array>
#include <cstring>

#include "engine/audit/audited_entity_slots.h"
#include "engine/entities/entity_system.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/try_read_pointer.h"
#include "runtime/assign_error.h"
#include "sdk/entity_io.h"

namespace vorelix::entities {
namespace {

constexpr const char* kNotPrepared =
    "Entity CollisionRulesChanged requires the prepared service on the game thread.";

}  // namespace

bool CollisionRulesService::Prepare(const void* server_address, os::ThreadId game_thread_id,
                                    std::string& error) noexcept {
    return Prepare(server_address, nullptr, game_thread_id, error);
}

bool CollisionRulesService::Prepare(const void* server_address, const EntitySystem* live_index,
                                    os::ThreadId game_thread_id, std::string& error) noexcept {
    Reset();
    error.clear();
    if (game_thread_id == 0) {
        runtime::AssignError(error,
                             "Entity CollisionRulesChanged requires the game thread identity.");
        return false;
    }
    try {
        std::optional<engine::ModuleImage> image =
            engine::ModuleImage::FromAddress(server_address, error);
        if (!image) {
            return false;
        }
        serverLibraryLocated_ = true;
        const std::optional<std::string> digest =
            engine::CompatibilityHash::ComputeModuleDigest(image->path, error);
        if (!digest) {
            return false;
        }
        if (*digest != engine::audited_entity_slots::kServerDigest) {
            runtime::AssignError(error,
                                 "Entity CollisionRulesChanged is blocked because server.dll has "
                                 "not been audited for the fixed vtable descriptor.");
            return false;
        }
        buildDigestMatched_ = true;
        ready_ = true;
        image_ = std::move(image);
        liveIndex_ = live_index;
        gameThreadId_ = game_thread_id;
        return true;
    } catch (...) {
        Reset();
        runtime::AssignError(error, "Entity CollisionRulesChanged resolver raised an exception.");
        return false;
    }
}

void CollisionRulesService::Reset() noexcept {
    image_.reset();
    liveIndex_ = nullptr;
    gameThreadId_ = 0;
    ready_ = false;
    serverLibraryLocated_ = false;
    buildDigestMatched_ = false;
    lastCall_ = {};
    counters_ = {};
}

bool CollisionRulesService::CollisionRulesChanged(void* entity, std::string& error) noexcept {
    error.clear();
    // Another thread only learns the refusal: the record and counters are the game thread's,
    // which may be writing them at this moment.
    if (gameThreadId_ != 0 && os::CurrentThreadId() != gameThreadId_) {
        runtime::AssignError(error, kNotPrepared);
        return false;
    }
    ++counters_.calls;
    lastCall_ = {};
    if (!IsReady()) {
        return Refuse(kNotPrepared, error);
    }
    std::uintptr_t vtable = 0;
    if (entity != nullptr && liveIndex_ != nullptr && liveIndex_->Vouches(entity)) {
        std::memcpy(&vtable, entity, sizeof vtable);
    } else if (entity == nullptr ||
               !engine::TryReadPointer(reinterpret_cast<std::uintptr_t>(entity), vtable)) {
        vtable = 0;
    }
    if (vtable == 0) {
        return Refuse("CBaseEntity vtable is unavailable.", error);
    }
    // One audited implementation: the offset table's other places stay empty.
    constexpr std::array<std::uint64_t, 3> kAudited = {
        engine::audited_entity_slots::kCollisionRulesChangedOffset, 0, 0};
    std::uintptr_t target = 0;
    if (!engine::TryReadPointer(vtable + sdk::kEntityCollisionRulesChangedSlot * sizeof(void*),
                                target) ||
        !engine::ModuleImage::MatchesAuditedOffsets(*image_, kAudited, target)) {
        return Refuse(
            "CBaseEntity::CollisionRulesChanged vtable slot does not match the audited "
            "server.dll target.",
            error);
    }
    lastCall_.slotMatched = true;
    lastCall_.target = reinterpret_cast<const void*>(target);
    reinterpret_cast<sdk::EntityCollisionRulesChangedFn>(target)(entity);
    ++counters_.successes;
    return true;
}

bool CollisionRulesService::Refuse(const char* sentence, std::string& error) noexcept {
    ++counters_.failures;
    runtime::AssignError(error, sentence);
    return false;
}

}  // namespace vorelix::entities
