// PlayerService: moving players and reading how they move: teleports through the entity's own
// Teleport, absolute and base velocity, the replay of recorded movement, and the movement and
// grenade snapshots the throw analysis reads.

#include <array>
#include <cmath>

#include "engine/entities/entity_system.h"
#include "engine/schema/player_schema.h"
#include "entities/entity_teleport_service.h"
#include "entities/player_weapon_service.h"
#include "players/player_service.h"
#include "players/player_service_detail.h"
#include "runtime/assign_error.h"

namespace vorelix::players {
namespace {

using detail::BytesOf;
using detail::IsFiniteVector;

namespace field {
inline constexpr std::uint8_t kAbsVelocity = 30;   // CBaseEntity::m_vecAbsVelocity, 12
inline constexpr std::uint8_t kBaseVelocity = 31;  // CBaseEntity::m_vecBaseVelocity, 12
using player_field::kDuckAmount;
using player_field::kDucked;
using player_field::kDucking;
inline constexpr std::uint8_t kFlags = 90;          // CBaseEntity::m_fFlags, 4
inline constexpr std::uint8_t kGroundEntity = 91;   // CBaseEntity::m_hGroundEntity, 4
inline constexpr std::uint8_t kIsWalking = 92;      // CCSPlayerPawn::m_bIsWalking, 1
inline constexpr std::uint8_t kPinPulled = 93;      // CBaseCSGrenade::m_bPinPulled, 1
inline constexpr std::uint8_t kThrowTime = 94;      // CBaseCSGrenade::m_fThrowTime, 4
inline constexpr std::uint8_t kThrowStrength = 95;  // CBaseCSGrenade::m_flThrowStrength, 4
}  // namespace field

// The movement-input fields of CPlayer_MovementServices in MovementReplayState's order, with the
// name their sentences give them. The first six are floats, the last two vectors.
struct MovementInputField {
    std::uint8_t id;
    std::string_view name;
};
constexpr std::array<MovementInputField, 8> kMovementInputFields = {{
    {47, "CmdForwardMove"},
    {48, "CmdLeftMove"},
    {49, "CmdUpMove"},
    {50, "ForwardMove"},
    {51, "LeftMove"},
    {52, "UpMove"},
    {53, "LastMovementImpulses"},
    {54, "OldViewAngles"},
}};

constexpr std::array<std::string_view, 6> kGrenadeClasses = {
    "weapon_hegrenade", "weapon_flashbang",  "weapon_smokegrenade",
    "weapon_molotov",   "weapon_incgrenade", "weapon_decoy",
};

void AssignFieldSentence(std::string& error, std::string_view name, std::string_view ending) {
    runtime::AssignErrorJoined(error, "MovementServices ", name);
    error.append(ending);
}

// The member's float as read, or absent for a NaN or an infinity.
std::optional<float> FiniteOrEmpty(float value) noexcept {
    return std::isfinite(value) ? std::optional<float>(value) : std::nullopt;
}

}  // namespace

// ---- Teleports -----------------------------------------------------------------------------

bool PlayerService::TeleportPawn(const PlayerIdentity& identity, const PlayerVector& position,
                                 const PlayerVector* angles, const PlayerVector* velocity,
                                 std::string_view refused, std::string_view stale,
                                 std::string& error) noexcept {
    error.clear();
    ++status_.teleports;
    const auto fail = [&](std::string_view text) {
        runtime::AssignErrorIfEmpty(error, text);
        ++status_.teleportFailures;
        return false;
    };
    if (!IsReady() || entitySystem_ == nullptr || entityServices_.teleport == nullptr ||
        !IsFiniteVector(position) || (angles != nullptr && !IsFiniteVector(*angles)) ||
        (velocity != nullptr && !IsFiniteVector(*velocity))) {
        return fail(refused);
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(identity, PlayerEntityMode::kPawn, entities, error)) {
        return fail({});
    }
    if (entities.pawn == nullptr) {
        return fail(stale);
    }
    if (!entityServices_.teleport->Teleport(
            entities.pawn, position.data(), angles != nullptr ? angles->data() : nullptr,
            velocity != nullptr ? velocity->data() : nullptr, error)) {
        return fail({});
    }
    return true;
}

bool PlayerService::Teleport(const PlayerIdentity& identity, const PlayerVector& position,
                             const PlayerVector& angles, const PlayerVector& velocity,
                             std::string& error) noexcept {
    return TeleportPawn(identity, position, &angles, &velocity,
                        "Teleport requires a ready game thread and finite vectors.",
                        "Teleport rejected a stale controller Pawn handle.", error);
}

bool PlayerService::TeleportWithAngles(const PlayerIdentity& identity, const PlayerVector& position,
                                       const PlayerVector& angles, std::string& error) noexcept {
    return TeleportPawn(identity, position, &angles, nullptr,
                        "Teleport requires a ready game thread and finite vectors.",
                        "Teleport rejected a stale controller Pawn handle.", error);
}

bool PlayerService::TeleportPosition(const PlayerIdentity& identity, const PlayerVector& position,
                                     std::string& error) noexcept {
    return TeleportPawn(identity, position, nullptr, nullptr,
                        "Position teleport requires a ready game thread and finite vectors.",
                        "Position teleport rejected a stale controller Pawn handle.", error);
}

bool PlayerService::TeleportPositionWithVelocity(const PlayerIdentity& identity,
                                                 const PlayerVector& position,
                                                 const PlayerVector& velocity,
                                                 std::string& error) noexcept {
    return TeleportPawn(identity, position, nullptr, &velocity,
                        "Position teleport requires a ready game thread and finite vectors.",
                        "Position teleport rejected a stale controller Pawn handle.", error);
}

// ---- Velocities ----------------------------------------------------------------------------

namespace {

// Refused, no Pawn, and the field's sentence.
using VelocityTexts = std::array<std::string_view, 3>;

constexpr VelocityTexts kSetVelocity = {
    "Velocity update requires a ready game thread and a finite vector.",
    "Velocity update rejected a stale controller Pawn handle.",
    "Pawn absolute velocity Schema field is unavailable or unwritable."};
constexpr VelocityTexts kGetVelocity = {"Velocity read requires a ready game-thread player.",
                                        "Velocity read rejected a stale controller Pawn handle.",
                                        "Pawn absolute velocity Schema field is unavailable."};
constexpr VelocityTexts kSetBaseVelocity = {
    "Base velocity update requires a ready game thread and a finite vector.",
    "Base velocity update rejected a stale controller Pawn handle.",
    "Pawn base velocity Schema field is unavailable or unwritable."};
constexpr VelocityTexts kGetBaseVelocity = {
    "Base velocity read requires a ready game-thread player.",
    "Base velocity read rejected a stale controller Pawn handle.",
    "Pawn base velocity Schema field is unavailable."};
constexpr VelocityTexts kClearBaseVelocity = {
    "Base velocity clear requires a ready game-thread PlayerService.",
    "Base velocity clear rejected a stale controller Pawn handle.",
    "Pawn base velocity Schema field is unavailable or unwritable."};

}  // namespace

bool PlayerService::WriteVelocityField(const PlayerIdentity& identity, std::uint8_t field_id,
                                       const PlayerVector& value,
                                       std::span<const std::string_view, 3> texts,
                                       std::string& error) noexcept {
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr || entitySystem_ == nullptr ||
        !IsFiniteVector(value)) {
        runtime::AssignErrorView(error, texts[0]);
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(identity, PlayerEntityMode::kPawn, entities, error)) {
        return false;
    }
    if (entities.pawn == nullptr) {
        runtime::AssignErrorView(error, texts[1]);
        return false;
    }
    // Silent, as the game's own movement code writes them every tick.
    if (!WriteFieldSilently(field_id, entities.pawn, value)) {
        runtime::AssignErrorView(error, texts[2]);
        return false;
    }
    return true;
}

