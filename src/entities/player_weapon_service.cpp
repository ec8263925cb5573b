/*
 * Reads a pawn's weapon state straight from game memory and calls the engine's weapon selection
 * through a checked virtual table slot. Prepare ties the service to one server library build and
 * SetMapGeneration opens it for a map; until both have happened IsReady holds the operations back.
 * Reads go handle to entity to field address: the entity system resolves the handle, FieldAt turns
 * a schema row into an address, ReadAt copies the value out. SelectWeapon adds AuditedTarget to
 * that path, which checks a slot once and then serves it from a cache shared by later calls.
 * Refusals mostly pass through Fail, which sets the shared status and the caller's sentence
 * together.
 */
#include "entities/player_weapon_service.h"

#include <cstring>
#include <string_view>

#include "engine/audit/compatibility_descriptor_table.h"
#include "engine/entities/entity_system.h"
#include "engine/pe/compatibility_hash.h"
#include "engine/pe/try_read_pointer.h"
#include "engine/schema/player_schema.h"
#include "runtime/assign_error.h"
#include "sdk/player_weapons.h"

namespace vorelix::entities {
namespace {

// Prepare tests the digest's length as well as its text, so two empty strings could not count as a
// match.
constexpr std::size_t kWeaponDigestLength = 64;

namespace field {
// Row ids handed to PlayerSchema::Entry, not byte offsets; FieldAt takes the offset from the row
// found.
constexpr std::uint8_t kWeaponServices = 14;
constexpr std::uint8_t kItemServices = 15;
constexpr std::uint8_t kMyWeapons = 32;
constexpr std::uint8_t kActiveWeapon = 46;
constexpr std::uint8_t kNextPrimaryAttackTick = 66;
constexpr std::uint8_t kAttributeManager = 77;
constexpr std::uint8_t kItem = 78;
constexpr std::uint8_t kItemDefinitionIndex = 79;
}  // namespace field

// The descriptor name finds the audited function's record, the slot finds the pointer to compare
// with it. The slot counts pointers, so AuditedTarget multiplies it by the pointer size.
struct CallRow {
    std::string_view descriptor;
    std::uint32_t slot;
};

// In WeaponCall's order.
constexpr CallRow kCalls[kWeaponCallCount] = {
    {"server.CCSPlayer_ItemServices.GiveNamedItem", sdk::weapon_slot::kGiveNamedItem},
    {"server.CCSPlayer_ItemServices.RemoveWeapons", sdk::weapon_slot::kRemoveWeapons},
    {"server.CCSPlayer_WeaponServices.DropWeapon", sdk::weapon_slot::kDropWeapon},
    {"server.CCSPlayer_WeaponServices.SelectWeapon", sdk::weapon_slot::kSelectWeapon},
};

// Items whose designer name is another weapon's: the item definition index tells them apart.
struct ItemName {
    std::uint16_t definitionIndex;
    const char* className;
};
// Searched by definition index in GetWeaponIdentity. An index with no row keeps the designer name,
// so only the exceptions belong here: 60 gives weapon_m4a1_silencer, while an unlisted index
// changes nothing.
constexpr ItemName kItemNames[] = {
    {23, "weapon_mp5sd"}, {60, "weapon_m4a1_silencer"}, {61, "weapon_usp_silencer"},
    {63, "weapon_cz75a"}, {64, "weapon_revolver"},
};

// Entities whose designer name lacks this prefix skip the item lookup and keep their name.
constexpr std::string_view kWeaponPrefix = "weapon_";

constexpr const char* kNotReady = "Player weapons require an active map on the game thread.";

// Copies bytes instead of dereferencing a cast pointer, so neither alignment nor aliasing rules
// matter. It does no checks: the address must be non-null and readable for sizeof(T) bytes, and T
// must be trivially copyable.
template <class T>
T ReadAt(const std::uint8_t* address) noexcept {
    T value{};
    std::memcpy(&value, address, sizeof(T));
    return value;
}

}  // namespace

// The constant false lets a caller refuse in one return statement. It does not count a failure;
// callers that must count do so themselves.
bool PlayerWeaponService::Fail(PlayerWeaponStatus status, const char* sentence,
                               std::string& error) noexcept {
    status_ = status;
    runtime::AssignError(error, sentence);
    return false;
}

// Empties the target cache along with the image it was checked against. AuditedTarget returns a
// cached entry without looking again, so a target kept past this point would be called unchecked
// after the next Prepare.
void PlayerWeaponService::Reset() noexcept {
    image_.reset();
    entitySystem_ = nullptr;
    schema_ = nullptr;
    gameThreadId_ = 0;
    status_ = PlayerWeaponStatus::kReady;
    serverLibraryLocated_ = false;
    buildDigestMatched_ = false;
    called_ = {};
    mapGeneration_ = 0;
    counters_ = {};
    lastCall_ = {};
    targets_ = {};
}

// Works in three stages: locate the library, require all descriptors to agree on one digest, then
// compare that digest with the library file's own. The image and the borrowed pointers are stored
// only after these pass, so a refusal leaves IsReady false. Success is not enough for use either:
// the generation is 0 until SetMapGeneration.
bool PlayerWeaponService::Prepare(const void* server_object, EntitySystem* entity_system,
                                  const engine::PlayerSchema* schema, os::ThreadId game_thread_id,
                                  std::string& error) noexcept {
    // Comes before any check, so a second Prepare that fails cannot leave the first one's bindings
    // usable.
    Reset();
    error.clear();
    if (game_thread_id == 0) {
        return Fail(PlayerWeaponStatus::kNotReady,
                    "Player weapons require the game thread identity.", error);
    }
    try {
        // FromAddress is given the caller's error text, so the failure branch sets only the
        // status.
        std::optional<engine::ModuleImage> image =
            engine::ModuleImage::FromAddress(server_object, error);
        if (!image) {
            status_ = PlayerWeaponStatus::kServerNotLocated;
            return false;
        }
        // Stays true when a later digest check refuses, which lets diagnostics tell a library not
        // found from one not accepted. It opens nothing alone, since IsReady also needs the image.
        serverLibraryLocated_ = true;
        // Held apart from the caller's text because the descriptor check below runs first and may
        // refuse with its own sentence.
        std::string digestError;
        const std::optional<std::string> digest =
            engine::CompatibilityHash::ComputeModuleDigest(image->path, digestError);
        // There is no pattern to fall back on: every slot is bound by the audited build alone.
        std::string_view expected;
        // The first row sets the expected digest and each later row must repeat it. With digests
        // A, A, B the third row refuses. A missing descriptor refuses at once, because that slot
        // could never be checked.
        for (const CallRow& row : kCalls) {
            const engine::CompatibilityDescriptor* descriptor =
                engine::FindCompatibilityDescriptor(row.descriptor);
            if (descriptor == nullptr || (!expected.empty() && descriptor->digest != expected)) {
                return Fail(PlayerWeaponStatus::kNotAudited,
                            "The built-in player weapon vtable descriptors are bound to "
                            "inconsistent server.dll hashes.",
                            error);
            }
            expected = descriptor->digest;
        }
        // Tested after the descriptors, so an inconsistent table is reported as not audited even
        // when the digest could not be computed.
        if (!digest) {
            status_ = PlayerWeaponStatus::kDigestUnavailable;
            runtime::AssignErrorView(error, digestError);
            return false;
        }
        if (digest->size() != kWeaponDigestLength || *digest != expected) {
            return Fail(PlayerWeaponStatus::kNotAudited,
                        "Player weapon vtable calls are blocked because server.dll has not been "
                        "audited for these fixed descriptors.",
                        error);
        }
        buildDigestMatched_ = true;
        image_ = std::move(image);
    } catch (...) {
        // Clears flags already set inside the try. It must run before Fail, because Reset puts the
        // status back to ready.
        Reset();
        return Fail(PlayerWeaponStatus::kServerNotLocated,
                    "Player weapons could not locate the server library.", error);
    }
    // Null pointers are accepted here without complaint; IsReady then stays false and operations
    // refuse.
    entitySystem_ = entity_system;
    schema_ = schema;
    gameThreadId_ = game_thread_id;
    status_ = PlayerWeaponStatus::kReady;
    return true;
}

// Zero closes the service for operations that need a map. Cached targets and the called flags
// survive a map change, since they belong to the loaded library and not to the map.
void PlayerWeaponService::SetMapGeneration(std::uint64_t generation) noexcept {
    mapGeneration_ = generation;
    lastCall_ = {};
    counters_ = {};
}

bool PlayerWeaponService::IsReady() const noexcept {
    // The thread comparison makes this answer depend on the caller: the same prepared service is
    // ready on the game thread and not ready on another.
    return image_.has_value() && entitySystem_ != nullptr && schema_ != nullptr &&
           gameThreadId_ != 0 && serverLibraryLocated_ && mapGeneration_ != 0 &&
           os::CurrentThreadId() == gameThreadId_;
}

// A null object gives null back, so calls can be chained and tested once at the end. Callers that
// read a value pass its exact size, and a row bound with another size is refused; width 0 skips
// the size comparison.
const std::uint8_t* PlayerWeaponService::FieldAt(std::uint8_t field_id, const void* object,
                                                 std::uint64_t width) const noexcept {
    const engine::PlayerSchemaEntry* entry =
        schema_ != nullptr ? schema_->Entry(field_id) : nullptr;
    if (entry == nullptr || object == nullptr || !entry->resolved || entry->offset < 0 ||
        (width != 0 && entry->expectedSize != width)) {
        return nullptr;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(object);
    const auto offset = static_cast<std::uint64_t>(entry->offset);
    // Subtracting from the maximum keeps the test itself from wrapping. For an address of
    // UINTPTR_MAX - 10, offset 8 passes the first half and gives UINTPTR_MAX - 2; width 4 then
    // fails the second half, as the field would run past the end.
    if (address > UINTPTR_MAX - offset || address + offset > UINTPTR_MAX - width) {
        return nullptr;
    }
    return reinterpret_cast<const std::uint8_t*>(address + offset);
}

// Resolves the pawn and follows one pointer field to its services object. Success leaves the
// status alone, so the calling operation sets the final one. The result is a raw engine pointer to
// use at once, not to keep across frames.
bool PlayerWeaponService::GetWeaponServices(EntityHandle pawn, WeaponServicesKind kind,
                                            void*& services, std::string& error) noexcept {
    services = nullptr;
    error.clear();
    // Also wipes the last slot record, so after this call the record is filled again only if
    // AuditedTarget makes a fresh check; a cached target leaves it empty.
    lastCall_ = {};
    if (!IsReady()) {
        return Fail(PlayerWeaponStatus::kNotReady, kNotReady, error);
    }
    void* const entity = entitySystem_->Resolve(pawn);
    if (entity == nullptr) {
        return Fail(PlayerWeaponStatus::kStaleHandle,
                    "Player weapons rejected a stale Pawn handle.", error);
    }
    const bool weapons = kind == WeaponServicesKind::kWeapons;
    const std::uint8_t* address =
        FieldAt(weapons ? field::kWeaponServices : field::kItemServices, entity, sizeof(void*));
    // An unusable field and a null pointer stored in a good field end in the same refusal.
    void* const object = address != nullptr ? ReadAt<void*>(address) : nullptr;
    if (object == nullptr) {
        return Fail(
            PlayerWeaponStatus::kFieldInvalid,
            weapons ? "Pawn WeaponServices is unavailable." : "Pawn ItemServices is unavailable.",
            error);
    }
    services = object;
    return true;
}

// Keeps the noexcept promise for ListHandles, whose vector growth can throw, and drops a
// half-filled list so that failure returns no handles.
bool PlayerWeaponService::ListWeaponHandles(EntityHandle pawn, std::vector<EntityHandle>& handles,
                                            std::string& error) noexcept {
    try {
        return ListHandles(pawn, handles, error);
    } catch (...) {
        handles.clear();
        return Fail(PlayerWeaponStatus::kFieldInvalid,
                    "Weapon listing could not allocate its result snapshot.", error);
    }
}

bool PlayerWeaponService::ListHandles(EntityHandle pawn, std::vector<EntityHandle>& handles,
                                      std::string& error) {
    handles.clear();
    error.clear();
    // Tested ahead of GetWeaponServices, so a missing entity system or schema reports a stale
    // handle status, not the not-ready one.
    if (entitySystem_ == nullptr || schema_ == nullptr) {
        return Fail(PlayerWeaponStatus::kStaleHandle,
                    "Weapon listing requires active entity Schema services.", error);
    }
    void* services = nullptr;
    if (!GetWeaponServices(pawn, WeaponServicesKind::kWeapons, services, error)) {
        return false;
    }
    const std::uint8_t* address =
        FieldAt(field::kMyWeapons, services, sizeof(sdk::WeaponHandleVector));
    if (address == nullptr) {
        return Fail(PlayerWeaponStatus::kFieldInvalid,
                    "Pawn WeaponServices m_hMyWeapons is unavailable.", error);
    }
    // The vector's header is copied once, so the checks and the loop below use the same count and
    // storage pointer.
    const auto vector = ReadAt<sdk::WeaponHandleVector>(address);
    // An empty vector is a success with no handles. This precedes the storage test because an
    // empty vector may have none.
    if (vector.count <= 0) {
        status_ = PlayerWeaponStatus::kReady;
        return true;
    }
    // Bounds the loop before any element is touched: 64 handles pass, 65 do not, and 5 handles in
    // an allocation of 4 do not.
    if (vector.count > kMaxWeapons || vector.count > vector.allocationCount ||
        vector.elements == nullptr) {
        return Fail(PlayerWeaponStatus::kFieldInvalid,
                    "Pawn WeaponServices m_hMyWeapons contains invalid data.", error);
    }
    handles.reserve(static_cast<std::size_t>(vector.count));
    for (std::int32_t i = 0; i < vector.count; ++i) {
        const EntityHandle handle = vector.elements[i];
        // Dropping an entry does not shift the order of the rest, but positions in the result may
        // differ from those in the game's vector.
        if (handle != kNoEntityHandle && entitySystem_->Resolve(handle) != nullptr) {
            handles.push_back(handle);
        }
    }
    status_ = PlayerWeaponStatus::kReady;
    return true;
}

bool PlayerWeaponService::ListWeapons(EntityHandle pawn, std::vector<WeaponIdentity>& weapons,
                                      std::string& error) noexcept {
    weapons.clear();
    std::vector<EntityHandle> handles;
    if (!ListWeaponHandles(pawn, handles, error)) {
        return false;
    }
    try {
        weapons.reserve(handles.size());
        // Takes the sentence for each weapon left out, so one unidentified weapon does not put an
        // error into a successful listing.
        std::string skipped;
        for (const EntityHandle handle : handles) {
            WeaponIdentity identity;
            if (GetWeaponIdentity(handle, identity, skipped)) {
                weapons.push_back(std::move(identity));
            }
        }
    } catch (...) {
        weapons.clear();
        return Fail(PlayerWeaponStatus::kFieldInvalid,
                    "Weapon listing could not allocate its result snapshot.", error);
    }
    error.clear();
    return true;
}

// Starts from the designer name and replaces it when the item definition index has a row in
// kItemNames. The result is filled only at the end, so a failure leaves an empty handle and name.
bool PlayerWeaponService::GetWeaponIdentity(EntityHandle weapon, WeaponIdentity& identity,
                                            std::string& error) noexcept {
    identity.handle = kNoEntityHandle;
    identity.className.clear();
    error.clear();
    if (!IsReady()) {
        runtime::AssignError(error,
                             "Weapon identity requires an active game-thread weapon service.");
        return false;
    }
    void* const entity = entitySystem_->Resolve(weapon);
    std::optional<std::string> name;
    try {
        // A null entity becomes a missing name, so both cases meet in the single stale-handle
        // refusal below.
        name = entity != nullptr ? entitySystem_->GetDesignerName(weapon) : std::nullopt;
    } catch (...) {
        runtime::AssignError(error, "Weapon identity could not allocate its result.");
        return false;
    }
    if (!name || name->empty()) {
        return Fail(PlayerWeaponStatus::kStaleHandle,
                    "Weapon identity rejected a stale weapon handle.", error);
    }
    if (name->starts_with(kWeaponPrefix)) {
        // Width 0 because the manager and the item are objects embedded in the entity: their
        // addresses are stepped into, no pointer is read. Only the index is a value, and it must
        // be bound as 2 bytes.
        const std::uint8_t* manager = FieldAt(field::kAttributeManager, entity, 0);
        const std::uint8_t* item = FieldAt(field::kItem, manager, 0);
        const std::uint8_t* index = FieldAt(field::kItemDefinitionIndex, item, 2);
        // If a step of the chain is unavailable, the designer name stands and the call still
        // succeeds.
        if (manager != nullptr && item != nullptr && index != nullptr) {
            const auto definition = ReadAt<std::uint16_t>(index);
            for (const ItemName& row : kItemNames) {
                if (row.definitionIndex == definition) {
                    // The assignment can allocate, and an exception leaving this noexcept method
                    // would end the process.
                    try {
                        name->assign(row.className);
                    } catch (...) {
                        runtime::AssignError(error,
                                             "Weapon identity could not allocate its result.");
                        return false;
                    }
                    break;
                }
            }
        }
    }
    identity.handle = weapon;
    identity.className = std::move(*name);
    return true;
}

// Returns the stored tick as it is, with no comparison to the current one; deciding whether the
// weapon may fire is the caller's part.
bool PlayerWeaponService::GetPrimaryAttackCooldown(EntityHandle weapon,
                                                   WeaponCooldownSnapshot& snapshot,
                                                   std::string& error) noexcept {
    snapshot = {};
    error.clear();
    if (!IsReady()) {
        return Fail(PlayerWeaponStatus::kNotReady,
                    "Weapon cooldown requires an active map on the game thread.", error);
    }
    void* const entity = entitySystem_->Resolve(weapon);
    if (entity == nullptr) {
        return Fail(PlayerWeaponStatus::kStaleHandle,
                    "Weapon cooldown rejected a stale weapon handle.", error);
    }
    const std::uint8_t* address = FieldAt(field::kNextPrimaryAttackTick, entity, 4);
    if (address == nullptr) {
        return Fail(PlayerWeaponStatus::kFieldInvalid,
                    "Weapon primary attack cooldown Schema field is unavailable.", error);
    }
    snapshot.nextPrimaryAttackTick = ReadAt<std::int32_t>(address);
    // Kept beside the tick so that a snapshot from one map can be told from a read on another.
    snapshot.mapGeneration = mapGeneration_;
    status_ = PlayerWeaponStatus::kReady;
    return true;
}

std::optional<EntityHandle> PlayerWeaponService::GetActiveWeapon(EntityHandle pawn,
                                                                 std::string& error) noexcept {
    error.clear();
    if (entitySystem_ == nullptr || schema_ == nullptr) {
        Fail(PlayerWeaponStatus::kStaleHandle,
             "Active weapon lookup requires active entity Schema services.", error);
        return std::nullopt;
    }
    void* services = nullptr;
    if (!GetWeaponServices(pawn, WeaponServicesKind::kWeapons, services, error)) {
        return std::nullopt;
    }
    const std::uint8_t* address = FieldAt(field::kActiveWeapon, services, 4);
    if (address == nullptr) {
        Fail(PlayerWeaponStatus::kFieldInvalid,
             "Pawn WeaponServices m_hActiveWeapon is unavailable.", error);
        return std::nullopt;
    }
    const auto active = ReadAt<EntityHandle>(address);
    // An empty hand gives no value, like a failure, but with its own sentence to tell it from a
    // stale handle.
    if (active == kNoEntityHandle) {
        runtime::AssignError(error, "Player has no active weapon.");
        return std::nullopt;
    }
    // Looks up whatever now occupies the handle's index and compares full handles. If the index
    // has been reused by another entity, the handles differ and the old one is refused.
    const EntityAtIndexResult slot = entitySystem_->EntityAtIndex(EntityIndexOf(active));
    if (!entitySystem_->IsReady() || slot.entity == nullptr || slot.handle != active) {
        Fail(PlayerWeaponStatus::kStaleHandle, "Active weapon handle is stale.", error);
        return std::nullopt;
    }
    status_ = PlayerWeaponStatus::kReady;
    return active;
}

// Walks from the object to its table, from the table to the slot, and compares the pointer there
// with the audited function. The function is only returned, never called here.
void* PlayerWeaponService::AuditedTarget(WeaponCall call, const void* services,
                                         std::string& error) noexcept {
    error.clear();
    const std::size_t index = Index(call);
    // Must precede the use of the index in both arrays; an enum cast from 4 or more is refused
    // here.
    if (index >= kWeaponCallCount) {
        CountFailure();
        Fail(PlayerWeaponStatus::kSlotNotAudited,
             "Player weapon vtable slot does not match the audited server.dll target.", error);
        return nullptr;
    }
    // On this path the services argument is not examined, not even for null, so the caller must
    // have obtained a valid object itself.
    if (targets_[index] != nullptr) {
        return targets_[index];
    }
    std::uintptr_t table = 0;
    if (services == nullptr ||
        !engine::TryReadPointer(reinterpret_cast<std::uintptr_t>(services), table) || table == 0) {
        CountFailure();
        Fail(PlayerWeaponStatus::kNoVirtualTable, "Player service vtable is unavailable.", error);
        return nullptr;
    }
    const CallRow& row = kCalls[index];
    const engine::CompatibilityDescriptor* descriptor =
        engine::FindCompatibilityDescriptor(row.descriptor);
    std::uintptr_t target = 0;
    // The order of the tests matters: image and descriptor are dereferenced only after being found
    // present, and the target is matched only after it was read. With 8-byte pointers, slot 30 is
    // read at table + 240.
    if (!image_ || descriptor == nullptr ||
        !engine::TryReadPointer(table + row.slot * sizeof(void*), target) ||
        !engine::ModuleImage::MatchesAuditedRva(*image_, *descriptor, target)) {
        CountFailure();
        Fail(PlayerWeaponStatus::kSlotNotAudited,
             "Player weapon vtable slot does not match the audited server.dll target.", error);
        return nullptr;
    }
    // Written only when a fresh check accepts the target.
    lastCall_ = {services, reinterpret_cast<const void*>(table),
                 reinterpret_cast<const void*>(target)};
    targets_[index] = reinterpret_cast<void*>(target);
    return targets_[index];
}

// Counts requests, not completed calls: SelectWeapon counts before its first check, so a refused
// selection appears here and among the failures.
void PlayerWeaponService::CountCall(WeaponCall call) noexcept {
    switch (call) {
        case WeaponCall::kGiveNamedItem:
            ++counters_.giveNamedItemCalls;
            break;
        case WeaponCall::kRemoveWeapons:
            ++counters_.removeWeaponsCalls;
            break;
        case WeaponCall::kDropWeapon:
            ++counters_.dropWeaponCalls;
            break;
        case WeaponCall::kSelectWeapon:
            ++counters_.selectWeaponCalls;
            break;
    }
}

// Set once the engine function has returned, whatever it answered, and kept until Reset.
void PlayerWeaponService::MarkCalled(WeaponCall call) noexcept {
    if (Index(call) < kWeaponCallCount) {
        called_[Index(call)] = true;
    }
}

// Checks readiness, then the weapon, then the pawn's services, then the slot, and calls the engine
// only when all hold.
bool PlayerWeaponService::SelectWeapon(EntityHandle pawn, EntityHandle weapon,
                                       std::string& error) noexcept {
    error.clear();
    CountCall(WeaponCall::kSelectWeapon);
    // Pairs the failure count with the refusal. Steps that fail inside a helper do not use it,
    // since the helper has already written the status and sentence.
    const auto refuse = [&](PlayerWeaponStatus status, const char* sentence) {
        CountFailure();
        return Fail(status, sentence, error);
    };
    if (entitySystem_ == nullptr) {
        return refuse(PlayerWeaponStatus::kStaleHandle,
                      "Select weapon requires the active EntitySystem.");
    }
    // Before the weapon's look-up: the entity system is asked on the game thread alone.
    if (!IsReady()) {
        return refuse(PlayerWeaponStatus::kNotReady, kNotReady);
    }
    void* const weaponEntity = entitySystem_->Resolve(weapon);
    if (weaponEntity == nullptr) {
        return refuse(PlayerWeaponStatus::kStaleHandle,
                      "Select weapon rejected a stale weapon handle.");
    }
    void* services = nullptr;
    if (!GetWeaponServices(pawn, WeaponServicesKind::kWeapons, services, error)) {
        // GetWeaponServices does not count failures, unlike AuditedTarget, so the count is added
        // here.
        CountFailure();
        return false;
    }
    void* const target = AuditedTarget(WeaponCall::kSelectWeapon, services, error);
    if (target == nullptr) {
        return false;  // counted as a failure by the check
    }
    // The slot holds a member function, so the services object goes first as the object it acts
    // on.
    const auto select = reinterpret_cast<sdk::SelectWeaponFn>(target);
    const bool selected = select(services, weaponEntity, 0);
    MarkCalled(WeaponCall::kSelectWeapon);
    if (selected) {
        status_ = PlayerWeaponStatus::kReady;
        return true;
    }
    // The game answers false for the weapon already in hand.
    std::string ignored;
    // An empty result never equals a handle, so a failed lookup falls through to the refusal,
    // which replaces any status the lookup set.
    if (GetActiveWeapon(pawn, ignored) == weapon) {
        status_ = PlayerWeaponStatus::kReady;
        return true;
    }
    return refuse(PlayerWeaponStatus::kSelectionRefused,
                  "The engine rejected player weapon selection.");
}

}  // namespace vorelix::entities
