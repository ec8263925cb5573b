/*
 * Keeps an index of the game's live entities, so that handles, entity indexes and names can be
 * looked up without walking the engine's own records. Prepare audits engine2.dll and builds the
 * listener, BeginMap sets a nonzero map generation, and Refresh then binds to the game's entity
 * system, registers the listener and fills the index; a call out of this order makes Refresh fail.
 * From then on the listener's creation and deletion callbacks keep the index current. It consists
 * of a slot table, a pointer-to-slot map and three parallel lists holding slots and name hashes,
 * which must change together. Lookups compare an entity's current handle with the one asked for,
 * and name searches use the hashes only as a first filter.
 */
#include "engine/entities/entity_system.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <utility>

#include "engine/audit/audited_entity_layout.h"
#include "engine/audit/audited_game_build.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/module_image.h"
#include "engine/pe/try_read_pointer.h"
#include "os/memory_query.h"
#include "runtime/assign_error.h"
#include "runtime/fnv1a.h"
#include "sdk/entity_system.h"

namespace vorelix::entities {

using engine::CompatibilityHash;
using engine::ModuleImage;
using engine::TryReadPointer;
namespace audited = engine::audited;

// The game calls it through its own table in the game convention; `owner` leads back here.
struct EntitySystem::Listener {
    // Must stay the first member: a virtual call finds the table through the pointer at offset 0
    // of the object. Prepare points it at kTable.
    const void* const* vtable = nullptr;
    EntitySystem* owner = nullptr;

    // A static function with an explicit `self` stands in for a virtual method, because the object
    // pointer arrives as the first argument of the call.
    static void VORELIX_GAME_CALL Created(void* self, void* entity) {
        static_cast<Listener*>(self)->owner->OnEntityCreated(entity);
    }
    // Does nothing, but its slot needs a callable address. The index changes only on creation and
    // deletion.
    static void VORELIX_GAME_CALL Spawned(void*, void*) {}
    static void VORELIX_GAME_CALL Deleted(void* self, void* entity) {
        static_cast<Listener*>(self)->owner->OnEntityDeleted(entity);
    }
    static void VORELIX_GAME_CALL ParentChanged(void*, void*, void*) {}

