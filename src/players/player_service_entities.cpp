// PlayerService: from a session to the game's entities behind it (the controller at entity
// index slot + 1, its Pawn and PlayerPawn), the validity test of a connected player, and the
// guarded access to the player Schema table's fields.

#include <cstring>
#include <limits>

#include "engine/entities/entity_system.h"
#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "players/player_service.h"
#include "players/player_service_detail.h"
#include "runtime/assign_error.h"

namespace vorelix::players {
namespace {

// `base` + `offset` + `width` stays inside the address space.
bool FitsAddressSpace(std::uintptr_t base, std::int64_t offset, std::uint64_t width) noexcept {
    // A negative offset turns into a huge unsigned step, so it fails the first comparison for any
    // nonzero base. That comparison must come first: it guarantees that kMax - base - step cannot
    // wrap when the width is tested. With base = kMax - 16, offset 8 and width 8 fit exactly,
    // while offset 8 and width 9 do not.
    constexpr std::uintptr_t kMax = std::numeric_limits<std::uintptr_t>::max();
    const auto step = static_cast<std::uint64_t>(offset);
    return step <= kMax - base && width <= kMax - base - step;
}

}  // namespace

// The null test has to precede IsReady, since the pointer may be unset. A true result is what lets
// CheckPlayerValidity and LookupEntity dereference entitySystem_ without testing it again.
bool PlayerService::EntitySystemReady() const noexcept {
    return entitySystem_ != nullptr && entitySystem_->IsReady();
}

// Both the read and the write path get their address here, so a null result is their single sign
// that the field cannot be accessed. A missing Schema table counts as such a case, which means a
// non-null result also proves playerSchema_ is set.
const void* PlayerService::GuardedField(std::uint8_t field_id, const void* entity,
                                        std::uint64_t width) const noexcept {
    return playerSchema_ != nullptr ? playerSchema_->FieldAddress(field_id, entity, width)
                                    : nullptr;
}

// Looks only at the table entry and needs no entity. This lets a caller tell a field the table
// does not offer from one that exists but cannot be read on a given object. Offset 0 is usable;
// only negative offsets are refused.
bool PlayerService::IsFieldUsable(std::uint8_t field_id) const noexcept {
    if (playerSchema_ == nullptr) {
        return false;
    }
    const engine::PlayerSchemaEntry* entry = playerSchema_->Entry(field_id);
    return entry != nullptr && entry->offset >= 0;
}

// The checks run from cheapest to most dependent: identity, service, entity system, session, then
// the entity itself. Both outputs are reset first, so an early failure leaves -1 and null rather
// than a caller's old values.
bool PlayerService::ResolveController(const PlayerIdentity& identity,
                                      std::int32_t& controller_handle, void*& controller,
                                      std::string& error) noexcept {
    controller_handle = -1;
    controller = nullptr;
    error.clear();
    if (!identity.IsComplete()) {
        runtime::AssignErrorView(error,
                                 "Player action requires a complete current PlayerIdentity.");
        return false;
    }
    if (!IsReady() || entitySystem_ == nullptr) {
        runtime::AssignErrorView(error,
                                 "Player action requires a ready game-thread PlayerService.");
        return false;
    }
    if (!entitySystem_->IsReady()) {
        runtime::AssignErrorView(error, "Player action requires a ready EntitySystem.");
        return false;
    }
    // The slot is used as an index only after IsComplete has passed. Comparing sessionId as well
    // as the slot stops an identity kept from an earlier session from acting on whoever holds that
    // slot now.
    const PlayerSession& session = sessions_[static_cast<std::size_t>(identity.slot)];
    if (!session.registered || session.sessionId != identity.sessionId) {
        runtime::AssignErrorView(error, "Player action rejected a stale or missing PlayerSession.");
        return false;
    }
    // Slot 0 maps to entity index 1 and slot 5 to index 6. The cast comes before the addition, so
    // the sum is done in unsigned arithmetic.
    const entities::EntityAtIndexResult found =
        entitySystem_->EntityAtIndex(static_cast<std::uint32_t>(identity.slot) + 1);
    // The handle is stored before the entity is tested, so when the Controller is unavailable the
    // caller still gets the handle that the lookup reported, with a null controller.
    controller_handle = static_cast<std::int32_t>(found.handle);
    if (found.entity == nullptr) {
        runtime::AssignErrorView(error, "Player action rejected an unavailable Controller.");
        return false;
    }
    controller = found.entity;
    return true;
}

// Follows a handle stored in one entity to the entity it names: read the 32-bit value, refuse -1,
// look it up. The label begins each error text, so one routine can serve both Pawn fields.
bool PlayerService::ResolveEntityHandleField(void* entity, std::uint8_t field_id,
                                             std::string_view label, std::int32_t& handle,
                                             void*& target, std::string& error) noexcept {
    handle = -1;
    target = nullptr;
    error.clear();
    if (entity == nullptr || playerSchema_ == nullptr || entitySystem_ == nullptr) {
        runtime::AssignErrorJoined(error, label, " requires Controller, Schema, and EntitySystem.");
        return false;
    }
    std::int32_t value = -1;
    if (!ReadField(field_id, entity, value)) {
        runtime::AssignErrorJoined(error, label, " handle is unreadable.");
        return false;
    }
    if (value == -1) {
        runtime::AssignErrorJoined(error, label, " handle is invalid.");
        return false;
    }
    // An entity system that is not ready is treated like a failed lookup, so both end in the same
    // "resolved to null" error.
    void* found = entitySystem_->IsReady()
                      ? entitySystem_->LookupHandle(static_cast<entities::EntityHandle>(value))
                      : nullptr;
    if (found == nullptr) {
        runtime::AssignErrorJoined(error, label, " handle resolved to null.");
        return false;
    }
    // Handle and target are published together and only after every check, so a caller sees either
    // a matching pair or -1 with null.
    handle = value;
    target = found;
    return true;
}

// Builds the result in stages: player, Controller, then the one Pawn the mode asks for. A failure
// in a later stage leaves the earlier ones filled in, so callers must go by the return value and
// not by single members. The Pawn that was not requested stays at its default.
bool PlayerService::ResolvePlayerEntities(const PlayerIdentity& identity, PlayerEntityMode mode,
                                          PlayerEntities& out, std::string& error) noexcept {
    out = PlayerEntities{};
    error.clear();
    if (entitySystem_ == nullptr) {
        runtime::AssignErrorView(error, "Player action requires EntitySystem.");
        return false;
    }
    const std::optional<PlayerRef> player = ResolvePlayerObject(identity, error);
    if (!player) {
        return false;
    }
    out.player = *player;
    if (!ResolveController(identity, out.controllerHandle, out.controller, error)) {
        return false;
    }
    switch (mode) {
        case PlayerEntityMode::kPawn:
            return ResolveEntityHandleField(out.controller, player_field::kPawn, "Controller Pawn",
                                            out.pawnHandle, out.pawn, error);
        case PlayerEntityMode::kPlayerPawn:
            return ResolveEntityHandleField(out.controller, player_field::kPlayerPawn, "PlayerPawn",
                                            out.playerPawnHandle, out.playerPawn, error);
        // The Controller is already resolved at this point, so this mode has nothing left to look
        // up.
        case PlayerEntityMode::kController:
            break;
    }
    return true;
}

// The return value says whether the question could be answered, and valid holds the answer. A
// current session without a Controller yields true with valid = false and no error, while an
// unreadable field yields false with an error. The pawn is non-null on return only when valid is
// true.
bool PlayerService::CheckPlayerValidity(const PlayerIdentity& identity, void*& pawn, bool& valid,
                                        std::string& error) noexcept {
    valid = false;
    pawn = nullptr;
    error.clear();
    if (!identity.IsComplete()) {
        runtime::AssignErrorView(
            error, "Player validity lookup requires a complete current PlayerIdentity.");
        return false;
    }
    if (!IsReady()) {
        runtime::AssignErrorView(
            error, "Player validity lookup requires a ready game-thread PlayerService.");
        return false;
    }
    const PlayerSession& session = sessions_[static_cast<std::size_t>(identity.slot)];
    if (!session.registered || session.sessionId != identity.sessionId) {
        runtime::AssignErrorView(error,
                                 "Player validity lookup rejected a stale or replaced player.");
        return false;
    }
    // From here on, entities that are not there yet mean "not valid" rather than an error, because
    // the session itself has already been confirmed.
    if (!EntitySystemReady()) {
        return true;
    }
    void* controller =
        entitySystem_->EntityAtIndex(static_cast<std::uint32_t>(identity.slot) + 1).entity;
    if (controller == nullptr) {
        return true;
    }
    std::int32_t pawnHandle = -1;
    if (!ReadField(player_field::kPawn, controller, pawnHandle)) {
        runtime::AssignErrorView(error, "Controller Pawn handle is unreadable.");
        return false;
    }
    // The value -1 means no Pawn and is filtered out before the lookup. A handle that no longer
    // resolves gives the same null, and both end as a plain "not valid".
    pawn = pawnHandle == -1
               ? nullptr
               : entitySystem_->LookupHandle(static_cast<entities::EntityHandle>(pawnHandle));
    if (pawn == nullptr) {
        error.clear();
        return true;
    }
    // If the table lacks either field the player cannot be confirmed, so the answer is "not valid"
    // without an error. Testing this before the reads keeps the unreadable errors below for fields
    // that do have an offset.
    if (!IsFieldUsable(player_field::kIsHltv) || !IsFieldUsable(player_field::kConnected)) {
        pawn = nullptr;
        error.clear();
        return true;
    }
    std::uint8_t isHltv = 0;
    if (!ReadField(player_field::kIsHltv, controller, isHltv)) {
        pawn = nullptr;
        runtime::AssignErrorView(error, "CBasePlayerController::m_bIsHLTV is unreadable.");
        return false;
    }
    std::int32_t connected = 0;
    if (!ReadField(player_field::kConnected, controller, connected)) {
        pawn = nullptr;
        runtime::AssignErrorView(error, "CBasePlayerController::m_iConnected is unreadable.");
        return false;
    }
    // Both values must be zero. For example, isHltv 0 with connected 0 is valid, while isHltv 0
    // with connected 1 is not. The pawn found earlier is dropped so that it never accompanies a
    // negative answer.
    if (isHltv != 0 || connected != 0) {
        pawn = nullptr;
        return true;
    }
    valid = true;
    return true;
}

// Errors from the resolution steps reach the caller unchanged; the stale text is used only when
// those steps succeed without giving a Pawn.
bool PlayerService::ResolvePawn(const PlayerIdentity& identity, std::string_view stale,
                                PlayerEntities& entities, std::string& error) noexcept {
    if (!ResolvePlayerEntities(identity, PlayerEntityMode::kPawn, entities, error)) {
        return false;
    }
    if (entities.pawn == nullptr) {
        runtime::AssignErrorView(error, stale);
        return false;
    }
    return true;
}

// Takes a PlayerRef and derives the identity from it, so the session is checked again on each
// call. Both ways of failing share one exit, where the stale text is offered as a fallback for an
// empty error.
bool PlayerService::ResolvePlayerPawn(const PlayerRef& player, std::string_view stale,
                                      PlayerEntities& entities, std::string& error) noexcept {
    if (!ResolvePlayerEntities(IdentityOf(player), PlayerEntityMode::kPlayerPawn, entities,
                               error) ||
        entities.playerPawn == nullptr) {
        runtime::AssignErrorIfEmpty(error, stale);
        return false;
    }
    return true;
}

// The span's size is the width that gets guarded, so the caller must pass bytes laid out exactly
// as the field stores them. Nothing is written when the guard refuses.
bool PlayerService::WriteSchemaField(std::uint8_t field_id, void* entity,
                                     std::span<const std::uint8_t> bytes, std::string_view failure,
                                     std::string& error) noexcept {
    error.clear();
    const void* field = GuardedField(field_id, entity, bytes.size());
    if (field == nullptr) {
        runtime::AssignErrorView(error, failure);
        return false;
    }
    // The copy must precede the notification, which announces the new value. The notification's
    // result is ignored, so true means the bytes were stored, not that a state change was sent.
    // GuardedField returned an address, so playerSchema_ cannot be null here.
    std::memcpy(const_cast<void*>(field), bytes.data(), bytes.size());
    detail::NotifyField(*playerSchema_, field_id, entity);
    return true;
}

// On failure the destination is left untouched, so whatever the caller put there beforehand
// remains. Copying bytes avoids any demand on the field's alignment.
bool PlayerService::ReadSchemaField(std::uint8_t field_id, const void* entity,
                                    std::span<std::uint8_t> bytes) const noexcept {
    const void* field = GuardedField(field_id, entity, bytes.size());
    if (field == nullptr) {
        return false;
    }
    std::memcpy(bytes.data(), field, bytes.size());
    return true;
}

// Hands out a raw address instead of copying. No value width is known here, so only the start of
// the field is checked against the address space, and the caller is responsible for how many bytes
// it touches.
bool PlayerService::ResolveSchemaFieldAddress(std::uint8_t field_id, void* entity,
                                              std::string_view label, void*& address,
                                              std::string& error) noexcept {
    address = nullptr;
    error.clear();
    const engine::PlayerSchemaEntry* entry =
        playerSchema_ != nullptr ? playerSchema_->Entry(field_id) : nullptr;
    if (entity != nullptr && entry != nullptr && entry->offset >= 0) {
        const auto base = reinterpret_cast<std::uintptr_t>(entity);
        if (FitsAddressSpace(base, entry->offset, 0)) {
            address = reinterpret_cast<void*>(base + static_cast<std::uintptr_t>(entry->offset));
            return true;
        }
        runtime::AssignErrorJoined(error, label, " Schema field address overflowed.");
        return false;
    }
    runtime::AssignErrorJoined(error, label, " Schema field is unavailable.");
    return false;
}

bool PlayerService::GetMovementServices(const PlayerRef& player, void*& services,
                                        std::string& error) noexcept {
    services = nullptr;
    error.clear();
    // Counted before any check, so each call raises the lookups and each failure also raises the
    // failures. The difference between the two is the number of successful calls.
    ++status_.movementServicesLookups;
    // An empty text means that error already holds a more precise message from a resolving step,
    // which must not be overwritten. The constant false result lets callers count, report and
    // return in one statement.
    const auto fail = [&](std::string_view text) {
        if (!text.empty()) {
            runtime::AssignErrorView(error, text);
        }
        ++status_.movementServicesFailures;
        return false;
    };
    if (!IsReady() || playerSchema_ == nullptr) {
        return fail("MovementServices lookup requires a ready game-thread player.");
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(IdentityOf(player), PlayerEntityMode::kPlayerPawn, entities,
                               error) ||
        entities.playerPawn == nullptr) {
        return fail(error.empty() ? "MovementServices lookup rejected a stale PlayerPawn handle."
                                  : std::string_view());
    }
    // This field holds a direct pointer, not an entity handle, so there is no entity system lookup
    // to confirm it; a null value is the only sign of absence tested.
    void* pointer = nullptr;
    if (!ReadField(player_field::kMovementServices, entities.playerPawn, pointer) ||
        pointer == nullptr) {
        return fail("Player Pawn has no readable MovementServices instance.");
    }
    services = pointer;
    return true;
}

// The reverse of GetMovementServices, starting from the services object. No session or identity is
// involved, so the caller must pass a live object of the right kind. The lookup counters are left
// alone.
bool PlayerService::GetMovementServicesPawn(const void* movement_services, void*& pawn,
                                            std::string& error) noexcept {
    pawn = nullptr;
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr || movement_services == nullptr) {
        runtime::AssignErrorView(error,
                                 "MovementServices owner lookup requires a ready game-thread "
                                 "player and MovementServices.");
        return false;
    }
    void* pointer = nullptr;
    if (!ReadField(player_field::kServicesPawn, movement_services, pointer) || pointer == nullptr) {
        runtime::AssignErrorView(error, "MovementServices has no readable owner Pawn.");
        return false;
    }
    pawn = pointer;
    return true;
}