bool PlayerService::ReadVelocityField(const PlayerRef& player, std::uint8_t field_id,
                                      PlayerVector& value,
                                      std::span<const std::string_view, 3> texts,
                                      std::string& error) noexcept {
    value = {};
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr) {
        runtime::AssignErrorView(error, texts[0]);
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(IdentityOf(player), PlayerEntityMode::kPawn, entities, error) ||
        entities.pawn == nullptr) {
        runtime::AssignErrorIfEmpty(error, texts[1]);
        return false;
    }
    return ReadVelocityField(entities, field_id, value, texts, error);
}

bool PlayerService::ReadVelocityField(const PlayerEntities& entities, std::uint8_t field_id,
                                      PlayerVector& value,
                                      std::span<const std::string_view, 3> texts,
                                      std::string& error) noexcept {
    value = {};
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr) {
        runtime::AssignErrorView(error, texts[0]);
        return false;
    }
    if (entities.pawn == nullptr) {
        runtime::AssignErrorView(error, texts[1]);
        return false;
    }
    if (!ReadField(field_id, entities.pawn, value)) {
        value = {};
        runtime::AssignErrorView(error, texts[2]);
        return false;
    }
    return true;
}

bool PlayerService::SetVelocity(const PlayerIdentity& identity, const PlayerVector& velocity,
                                std::string& error) noexcept {
    return WriteVelocityField(identity, field::kAbsVelocity, velocity, kSetVelocity, error);
}

