/*
 * Calls an entity's own teleport function through its virtual table, after proving that the
 * function is a known one. Prepare ties the service to one loaded server library and one thread,
 * and SetMapGeneration then opens it for a map. Teleport follows the chain from entity to table to
 * slot to function, checking each link before using the next, and stops at the first that fails.
 * Refusals on the game thread go through Refuse, while the record of the last call shows how far
 * the chain got.
 */
#include "entities/entity_teleport_service.h"

#include <cstring>

#include "engine/audit/audited_entity_slots.h"
#include "engine/entities/entity_system.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/try_read_pointer.h"
#include "entities/server_module_name.h"
#include "runtime/assign_error.h"
#include "sdk/entity_io.h"

namespace vorelix::entities {
namespace {

constexpr const char* kNotOnGameThread =
    "Entity Teleport requires its resolved mapping on the game thread.";

// The word at `address` lies wholly inside one of the image's kept sections, which its look-up
// checked readable and which stay mapped while server.dll is loaded (engine/pe/module_image.h).
bool InsideKeptSection(const engine::ModuleImage& image, std::uintptr_t address) noexcept {
    // Testing the lower bound first keeps the subtraction from wrapping for an address below the
    // image.
    if (address < image.base || address - image.base >= image.size) {
        return false;
    }
    const std::uint64_t offset = address - image.base;
    for (const engine::ModuleSection& section : image.sections) {
        // Both tests subtract instead of adding, so a huge length cannot overflow. With 8-byte
        // pointers, a section at 0x1000 of length 0x20 accepts offset 0x1018, which leaves exactly
        // 8 bytes, and refuses 0x1019, which leaves 7.
        if (offset >= section.start && offset - section.start < section.length &&
            section.length - (offset - section.start) >= sizeof(std::uintptr_t)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool EntityTeleportService::Prepare(const void* server_address, os::ThreadId game_thread_id,
                                    std::string& error) noexcept {
    return Prepare(server_address, nullptr, game_thread_id, error);
}

bool EntityTeleportService::Prepare(const void* server_address, const EntitySystem* live_index,
                                    os::ThreadId game_thread_id, std::string& error) noexcept {
    // Starting from a reset keeps an earlier image from surviving a failed attempt. It also zeroes
    // the map generation, so SetMapGeneration has to follow Prepare, not precede it.
    Reset();
    error.clear();
    if (game_thread_id == 0) {
        status_ = EntityTeleportStatus::kNotOnGameThread;
        runtime::AssignError(error, "Entity Teleport requires the game thread identity.");
        return false;
    }
    try {
        std::optional<engine::ModuleImage> image =
            engine::ModuleImage::FromAddress(server_address, error);
        if (!image) {
            status_ = EntityTeleportStatus::kServerModuleNotFound;
            return false;
        }
        // Records that a module was found at the address, before its name is checked. A refusal
        // below leaves this flag set but image_ empty, and the empty image_ is what keeps Teleport
        // closed.
        serverLibraryLocated_ = true;
        if (!IsServerModuleName(image->path)) {
            status_ = EntityTeleportStatus::kServerModuleNotFound;
            runtime::AssignError(error, "Entity Teleport resolver received an unexpected module.");
            return false;
        }
        const std::optional<std::string> digest =
            engine::CompatibilityHash::ComputeModuleDigest(image->path, error);
        if (!digest) {
            status_ = EntityTeleportStatus::kDigestUnavailable;
            return false;
        }
        if (digest->size() != 64 || *digest != engine::audited_entity_slots::kServerDigest) {
            status_ = EntityTeleportStatus::kBuildNotAudited;
            runtime::AssignError(error,
                                 "Entity Teleport is blocked because server.dll has not been "
                                 "audited for this fixed vtable descriptor.");
            return false;
        }
        buildDigestMatched_ = true;
        // The members that open the service are stored after the last check, so no refusal above
        // leaves it half bound.
        image_ = std::move(image);
        liveIndex_ = live_index;
        gameThreadId_ = game_thread_id;
        status_ = EntityTeleportStatus::kReady;
        return true;
    } catch (...) {
        // Reset sets the status to kReady, so the failure status has to be written after it.
        Reset();
        status_ = EntityTeleportStatus::kServerModuleNotFound;
        runtime::AssignError(error, "Entity Teleport resolver raised an exception.");
        return false;
    }
}

void EntityTeleportService::Reset() noexcept {
    image_.reset();
    liveIndex_ = nullptr;
    gameThreadId_ = 0;
    status_ = EntityTeleportStatus::kReady;
    serverLibraryLocated_ = false;
    buildDigestMatched_ = false;
    lastCall_ = {};
    mapGeneration_ = 0;
    counters_ = {};
}

bool EntityTeleportService::IsReady() const noexcept {
    // The status is not consulted: one refused call changes status_ but leaves the service ready
    // for the next.
    return image_.has_value() && serverLibraryLocated_ && gameThreadId_ != 0 && mapGeneration_ != 0;
}

bool EntityTeleportService::Teleport(void* entity, const float* position, const float* angles,
                                     const float* velocity, std::string& error) noexcept {
    error.clear();
    // Another thread only learns the refusal: the status, record and counters are the game
    // thread's, which may be writing them at this moment.
    if (gameThreadId_ != 0 && os::CurrentThreadId() != gameThreadId_) {
        runtime::AssignError(error, kNotOnGameThread);
        return false;
    }
    // Counted once the thread test has passed; from here each call ends as one success or one
    // failure.
    ++counters_.calls;
    lastCall_ = {};
    if (!image_ || !serverLibraryLocated_ || gameThreadId_ == 0) {
        return Refuse(EntityTeleportStatus::kNotOnGameThread, kNotOnGameThread, error);
    }
    if (mapGeneration_ == 0) {
        return Refuse(EntityTeleportStatus::kNoMap,
                      "Entity Teleport requires an active map generation.", error);
    }
    // Null means not requested, whereas a pointer to three zeros is a request to set zero.
    if (entity == nullptr || (position == nullptr && angles == nullptr && velocity == nullptr)) {
        return Refuse(EntityTeleportStatus::kNothingRequested,
                      "Entity Teleport requires a live entity and at least one requested value.",
                      error);
    }
    lastCall_.entity = entity;
    std::uintptr_t vtable = 0;
    if (liveIndex_ != nullptr && liveIndex_->Vouches(entity)) {
        vtable = *static_cast<const std::uintptr_t*>(entity);
    } else if (!engine::TryReadPointer(reinterpret_cast<std::uintptr_t>(entity), vtable)) {
        // A failed read is folded into the zero case, so one test below covers both an unreadable
        // entity and a null table.
        vtable = 0;
    }
    if (vtable == 0) {
        return Refuse(EntityTeleportStatus::kNoVirtualTable, "CBaseEntity vtable is unavailable.",
                      error);
    }
    lastCall_.vtableRead = true;
    lastCall_.vtable = reinterpret_cast<const void*>(vtable);
    std::uintptr_t target = 0;
    // With slot 165 and 8-byte pointers, the word lies 1320 bytes past the start of the table.
    const std::uintptr_t slot = vtable + sdk::kEntityTeleportSlot * sizeof(void*);
    // The first test catches a sum that wrapped past the top of the address space. A wrapped slot,
    // or one outside the kept sections, goes to the guarded read instead of being copied directly.
    if (slot > vtable && InsideKeptSection(*image_, slot)) {
        std::memcpy(&target, reinterpret_cast<const void*>(slot), sizeof target);
    } else if (!engine::TryReadPointer(slot, target)) {
        target = 0;
    }
    // Checked on each call, since the table comes from the entity and different entities may carry
    // different ones.
    if (target == 0 || !engine::ModuleImage::MatchesAuditedOffsets(
                           *image_, engine::audited_entity_slots::kTeleportOffsets, target)) {
        return Refuse(EntityTeleportStatus::kSlotNotAudited,
                      "CBaseEntity::Teleport vtable slot does not match any audited server.dll "
                      "implementation.",
                      error);
    }
    lastCall_.slotMatched = true;
    lastCall_.target = reinterpret_cast<const void*>(target);
    // The entity goes first, as the object the member function runs on. No result is read back, so
    // a success means that the call was made and returned.
    reinterpret_cast<sdk::EntityTeleportFn>(target)(entity, position, angles, velocity);
    ++counters_.successes;
    status_ = EntityTeleportStatus::kReady;
    return true;
}

void EntityTeleportService::SetMapGeneration(std::uint64_t generation) noexcept {
    // The image and thread stay bound, so a new map needs no second digest check, and the counters
    // cover one map at a time.
    mapGeneration_ = generation;
    counters_ = {};
    lastCall_ = {};
}

bool EntityTeleportService::Refuse(EntityTeleportStatus status, const char* sentence,
                                   std::string& error) noexcept {
    // Leaves lastCall_ alone, so the fields filled before the refusal remain readable. It writes
    // game thread state, so it may run only after the thread test in Teleport.
    status_ = status;
    ++counters_.failures;
    runtime::AssignError(error, sentence);
    return false;
}

}  // namespace vorelix::entities