    // The game picks a callback by its position, so the order here has to follow
    // sdk::entity_listener_slot.
    static inline const void* const kTable[sdk::entity_listener_slot::kCount] = {
        reinterpret_cast<const void*>(&Created), reinterpret_cast<const void*>(&Spawned),
        reinterpret_cast<const void*>(&Deleted), reinterpret_cast<const void*>(&ParentChanged)};
};

namespace {

namespace layout = audited_entity_layout;

// The records are read through the engine's own layouts (sdk/entity_system.h); they must be the
// audited ones, which hold only while engine2.dll's digest matches.
static_assert(offsetof(sdk::GameEntitySystem, identityChunks) == layout::kIdentityChunksOffset);
static_assert(offsetof(sdk::GameEntitySystem, listeners) == layout::kListenersOffset);
static_assert(offsetof(sdk::GameEntitySystem, maxPlayers) == layout::kMaxPlayersOffset);
static_assert(sizeof(sdk::EntityIdentity) == layout::kIdentitySize);
static_assert(offsetof(sdk::EntityIdentity, flags) == layout::kIdentityFlagsOffset);
static_assert(offsetof(sdk::EntityInstance, identity) == layout::kInstanceIdentityOffset);

// Catches everything because it is noexcept: an exception that escaped would end the process. A
// raised audit counts as a failed one, with an internal status as the reason.
bool VerifyEngine2Digest(const void* address, bool& mismatch, runtime::Status& reason) noexcept {
    try {
        return CompatibilityHash::VerifyModuleDigest(address, audited::kEngine2Digest, mismatch,
                                                     reason);
    } catch (...) {
        reason = runtime::Status(runtime::StatusKind::kInternal, "The engine2 audit raised.");
        return false;
    }
}

// Finds the module image around the address, then requires the address to lie in one of its
// executable sections. An address outside a module and one in a module's data both give false,
// with different status kinds.
bool IsExecutableModuleCode(const void* address, runtime::Status& reason) noexcept {
    try {
        std::string error;
        const auto image = ModuleImage::FromAddress(address, error);
        if (!image) {
            reason = runtime::Status(runtime::StatusKind::kUnavailable, error).AtAddress(address);
            return false;
        }
        if (!ModuleImage::ContainsExecutable(*image, reinterpret_cast<std::uintptr_t>(address))) {
            reason = runtime::Status(runtime::StatusKind::kMalformed,
                                     "The address is not in an executable section of its module.")
                         .InFile(image->path.string())
                         .AtAddress(address);
            return false;
        }
        return true;
    } catch (...) {
        reason = runtime::Status(runtime::StatusKind::kInternal, "The module image check raised.")
                     .AtAddress(address);
        return false;
    }
}

// FNV-1a over a stored name, with lower-casing for target names. A null name hashes like an empty
// one, to the offset basis. A name with no terminator within kMaxNameLength bytes gives 0 and is
// not hashed, which also bounds how far the read can go.
std::uint64_t HashName(const char* name, bool lower_case) noexcept {
    if (name == nullptr) {
        return runtime::kFnv1a64OffsetBasis;
    }
    const std::size_t length = ::strnlen(name, EntitySystem::kMaxNameLength);
    if (length >= EntitySystem::kMaxNameLength) {
        return 0;
    }
    std::uint64_t hash = runtime::kFnv1a64OffsetBasis;
    for (std::size_t i = 0; i < length; ++i) {
        // The cast to unsigned char matters: std::tolower is undefined for negative values other
        // than EOF, which a plain char above 127 could become.
        auto byte = static_cast<unsigned char>(name[i]);
        if (lower_case) {
            byte = static_cast<unsigned char>(std::tolower(byte));
        }
        hash ^= byte;
        hash *= runtime::kFnv1a64Prime;
    }
    return hash;
}

// Has to fold case and mix bytes exactly as HashName does. If the two differ, FindByName skips
// entities whose names do match.
std::uint64_t HashQuery(std::string_view name, bool lower_case) noexcept {
    std::uint64_t hash = runtime::kFnv1a64OffsetBasis;
    for (const char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (lower_case) {
            byte = static_cast<unsigned char>(std::tolower(byte));
        }
        hash ^= byte;
        hash *= runtime::kFnv1a64Prime;
    }
    return hash;
}

// `stored` equals `name` over its length and ends right after it.
bool NameEquals(const char* stored, std::string_view name, bool ignore_case) noexcept {
    // A missing name counts as the empty name, in line with HashName.
    if (stored == nullptr) {
        return name.empty();
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto a = static_cast<unsigned char>(stored[i]);
        const auto b = static_cast<unsigned char>(name[i]);
        // Stops at the stored terminator, so a shorter stored name is never read past its end.
        // With "door" stored and "door_1" asked for, the fifth byte is the terminator and the
        // result is false.
        if (a == '\0') {
            return false;
        }
        if (ignore_case ? std::tolower(a) != std::tolower(b) : a != b) {
            return false;
        }
    }
    // Rejects a stored name that merely begins with the query: for "door_1" stored and "door"
    // asked for, the byte at 4 is '_', not the terminator.
    return stored[name.size()] == '\0';
}

const sdk::EntityIdentity* IdentityOf(const void* entity) noexcept {
    return static_cast<const sdk::EntityInstance*>(entity)->identity;
}

sdk::GameEntitySystem* AsSystem(void* system) noexcept {
    return static_cast<sdk::GameEntitySystem*>(system);
}

}  // namespace

// Refused until the audit has passed, since the position of the flags is known only for the
// audited engine build. The entity is dereferenced without asking the index, so the caller must
// pass a live one. Flags 0x0D with mask 0x04 become 0x09; true is also returned when the bits were
// already clear.
bool EntitySystem::ClearIdentityFlags(void* entity, std::uint32_t mask) const noexcept {
    if (!engineAudited_ || entity == nullptr) {
        return false;
    }
    sdk::EntityIdentity* identity = static_cast<sdk::EntityInstance*>(entity)->identity;
    if (identity == nullptr) {
        return false;
    }
    identity->flags &= ~mask;
    return true;
}

EngineLayoutChecks EngineLayoutChecks::Audited() noexcept {
    return {&VerifyEngine2Digest, &IsExecutableModuleCode};
}

// The view borrows the caller's memory and is valid only as long as that text is. An empty string
// gives an empty view, while null or text without a terminator within kMaxNameLength bytes gives
// nullopt.
std::optional<std::string_view> ReadBoundedCString(const char* text) noexcept {
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::size_t length = ::strnlen(text, EntitySystem::kMaxNameLength);
    if (length >= EntitySystem::kMaxNameLength) {
        return std::nullopt;
    }
    return std::string_view(text, length);
}

EntitySystem::EntitySystem(EngineLayoutChecks checks) : checks_(checks) {
    static_assert(sizeof(Listener) == 16, "the listener object is 16 bytes");
    // A position of -1 means that the entity index is not in the parallel lists.
    slotPositions_.fill(-1);
    indexedSlots_.reserve(kEntityIndexCount);
    designerNameHashes_.reserve(kEntityIndexCount);
    targetNameHashes_.reserve(kEntityIndexCount);
}

EntitySystem::~EntitySystem() {
    Shutdown();
}

void EntitySystem::Prepare(void* game_resource_service) noexcept {
    gameThread_.Check("EntitySystem");
    // Drops an earlier binding while the old listener still exists. It also sets the map
    // generation to 0, so BeginMap has to come after Prepare, not before it.
    Shutdown();
    try {
        listener_ = std::make_unique<Listener>();
        listener_->vtable = Listener::kTable;
        listener_->owner = this;
    } catch (...) {
        // Out of memory is not reported here. The listener stays null, and Refresh fails when it
        // gets to the registration.
        listener_.reset();
    }
    resourceService_ = game_resource_service;
    entitySystemOffset_ = layout::kEntitySystemOffset;
    serviceBound_ = game_resource_service != nullptr;
    engineMismatch_ = false;
    engineAudited_ = false;
    engineAuditFailure_ = {};
    std::uintptr_t vtable = 0;
    if (game_resource_service == nullptr) {
        engineAuditFailure_ = runtime::Status(runtime::StatusKind::kUnavailable,
                                              "No game resource service to audit engine2 by.");
    } else if (!TryReadPointer(reinterpret_cast<std::uintptr_t>(game_resource_service), vtable) ||
               vtable == 0) {
        engineAuditFailure_ = runtime::Status(runtime::StatusKind::kUnreadable,
                                              "The game resource service has no virtual table.")
                                  .AtAddress(game_resource_service);
    } else if (checks_.verifyEngineDigest != nullptr) {
        // The table's address is passed rather than the object's, because a virtual table lies
        // inside a module image while the object itself may be on the heap.
        engineAudited_ = checks_.verifyEngineDigest(reinterpret_cast<const void*>(vtable),
                                                    engineMismatch_, engineAuditFailure_);
    }
}

// Drops what belongs to one binding but keeps the service, the audit result, the listener object
// and the map generation, so Refresh can bind again without another Prepare.
void EntitySystem::ResetBinding() noexcept {
    // Has to run before the system pointer is cleared, as the listener is removed from the game's
    // list through that pointer.
    UnregisterListener();
    ClearIndex();
    gameEntitySystem_ = nullptr;
    published_.store(nullptr, std::memory_order_release);
    systemResolved_ = false;
    systemActive_ = false;
    maxPlayers_ = 0;
}

// Starts from an unbound state each time, so a failed call leaves no earlier binding in use. The
// checks run from cheap state to raw memory, and nothing is read at the audited offset until the
// audit has passed. On failure the status is kept in refreshFailure_ and its sentence goes to
// `error`.
bool EntitySystem::Refresh(std::string& error) noexcept {
    gameThread_.Check("EntitySystem");
    error.clear();
    refreshFailure_ = {};
    ResetBinding();
    if (resourceService_ == nullptr) {
        return Fail(error, runtime::Status(runtime::StatusKind::kUnavailable,
                                           "GameResourceServiceServerV001 is unavailable."));
    }
    if (mapGeneration_ == 0) {
        return Fail(error, runtime::Status(runtime::StatusKind::kUnavailable,
                                           "GameEntitySystem has no active map generation."));
    }
    if (!engineAudited_) {
        return Fail(error, runtime::Status(runtime::StatusKind::kRefused,
                                           "GameEntitySystem raw offset is blocked because "
                                           "engine2.dll has not been audited for the configured "
                                           "layout."));
    }
    const auto service = reinterpret_cast<std::uintptr_t>(resourceService_);
    std::uintptr_t system = 0;
    // The first test catches wraparound: an unsigned sum smaller than one of its terms has
    // overflowed.
    if (service + entitySystemOffset_ < service ||
        !TryReadPointer(service + entitySystemOffset_, system)) {
        return Fail(error, runtime::Status(runtime::StatusKind::kUnreadable,
                                           "GameEntitySystem storage is not readable."));
    }
    if (system == 0) {
        return Fail(error, runtime::Status(runtime::StatusKind::kUnavailable,
                                           "GameEntitySystem is not active yet."));
    }
    std::uintptr_t vtable = 0;
    std::uintptr_t firstEntry = 0;
    // Reads two levels, the table pointer and then its first entry, so that the next check can
    // tell whether that entry is really code.
    if (!TryReadPointer(system, vtable) || !TryReadPointer(vtable, firstEntry)) {
        return Fail(error, runtime::Status(runtime::StatusKind::kUnreadable,
                                           "GameEntitySystem vtable is not readable."));
    }
    runtime::Status reason;
    if (checks_.isExecutableCode == nullptr ||
        !checks_.isExecutableCode(reinterpret_cast<const void*>(firstEntry), reason)) {
        // The sentence stays the caller's; the module image's reason stays behind it.
        constexpr std::string_view kNotCode =
            "GameEntitySystem vtable does not point to executable Server code.";
        if (reason) {
            reason = runtime::Status(runtime::StatusKind::kMalformed, kNotCode);
        } else {
            reason.AddContext(kNotCode);
        }
        refreshFailure_ = std::move(reason);
        runtime::AssignErrorView(error, kNotCode);
        return false;
    }
    // The count also serves as a check of the layout: a value outside 1 to 64 means that the
    // memory is not the expected object, and the binding is refused.
    std::int32_t maxPlayers = 0;
    if (!os::TryReadMemory(reinterpret_cast<const void*>(system + layout::kMaxPlayersOffset),
                           &maxPlayers, sizeof(maxPlayers)) ||
        maxPlayers < 1 || maxPlayers > 64) {
        return Fail(error,
                    runtime::Status(runtime::StatusKind::kMalformed,
                                    "GameEntitySystem exposes an invalid maximum-player count."));
    }

    // The pointer must be in place before the steps below: the registration, RebuildIndex and the
    // cleanup in ResetBinding all work through it.
    gameEntitySystem_ = reinterpret_cast<void*>(system);
    published_.store(gameEntitySystem_, std::memory_order_release);
    systemResolved_ = true;
    systemActive_ = true;
    maxPlayers_ = maxPlayers;

    if (!listenerRegistered_) {
        if (!listener_) {
            ResetBinding();
            return Fail(error,
                        runtime::Status(runtime::StatusKind::kInternal,
                                        "GameEntitySystem listener registration is not prepared."));
        }
        sdk::EngineList<void*>& listeners = AsSystem(gameEntitySystem_)->listeners;
        // Avoids a second entry for the same listener. UnregisterListener removes only the first
        // match, so a duplicate would leave the game a pointer to a listener that is later freed.
        bool present = false;
        for (std::int32_t i = 0; i < listeners.count && !present; ++i) {
            present = listeners.elements[i] == listener_.get();
        }
        // A listener that is not in the list would never hear of deletions; an index kept
        // without it could hand out freed entities.
        if (!present && !sdk::EngineListAppend(listeners, static_cast<void*>(listener_.get()))) {
            // The system has already been published above, so the binding is withdrawn before the
            // failure is reported.
            ResetBinding();
            return Fail(error, runtime::Status(runtime::StatusKind::kInternal,
                                               "GameEntitySystem listener registration failed."));
        }
        listenerRegistered_ = true;
        listenerRegisteredStatus_ = true;
    }
    // Picks up the entities that existed before the listener was registered; later ones arrive
    // through OnEntityCreated.
    RebuildIndex();
    indexBuilt_ = true;
    return true;
}

bool EntitySystem::Fail(std::string& error, runtime::Status status) noexcept {
    // The status is moved into the member first and the message is then read from there, since
    // `status` is moved-from afterwards.
    refreshFailure_ = std::move(status);
    runtime::AssignErrorView(error, refreshFailure_.Message());
    return false;
}

// Walks all 32,768 entity indexes through the engine's chunks, skipping chunks that are absent and
// records without an instance or handle.
void EntitySystem::RebuildIndex() noexcept {
    ClearIndex();
    const sdk::GameEntitySystem& system = *AsSystem(gameEntitySystem_);
    for (std::uint32_t i = 0; i < kEntityIndexCount; ++i) {
        const sdk::EntityIdentity* chunk = system.identityChunks[sdk::EntityIdentityChunk(i)];
        if (chunk == nullptr) {
            continue;
        }
        const sdk::EntityIdentity& record = chunk[sdk::EntityIdentityRecord(i)];
        if (record.instance == nullptr || record.handle == kNoEntityHandle) {
            continue;
        }
        // Follows the record's own handle back to a record and accepts the entity only if handle
        // and instance agree there. A record whose handle leads to a different entity is left out.
        const sdk::EntityIdentity* again =
            system.identityChunks[sdk::EntityIdentityChunk(record.handle)];
        if (again == nullptr) {
            continue;
        }
        const sdk::EntityIdentity& confirmed = again[sdk::EntityIdentityRecord(record.handle)];
        if (confirmed.handle == record.handle && confirmed.instance == record.instance) {
            IndexEntity(record.instance);
        }
    }
}

// Only unbinds and notes the generation, so Refresh must follow before lookups work on the new
// map. Generation 0 stands for no map and makes Refresh fail.
void EntitySystem::BeginMap(std::uint64_t generation) noexcept {
    gameThread_.Check("EntitySystem");
    ResetBinding();
    mapGeneration_ = generation;
}

void EntitySystem::EndMap() noexcept {
    gameThread_.Check("EntitySystem");
    ResetBinding();
    mapGeneration_ = 0;
}

// Can be called repeatedly: the destructor and Prepare both use it, and with nothing bound it only
// resets fields.
void EntitySystem::Shutdown() noexcept {
    gameThread_.Check("EntitySystem");
    // Comes before the listener is freed and the system pointer is cleared. Otherwise the game's
    // list would keep a pointer to freed memory and call through it.
    UnregisterListener();
    ClearIndex();
    listener_.reset();
    resourceService_ = nullptr;
    gameEntitySystem_ = nullptr;
    published_.store(nullptr, std::memory_order_release);
    entitySystemOffset_ = 0;
    listenerRegistered_ = false;
    serviceBound_ = false;
    engineAudited_ = false;
    engineMismatch_ = false;
    systemResolved_ = false;
    systemActive_ = false;
    listenerRegisteredStatus_ = false;
    indexBuilt_ = false;
    maxPlayers_ = 0;
    mapGeneration_ = 0;
    indexedCount_ = 0;
}

void EntitySystem::UnregisterListener() noexcept {
    if (gameEntitySystem_ != nullptr && listenerRegistered_ && listener_) {
        sdk::EngineList<void*>& listeners = AsSystem(gameEntitySystem_)->listeners;
        for (std::int32_t i = 0; i < listeners.count; ++i) {
            if (listeners.elements[i] == listener_.get()) {
                // Closes the gap by shifting, which keeps the other listeners in order: {A, ours,
                // B} with count 3 becomes {A, B} with count 2.
                for (std::int32_t j = i + 1; j < listeners.count; ++j) {
                    listeners.elements[j - 1] = listeners.elements[j];
                }
                --listeners.count;
                break;
            }
        }
    }
    listenerRegistered_ = false;
    listenerRegisteredStatus_ = false;
}

void EntitySystem::ClearIndex() noexcept {
    slotTable_.fill(nullptr);
    // Clearing a vector keeps its capacity, so the space reserved by the constructor is still
    // there for the next map.
    indexedSlots_.clear();
    designerNameHashes_.clear();
    targetNameHashes_.clear();
    slotPositions_.fill(-1);
    entityToSlot_.clear();
    indexBuilt_ = false;
    indexedCount_ = 0;
}

void EntitySystem::OnEntityCreated(void* entity) noexcept {
    gameThread_.Check("EntitySystem");
    IndexEntity(entity);
}

// Used by both the creation callback and RebuildIndex, so it has to accept an entity that is
// already listed. The slot comes from the low 15 bits of the handle: 0x00018005 goes to slot 5,
// with serial 3.
void EntitySystem::IndexEntity(void* entity) noexcept {
    if (!IsReady() || entity == nullptr || mapGeneration_ == 0) {
        return;
    }
    const sdk::EntityIdentity* identity = IdentityOf(entity);
    if (identity == nullptr || identity->handle == kNoEntityHandle) {
        return;
    }
    const std::uint32_t i = EntityIndexOf(identity->handle);
    void* const old = slotTable_[i];
    // Designer names are hashed as written and target names in lower case. FindByName passes the
    // same choice to HashQuery and NameEquals.
    const std::uint64_t designerHash = HashName(identity->designerName, false);
    const std::uint64_t targetHash = HashName(identity->targetName, true);
    try {
        const std::int32_t position = slotPositions_[i];
        // A slot that is already listed gets its hashes replaced in place, so an index appears at
        // most once in the lists. The position is trusted only if the list entry there names this
        // slot.
        if (position >= 0 && static_cast<std::size_t>(position) < indexedSlots_.size() &&
            indexedSlots_[position] == static_cast<std::int32_t>(i)) {
            designerNameHashes_[position] = designerHash;
            targetNameHashes_[position] = targetHash;
        } else {
            // Reserved for every index at construction: these never reallocate.
            indexedSlots_.push_back(static_cast<std::int32_t>(i));
            designerNameHashes_.push_back(designerHash);
            targetNameHashes_.push_back(targetHash);
            slotPositions_[i] = static_cast<std::int32_t>(indexedSlots_.size() - 1);
        }
        entityToSlot_.insert_or_assign(entity, i);
    } catch (...) {
        // The map node could not be allocated: leave the entity unknown rather than half-listed.
        return;
    }
    // The count goes up only when an empty slot is filled. When another entity takes over the
    // slot, the old pointer leaves the map, so Vouches and HandleOf no longer accept it.
    if (old == nullptr) {
        ++indexedCount_;
    } else if (old != entity) {
        entityToSlot_.erase(old);
    }
    // Written last, after the steps that can throw, so a failed allocation leaves the slot as it
    // was.
    slotTable_[i] = entity;
}

void EntitySystem::OnEntityDeleted(void* entity) noexcept {
    gameThread_.Check("EntitySystem");
    if (entity == nullptr) {
        return;
    }
    // Searches by pointer value alone and does not read the entity, whose identity is therefore
    // not needed during deletion. Unknown entities are ignored.
    const auto found = entityToSlot_.find(entity);
    if (found == entityToSlot_.end()) {
        return;
    }
    const std::uint32_t i = found->second;
    entityToSlot_.erase(found);
    // If another entity holds the slot by now, only the map entry is dropped and the newer
    // occupant stays listed.
    if (i > kEntityIndexMask || slotTable_[i] != entity) {
        return;
    }
    slotTable_[i] = nullptr;
    std::size_t position = indexedSlots_.size();
    const std::int32_t recorded = slotPositions_[i];
    if (recorded >= 0 && static_cast<std::size_t>(recorded) < indexedSlots_.size() &&
        indexedSlots_[recorded] == static_cast<std::int32_t>(i)) {
        position = static_cast<std::size_t>(recorded);
    } else {
        // Falls back to a linear search when the recorded position does not lead to this slot.
        for (std::size_t p = 0; p < indexedSlots_.size(); ++p) {
            if (indexedSlots_[p] == static_cast<std::int32_t>(i)) {
                position = p;
                break;
            }
        }
    }
    // Removes without shifting by moving the last entry into the gap, in all three lists alike.
    // With slots {5, 9, 12}, deleting slot 5 gives {12, 9}, and the position of slot 12 changes
    // from 2 to 0. The order of the lists therefore carries no meaning.
    if (position < indexedSlots_.size()) {
        const std::size_t last = indexedSlots_.size() - 1;
        if (position != last) {
            indexedSlots_[position] = indexedSlots_[last];
            designerNameHashes_[position] = designerNameHashes_[last];
            targetNameHashes_[position] = targetNameHashes_[last];
            slotPositions_[indexedSlots_[position]] = static_cast<std::int32_t>(position);
        }
        indexedSlots_.pop_back();
        designerNameHashes_.pop_back();
        targetNameHashes_.pop_back();
    }
    // Done after the move, so the freed index reads as unlisted whether or not it was the last
    // entry.
    slotPositions_[i] = -1;
    if (indexedCount_ > 0) {
        --indexedCount_;
    }
}

// The slot is found by index, but the entity is returned only if its whole current handle matches.
// If slot 5 now holds 0x00020005, the older handle 0x00018005 gives null, because the serial
// differs.
void* EntitySystem::LookupHandle(EntityHandle handle) const noexcept {
    if (handle == kNoEntityHandle) {
        return nullptr;
    }
    void* const entity = slotTable_[EntityIndexOf(handle)];
    if (entity == nullptr || mapGeneration_ == 0) {
        return nullptr;
    }
    const sdk::EntityIdentity* identity = IdentityOf(entity);
    return identity != nullptr && identity->handle == handle ? entity : nullptr;
}

void* EntitySystem::Resolve(EntityHandle handle) const noexcept {
    return IsReady() && handle != kNoEntityHandle ? LookupHandle(handle) : nullptr;
}

// Reads the identity straight from the entity without asking the index, so the pointer must be to
// a live entity.
std::optional<EntityHandle> EntitySystem::ReadHandle(const void* entity) const noexcept {
    if (entity == nullptr || mapGeneration_ == 0) {
        return std::nullopt;
    }
    const sdk::EntityIdentity* identity = IdentityOf(entity);
    if (identity == nullptr || identity->handle == kNoEntityHandle) {
        return std::nullopt;
    }
    return identity->handle;
}

// Returns a handle only if the map and the slot table both agree that this entity occupies the
// slot its handle names. The identity is read before that test, so the pointer has to be readable.
std::optional<EntityHandle> EntitySystem::HandleOf(const void* entity) const noexcept {
    if (!IsReady()) {
        return std::nullopt;
    }
    const std::optional<EntityHandle> handle = ReadHandle(entity);
    if (!handle) {
        return std::nullopt;
    }
    const std::uint32_t i = EntityIndexOf(*handle);
    const auto found = entityToSlot_.find(entity);
    if (found == entityToSlot_.end() || found->second != i || slotTable_[i] != entity) {
        return std::nullopt;
    }
    return handle;
}

// Compares pointer values only and never dereferences `entity`, so it can be asked about a pointer
// that may be stale. An address reused by a newer indexed entity does pass.
bool EntitySystem::Vouches(const void* entity) const noexcept {
    if (!IsReady() || entity == nullptr || mapGeneration_ == 0) {
        return false;
    }
    const auto found = entityToSlot_.find(entity);
    return found != entityToSlot_.end() && found->second <= kEntityIndexMask &&
           slotTable_[found->second] == entity;
}

std::optional<EntityHandle> EntitySystem::HandleAtIndex(std::uint32_t index) const noexcept {
    // The range test stands before the table access, and short-circuiting keeps a larger index
    // from reading outside the array.
    if (!IsReady() || index > kEntityIndexMask || slotTable_[index] == nullptr ||
        mapGeneration_ == 0) {
        return std::nullopt;
    }
    const sdk::EntityIdentity* identity = IdentityOf(slotTable_[index]);
    // The handle must lead back to the index asked for; an entity whose identity now names another
    // index is not reported.
    if (identity == nullptr || identity->handle == kNoEntityHandle ||
        EntityIndexOf(identity->handle) != index) {
        return std::nullopt;
    }
    return identity->handle;
}

EntityAtIndexResult EntitySystem::EntityAtIndex(std::uint32_t index) const noexcept {
    const std::optional<EntityHandle> handle = HandleAtIndex(index);
    if (!handle) {
        return {};
    }
    void* const entity = Resolve(*handle);
    if (entity == nullptr) {
        return {};
    }
    return {*handle, entity};
}

// An entity without a name gives an empty string. Nullopt means that the handle did not resolve,
// the name was too long or memory ran out. The text is copied, so the result outlives the entity.
std::optional<std::string> EntitySystem::GetDesignerName(EntityHandle handle) const noexcept {
    void* const entity = Resolve(handle);
    if (entity == nullptr) {
        return std::nullopt;
    }
    const char* name = IdentityOf(entity)->designerName;
    try {
        if (name == nullptr) {
            return std::string();
        }
        const std::optional<std::string_view> text = ReadBoundedCString(name);
        if (!text) {
            return std::nullopt;
        }
        return std::string(*text);
    } catch (...) {
        return std::nullopt;
    }
}

std::size_t EntitySystem::FindByDesignerName(std::string_view name, EntityVisitor visitor,
                                             void* context, std::size_t maximum) const noexcept {
    if (maximum == 0) {
        return 0;
    }
    // No more than one match per entity index is possible, so a larger maximum is cut to 32,768.
    return FindByName(name, visitor, context, std::min<std::size_t>(maximum, kEntityIndexCount),
                      false);
}

std::size_t EntitySystem::FindByTargetName(std::string_view name, EntityVisitor visitor,
                                           void* context) const noexcept {
    // Target names match regardless of case. With this limit the matches fit in the fixed array of
    // FindByName, so the vector stays unused.
    return FindByName(name, visitor, context, kMaxTargetMatches, true);
}

// Works in two passes, first collecting handles of matching entities and then visiting them.
// Returns the number of visitor calls, not the number of matches.
std::size_t EntitySystem::FindByName(std::string_view name, EntityVisitor visitor, void* context,
                                     std::size_t limit, bool target_name) const noexcept {
    if (!IsReady() || name.data() == nullptr || name.empty() || name.size() > kMaxNameLength ||
        visitor == nullptr) {
        return 0;
    }
    const std::uint64_t hash = HashQuery(name, target_name);
    const std::vector<std::uint64_t>& hashes =
        target_name ? targetNameHashes_ : designerNameHashes_;
    // Handles are collected first: a visitor may create or delete entities, which reorders the
    // lists being walked.
    std::array<EntityHandle, kMaxTargetMatches> few{};
    std::vector<EntityHandle> many;
    std::size_t collected = 0;
    try {
        for (std::size_t p = 0; p < hashes.size() && collected < limit; ++p) {
            if (hashes[p] != hash) {
                continue;
            }
            const std::optional<EntityHandle> handle =
                HandleAtIndex(static_cast<std::uint32_t>(indexedSlots_[p]));
            void* const entity = handle ? LookupHandle(*handle) : nullptr;
            if (entity == nullptr) {
                continue;
            }
            const sdk::EntityIdentity* identity = IdentityOf(entity);
            // Equal hashes do not prove equal names, so the text itself is compared before a match
            // counts.
            if (!NameEquals(target_name ? identity->targetName : identity->designerName, name,
                            target_name)) {
                continue;
            }
            if (collected < few.size()) {
                few[collected] = *handle;
            } else {
                // Once the array is full, its contents move to the vector, which from then on
                // holds every match. A nonempty vector thus tells the second pass where to read.
                if (many.empty()) {
                    many.assign(few.begin(), few.end());
                }
                many.push_back(*handle);
            }
            ++collected;
        }
    } catch (...) {
        // Out of memory while collecting: visit what was collected.
        collected = many.empty() ? std::min(collected, few.size()) : many.size();
    }
    std::size_t visits = 0;
    for (std::size_t k = 0; k < collected; ++k) {
        const EntityHandle handle = many.empty() ? few[k] : many[k];
        // Resolved again just before each visit, since an earlier visitor call may have deleted
        // the entity or ended the binding. Such handles are skipped and not counted.
        if (!IsReady() || Resolve(handle) == nullptr) {
            continue;
        }
        // Counted before the call, so the visit that stops the search is included: with three
        // matches and a visitor that returns false on the second, the result is 2.
        ++visits;
        if (!visitor(handle, context)) {
            break;
        }
    }
    return visits;
}

}  // namespace vorelix::entities