bool PlayerService::GetVelocity(const PlayerRef& player, PlayerVector& velocity,
                                std::string& error) noexcept {
    return ReadVelocityField(player, field::kAbsVelocity, velocity, kGetVelocity, error);
}

bool PlayerService::SetBaseVelocity(const PlayerIdentity& identity, const PlayerVector& velocity,
                                    std::string& error) noexcept {
    return WriteVelocityField(identity, field::kBaseVelocity, velocity, kSetBaseVelocity, error);
}

bool PlayerService::GetBaseVelocity(const PlayerRef& player, PlayerVector& velocity,
                                    std::string& error) noexcept {
    return ReadVelocityField(player, field::kBaseVelocity, velocity, kGetBaseVelocity, error);
}

bool PlayerService::GetVelocity(const PlayerEntities& entities, PlayerVector& velocity,
                                std::string& error) noexcept {
    return ReadVelocityField(entities, field::kAbsVelocity, velocity, kGetVelocity, error);
}

bool PlayerService::GetBaseVelocity(const PlayerEntities& entities, PlayerVector& velocity,
                                    std::string& error) noexcept {
    return ReadVelocityField(entities, field::kBaseVelocity, velocity, kGetBaseVelocity, error);
}

bool PlayerService::ClearBaseVelocity(const PlayerIdentity& identity, std::string& error) noexcept {
    return WriteVelocityField(identity, field::kBaseVelocity, PlayerVector{}, kClearBaseVelocity,
                              error);
}

// ---- Replay --------------------------------------------------------------------------------