// The tests run left to right, so the lookup happens only with a ready entity system and a handle
// other than -1.
bool PlayerService::LookupEntity(std::int32_t entity_handle) const noexcept {
    return EntitySystemReady() && entity_handle != -1 &&
           entitySystem_->LookupHandle(static_cast<entities::EntityHandle>(entity_handle)) !=
               nullptr;
}

// A handle is returned only after it has resolved to an entity during this call; otherwise it
// stays at -1. It describes that moment only, so a stored copy needs a fresh lookup before use.
bool PlayerService::GetPawnHandle(const PlayerRef& player, std::int32_t& handle,
                                  std::string& error) noexcept {
    handle = -1;
    PlayerEntities entities;
    if (!ResolvePlayerEntities(IdentityOf(player), PlayerEntityMode::kPawn, entities, error)) {
        return false;
    }
    handle = entities.pawnHandle;
    return true;
}

// Works like GetPawnHandle but follows the Controller's PlayerPawn field, so the two can return
// different handles for the same player.
bool PlayerService::GetPlayerPawnHandle(const PlayerRef& player, std::int32_t& handle,
                                        std::string& error) noexcept {
    handle = -1;
    PlayerEntities entities;
    if (!ResolvePlayerEntities(IdentityOf(player), PlayerEntityMode::kPlayerPawn, entities,
                               error)) {
        return false;
    }
    handle = entities.playerPawnHandle;
    return true;
}

}  // namespace vorelix::players