bool PlayerService::ApplyReplayFrame(const PlayerIdentity& identity, const void* movement_services,
                                     const PlayerVector& position, const PlayerVector& velocity,
                                     const PlayerVector& base_velocity,
                                     std::string& error) noexcept {
    error.clear();
    ++status_.teleports;
    const auto fail = [&](std::string_view text) {
        runtime::AssignErrorIfEmpty(error, text);
        ++status_.teleportFailures;
        return false;
    };
    if (!IsReady() || entitySystem_ == nullptr || entityServices_.teleport == nullptr ||
        playerSchema_ == nullptr || movement_services == nullptr || !IsFiniteVector(position) ||
        !IsFiniteVector(velocity) || !IsFiniteVector(base_velocity)) {
        return fail(
            "Replay frame apply requires a ready game thread, MovementServices and finite "
            "vectors.");
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(identity, PlayerEntityMode::kPawn, entities, error)) {
        return fail({});
    }
    if (entities.pawn == nullptr) {
        return fail("Replay frame apply rejected a stale controller Pawn handle.");
    }
    if (!entityServices_.teleport->Teleport(entities.pawn, position.data(), nullptr,
                                            velocity.data(), error)) {
        return fail({});
    }
    // The teleport stands when a write below fails; these failures are not counted.
    if (!WriteFieldSilently(field::kAbsVelocity, entities.pawn, velocity)) {
        runtime::AssignErrorView(
            error, "Pawn absolute velocity Schema field is unavailable or unwritable.");
        return false;
    }
    return WriteSchemaField(field::kBaseVelocity, entities.pawn, BytesOf(base_velocity),
                            "Pawn base velocity Schema field is unavailable or unwritable.", error);
}

bool PlayerService::ReadMovementInput(const void* movement_services, MovementReplayState& state,
                                      std::string& error) noexcept {
    state = MovementReplayState{};
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr || movement_services == nullptr) {
        runtime::AssignErrorView(
            error, "Movement replay state requires a ready game thread and MovementServices.");
        return false;
    }
    float* const floats[] = {&state.cmdForwardMove, &state.cmdLeftMove, &state.cmdUpMove,
                             &state.forwardMove,    &state.leftMove,    &state.upMove};
    for (std::size_t i = 0; i < kMovementInputFields.size(); ++i) {
        const MovementInputField& input = kMovementInputFields[i];
        const bool read = i < 6 ? ReadField(input.id, movement_services, *floats[i])
                          : i == 6
                              ? ReadField(input.id, movement_services, state.lastMovementImpulses)
                              : ReadField(input.id, movement_services, state.oldViewAngles);
        if (!read) {
            AssignFieldSentence(error, input.name, " is unavailable.");
            return false;
        }
    }
    return true;
}

bool PlayerService::WriteMovementInput(void* movement_services, const MovementReplayState& state,
                                       bool with_old_view_angles, std::string& error) noexcept {
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr || movement_services == nullptr) {
        runtime::AssignErrorView(
            error,
            "Movement replay state apply requires a ready game thread and MovementServices.");
        return false;
    }
    const float floats[] = {state.cmdForwardMove, state.cmdLeftMove, state.cmdUpMove,
                            state.forwardMove,    state.leftMove,    state.upMove};
    const std::size_t count = with_old_view_angles ? kMovementInputFields.size() : 7;
    for (std::size_t i = 0; i < count; ++i) {
        const MovementInputField& input = kMovementInputFields[i];
        const bool written =
            i < 6    ? WriteFieldSilently(input.id, movement_services, floats[i])
            : i == 6 ? WriteFieldSilently(input.id, movement_services, state.lastMovementImpulses)
                     : WriteFieldSilently(input.id, movement_services, state.oldViewAngles);
        if (!written) {
            AssignFieldSentence(error, input.name, " is unavailable or unwritable.");
            return false;
        }
    }
    return true;
}

// ---- Observations --------------------------------------------------------------------------

bool PlayerService::ObserveMovement(const PlayerRef& player, MovementObservation& observation,
                                    std::string& error) noexcept {
    observation = MovementObservation{};
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr) {
        runtime::AssignErrorView(error,
                                 "Movement observation requires a ready game-thread player.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerPawn(player, "Movement observation rejected a stale PlayerPawn handle.",
                           entities, error)) {
        return false;
    }
    return ObserveMovement(entities, observation, error);
}

bool PlayerService::ObserveMovement(const PlayerEntities& entities,
                                    MovementObservation& observation, std::string& error) noexcept {
    observation = MovementObservation{};
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr) {
        runtime::AssignErrorView(error,
                                 "Movement observation requires a ready game-thread player.");
        return false;
    }
    const void* pawn = entities.playerPawn;
    if (pawn == nullptr) {
        runtime::AssignErrorView(error, "Movement observation rejected a stale PlayerPawn handle.");
        return false;
    }
    std::int32_t flags = 0;
    if (ReadField(field::kFlags, pawn, flags)) {
        observation.flags = flags;
    }
    std::int32_t ground = -1;
    if (ReadField(field::kGroundEntity, pawn, ground)) {
        observation.groundEntity = ground;
    }
    std::uint8_t walking = 0;
    if (ReadField(field::kIsWalking, pawn, walking)) {
        observation.isWalking = walking;
    }
    void* services = nullptr;
    if (!ReadField(player_field::kMovementServices, pawn, services) || services == nullptr) {
        return true;
    }
    float duckAmount = 0.0F;
    if (ReadField(field::kDuckAmount, services, duckAmount)) {
        observation.duckAmount = FiniteOrEmpty(duckAmount);
    }
    std::uint8_t ducked = 0;
    if (ReadField(field::kDucked, services, ducked)) {
        observation.ducked = ducked;
    }
    std::uint8_t ducking = 0;
    if (ReadField(field::kDucking, services, ducking)) {
        observation.ducking = ducking;
    }
    return true;
}

bool PlayerService::ObserveGrenades(const PlayerRef& player, GrenadeObservation& observation,
                                    std::string& error) noexcept {
    observation = GrenadeObservation{};
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr || entitySystem_ == nullptr) {
        runtime::AssignErrorView(error, "Grenade observation requires a ready game-thread player.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerPawn(player, "Grenade observation rejected a stale PlayerPawn handle.",
                           entities, error)) {
        return false;
    }
    return ObserveGrenades(entities, observation, error);
}

bool PlayerService::ObserveGrenades(const PlayerEntities& entities, GrenadeObservation& observation,
                                    std::string& error) noexcept {
    observation = GrenadeObservation{};
    error.clear();
    if (!IsReady() || playerSchema_ == nullptr || entitySystem_ == nullptr) {
        runtime::AssignErrorView(error, "Grenade observation requires a ready game-thread player.");
        return false;
    }
    if (entities.playerPawn == nullptr) {
        runtime::AssignErrorView(error, "Grenade observation rejected a stale PlayerPawn handle.");
        return false;
    }
    if (entityServices_.weapons == nullptr) {
        return true;
    }
    // The weapon lookups' failures only leave the snapshot empty; their sentences go into the
    // caller's text, cleared again before the success is returned, so that a caller who keeps
    // the text from call to call does not allocate one each time.
    const auto succeed = [&error] {
        error.clear();
        return true;
    };
    const std::optional<entities::EntityHandle> active = entityServices_.weapons->GetActiveWeapon(
        static_cast<entities::EntityHandle>(entities.playerPawnHandle), error);
    if (!active || *active == entities::kNoEntityHandle) {
        return succeed();
    }
    entities::WeaponIdentity identity;
    if (!entityServices_.weapons->GetWeaponIdentity(*active, identity, error)) {
        return succeed();
    }
    bool grenade = false;
    for (const std::string_view name : kGrenadeClasses) {
        grenade = grenade || identity.className == name;
    }
    void* weapon = grenade ? entitySystem_->Resolve(*active) : nullptr;
    if (weapon == nullptr) {
        return succeed();
    }
    std::uint8_t pinPulled = 0;
    if (ReadField(field::kPinPulled, weapon, pinPulled)) {
        observation.pinPulled = pinPulled;
    }
    float throwTime = 0.0F;
    if (ReadField(field::kThrowTime, weapon, throwTime)) {
        observation.throwTime = FiniteOrEmpty(throwTime);
    }
    float throwStrength = 0.0F;
    if (ReadField(field::kThrowStrength, weapon, throwStrength)) {
        observation.throwStrength = FiniteOrEmpty(throwStrength);
    }
    return succeed();
}

}  // namespace vorelix::players
