// PlayerService: a player's vitals and state fields: health, armour and helmet, crouch, money,
// move type and collision group, written straight into the game's Schema fields and followed by
// the network notifications the clients need to see them.

#include <algorithm>
#include <cstring>
#include <span>

#include "engine/schema/player_schema.h"
#include "engine/schema/schema_field_binding.h"
#include "entities/collision_rules_service.h"
#include "players/player_service.h"
#include "players/player_service_detail.h"
#include "runtime/assign_error.h"

namespace vorelix::players {
namespace {

using detail::BytesOf;

// Field ids of the player Schema table these operations write or follow.
namespace vitals_field {
using player_field::kHealth;
using player_field::kMaxHealth;
constexpr std::uint8_t kMoveType = 9;         // CBaseEntity::m_MoveType
constexpr std::uint8_t kActualMoveType = 10;  // CBaseEntity::m_nActualMoveType
constexpr std::uint8_t kArmor = 11;           // CCSPlayerPawn::m_ArmorValue
using player_field::kPawnHealth;
constexpr std::uint8_t kPawnArmor = 13;      // CCSPlayerController::m_iPawnArmor
constexpr std::uint8_t kItemServices = 15;   // CBasePlayerPawn::m_pItemServices
constexpr std::uint8_t kHasHelmet = 16;      // CCSPlayer_ItemServices::m_bHasHelmet
constexpr std::uint8_t kMoneyServices = 17;  // CCSPlayerController::m_pInGameMoneyServices
constexpr std::uint8_t kAccount = 18;        // ..._InGameMoneyServices::m_iAccount
constexpr std::uint8_t kStartAccount = 19;   // ..._InGameMoneyServices::m_iStartAccount
using player_field::kDuckAmount;
using player_field::kDucked;
using player_field::kDucking;
constexpr std::uint8_t kBot = 26;                 // CCSPlayerPawn::m_pBot
constexpr std::uint8_t kBotCrouching = 29;        // CBot::m_isCrouching
constexpr std::uint8_t kCollision = 37;           // CBaseModelEntity::m_Collision
constexpr std::uint8_t kCollisionGroup = 38;      // CCollisionProperty::m_CollisionGroup
constexpr std::uint8_t kCollisionAttribute = 39;  // CCollisionProperty::m_collisionAttribute
constexpr std::uint8_t kAttributeGroup = 40;      // VPhysicsCollisionAttribute_t::m_nCollisionGroup
}  // namespace vitals_field

constexpr std::int32_t kVitalLimit = 100000;
constexpr std::uint32_t kMoneyLimit = 100000;
constexpr std::uint8_t kLastMoveType = 11;
// SetHealth never lowers the maximum health below a fresh spawn's.
constexpr std::int32_t kLeastMaxHealth = 100;

constexpr std::string_view kVitalsFieldsFailure =
    "One or more player vital Schema fields are unavailable or unwritable.";
constexpr std::string_view kArmorFieldsFailure =
    "One or more player armor Schema fields are unavailable or unwritable.";
constexpr std::string_view kHelmetFailure =
    "Player helmet Schema field is unavailable or unwritable.";
constexpr std::string_view kHealthFieldsFailure =
    "Player health Schema fields are unavailable or unwritable.";
constexpr std::string_view kMoveTypeFailure =
    "Player move-type Schema fields are unavailable or unwritable.";

// Copies `value` into the field when the guarded access admits exactly its width; no
// notification.
template <class T>
bool Put(const engine::PlayerSchema& schema, std::uint8_t field_id, void* object,
         const T& value) noexcept {
    void* field = const_cast<void*>(schema.FieldAddress(field_id, object, sizeof(T)));
    if (field == nullptr) {
        return false;
    }
    std::memcpy(field, &value, sizeof(T));
    return true;
}

// Reads the field, exactly `sizeof(T)` wide, by the guarded access.
template <class T>
bool Get(const engine::PlayerSchema& schema, std::uint8_t field_id, const void* object,
         T& out) noexcept {
    const void* field = schema.FieldAddress(field_id, object, sizeof(T));
    if (field == nullptr) {
        return false;
    }
    std::memcpy(&out, field, sizeof(T));
    return true;
}

template <class T>
bool PutAndNotify(const engine::PlayerSchema& schema, std::uint8_t field_id, void* object,
                  const T& value) noexcept {
    if (!Put(schema, field_id, object, value)) {
        return false;
    }
    detail::NotifyField(schema, field_id, object);
    return true;
}

// The services object a pointer field names; false with `sentence` when the field is unreadable,
// and for a null pointer unless an earlier step left a text.
bool ReadServices(const engine::PlayerSchema& schema, std::uint8_t field_id, const void* object,
                  std::string_view sentence, void*& services, std::string& error) noexcept {
    services = nullptr;
    if (!Get(schema, field_id, object, services)) {
        runtime::AssignErrorView(error, sentence);
        return false;
    }
    if (services == nullptr) {
        if (error.empty()) {
            runtime::AssignErrorView(error, sentence);
        }
        return false;
    }
    return true;
}

}  // namespace

bool PlayerService::SetVitals(const PlayerIdentity& identity, std::int32_t health,
                              std::int32_t armor, bool helmet, std::string& error) noexcept {
    using namespace vitals_field;
    error.clear();
    if (!IsReady() || entitySystem_ == nullptr || playerSchema_ == nullptr || health < 1 ||
        health > kVitalLimit || armor < 0 || armor > kVitalLimit) {
        runtime::AssignErrorView(error, "Player vitals have an invalid context or value.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePawn(identity, "Player vitals rejected a stale controller Pawn handle.", entities,
                     error)) {
        return false;
    }
    std::int32_t playerPawnHandle = -1;
    void* playerPawn = nullptr;
    if (!ResolveEntityHandleField(entities.controller, player_field::kPlayerPawn, "PlayerPawn",
                                  playerPawnHandle, playerPawn, error)) {
        return false;
    }
    const engine::PlayerSchema& schema = *playerSchema_;
    if (!WriteSchemaField(kMaxHealth, entities.pawn, BytesOf(health), kVitalsFieldsFailure,
                          error)) {
        return false;
    }
    if (!PutAndNotify(schema, kHealth, entities.pawn, health) ||
        !PutAndNotify(schema, kArmor, playerPawn, armor) ||
        !PutAndNotify(schema, kPawnHealth, entities.controller, health) ||
        !PutAndNotify(schema, kPawnArmor, entities.controller, armor)) {
        runtime::AssignErrorView(error, kVitalsFieldsFailure);
        return false;
    }
    if (!helmet) {
        return true;
    }
    void* itemServices = nullptr;
    if (!Get(schema, kItemServices, playerPawn, itemServices) || itemServices == nullptr) {
        runtime::AssignErrorView(error, "Player vitals could not resolve ItemServices.");
        return false;
    }
    if (!PutAndNotify(schema, kHasHelmet, itemServices, std::uint8_t{1})) {
        runtime::AssignErrorView(error, kHelmetFailure);
        return false;
    }
    return true;
}

bool PlayerService::SetArmor(const PlayerIdentity& identity, std::int32_t armor,
                             std::string& error) noexcept {
    using namespace vitals_field;
    error.clear();
    if (!IsReady() || entitySystem_ == nullptr || playerSchema_ == nullptr || armor < 0 ||
        armor > kVitalLimit) {
        runtime::AssignErrorView(error, "Player armor has an invalid context or value.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePawn(identity, "Player armor rejected a stale controller Pawn handle.", entities,
                     error)) {
        return false;
    }
    std::int32_t playerPawnHandle = -1;
    void* playerPawn = nullptr;
    if (!ResolveEntityHandleField(entities.controller, player_field::kPlayerPawn, "PlayerPawn",
                                  playerPawnHandle, playerPawn, error)) {
        return false;
    }
    const engine::PlayerSchema& schema = *playerSchema_;
    if (!PutAndNotify(schema, kArmor, playerPawn, armor) ||
        !PutAndNotify(schema, kPawnArmor, entities.controller, armor)) {
        runtime::AssignErrorView(error, kArmorFieldsFailure);
        return false;
    }
    void* itemServices = nullptr;
    if (!ReadServices(schema, kItemServices, playerPawn,
                      "Player armor could not resolve ItemServices.", itemServices, error)) {
        return false;
    }
    if (!PutAndNotify(schema, kHasHelmet, itemServices, std::uint8_t{1})) {
        runtime::AssignErrorView(error, kHelmetFailure);
        return false;
    }
    return true;
}

bool PlayerService::SetHealth(const PlayerIdentity& identity, std::int32_t health,
                              std::string& error) noexcept {
    using namespace vitals_field;
    error.clear();
    if (!IsReady() || entitySystem_ == nullptr || playerSchema_ == nullptr || health < 1 ||
        health > kVitalLimit) {
        runtime::AssignErrorView(error, "Player health has an invalid context or value.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePawn(identity, "Player health rejected a stale controller Pawn handle.", entities,
                     error)) {
        return false;
    }
    const std::int32_t maxHealth = std::max(health, kLeastMaxHealth);
    if (!WriteSchemaField(kMaxHealth, entities.pawn, BytesOf(maxHealth), kHealthFieldsFailure,
                          error)) {
        return false;
    }
    if (!PutAndNotify(*playerSchema_, kHealth, entities.pawn, health)) {
        runtime::AssignErrorView(error, kHealthFieldsFailure);
        return false;
    }
    return WriteSchemaField(kPawnHealth, entities.controller, BytesOf(health), kHealthFieldsFailure,
                            error);
}

bool PlayerService::SetCrouchState(const PlayerIdentity& identity, bool crouched,
                                   std::string& error) noexcept {
    using namespace vitals_field;
    error.clear();
    if (!IsReady() || entitySystem_ == nullptr || playerSchema_ == nullptr) {
        runtime::AssignErrorView(error, "Crouch state requires a ready game-thread PlayerService.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(identity, PlayerEntityMode::kPlayerPawn, entities, error)) {
        return false;
    }
    const engine::PlayerSchema& schema = *playerSchema_;
    void* movement = nullptr;
    if (!ReadServices(schema, player_field::kMovementServices, entities.playerPawn,
                      "Crouch state could not resolve MovementServices.", movement, error)) {
        return false;
    }
    const float amount = crouched ? 1.0F : 0.0F;
    const std::uint8_t flag = crouched ? 1 : 0;
    if (!Put(schema, kDuckAmount, movement, amount) || !Put(schema, kDucked, movement, flag) ||
        !Put(schema, kDucking, movement, flag)) {
        runtime::AssignErrorView(error,
                                 "Crouch MovementServices fields are unavailable or unwritable.");
        return false;
    }
    detail::NotifyField(schema, kDuckAmount, movement);
    detail::NotifyField(schema, kDucked, movement);
    detail::NotifyField(schema, kDucking, movement);
    // A bot crouches by its own flag too; humans have no bot object, and a missing piece is
    // not an error.
    void* bot = nullptr;
    if (Get(schema, kBot, entities.playerPawn, bot) && bot != nullptr) {
        Put(schema, kBotCrouching, bot, flag);
    }
    return true;
}

bool PlayerService::GetCrouchState(const PlayerRef& player, bool& crouched,
                                   std::string& error) noexcept {
    crouched = false;
    void* movement = nullptr;
    if (!GetMovementServices(player, movement, error)) {
        return false;
    }
    std::uint8_t ducked = 0;
    if (!Get(*playerSchema_, vitals_field::kDucked, movement, ducked)) {
        runtime::AssignErrorView(error, "Player crouch state is unavailable.");
        return false;
    }
    crouched = ducked != 0;
    return true;
}

bool PlayerService::SetMoney(const PlayerIdentity& identity, std::uint32_t money,
                             std::string& error) noexcept {
    using namespace vitals_field;
    error.clear();
    if (!IsReady() || entitySystem_ == nullptr || playerSchema_ == nullptr || money > kMoneyLimit) {
        runtime::AssignErrorView(error, "Player money has an invalid context or value.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePlayerEntities(identity, PlayerEntityMode::kController, entities, error)) {
        return false;
    }
    const engine::PlayerSchema& schema = *playerSchema_;
    void* moneyServices = nullptr;
    if (!ReadServices(schema, kMoneyServices, entities.controller,
                      "Player money could not resolve InGameMoneyServices.", moneyServices,
                      error)) {
        return false;
    }
    const auto account = static_cast<std::int32_t>(money);
    if (!Put(schema, kAccount, moneyServices, account) ||
        !Put(schema, kStartAccount, moneyServices, account)) {
        runtime::AssignErrorView(error,
                                 "Player money Schema fields are unavailable or unwritable.");
        return false;
    }
    detail::NotifyField(schema, kAccount, moneyServices);
    detail::NotifyField(schema, kStartAccount, moneyServices);
    return true;
}

bool PlayerService::SetMoveType(const PlayerIdentity& identity, std::uint8_t move_type,
                                std::string& error) noexcept {
    using namespace vitals_field;
    error.clear();
    if (!IsReady() || entitySystem_ == nullptr || playerSchema_ == nullptr ||
        move_type > kLastMoveType) {
        runtime::AssignErrorView(error, "Move type has an invalid context or value.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePawn(identity, "Move type rejected a stale controller Pawn handle.", entities,
                     error)) {
        return false;
    }
    if (!WriteSchemaField(kMoveType, entities.pawn, BytesOf(move_type), kMoveTypeFailure, error)) {
        return false;
    }
    // The game's own move-type setter notifies the field a second time.
    detail::NotifyField(*playerSchema_, kMoveType, entities.pawn);
    if (!Put(*playerSchema_, kActualMoveType, entities.pawn, move_type)) {
        runtime::AssignErrorView(error, kMoveTypeFailure);
        return false;
    }
    return true;
}

bool PlayerService::SetCollisionGroup(const PlayerIdentity& identity, std::uint8_t group,
                                      std::string& error) noexcept {
    using namespace vitals_field;
    error.clear();
    if (!IsReady() || entitySystem_ == nullptr || playerSchema_ == nullptr) {
        runtime::AssignErrorView(error,
                                 "Collision group update requires a ready game-thread Pawn.");
        return false;
    }
    PlayerEntities entities;
    if (!ResolvePawn(identity, "Collision group update rejected a stale controller Pawn handle.",
                     entities, error)) {
        return false;
    }
    void* property = nullptr;
    if (!ResolveSchemaFieldAddress(kCollision, entities.pawn, "Pawn collision", property, error)) {
        return false;
    }
    if (!Put(*playerSchema_, kCollisionGroup, property, group)) {
        runtime::AssignErrorView(
            error, "CollisionProperty collision group Schema field is unavailable or unwritable.");
        return false;
    }
    void* attribute = nullptr;
    if (!ResolveSchemaFieldAddress(kCollisionAttribute, property,
                                   "CollisionProperty collision attribute", attribute, error)) {
        return false;
    }
    if (!Put(*playerSchema_, kAttributeGroup, attribute, group)) {
        runtime::AssignErrorView(
            error, "CollisionAttribute collision group Schema field is unavailable or unwritable.");
        return false;
    }
    if (entityServices_.collisionRules == nullptr) {
        runtime::AssignErrorView(error, "Entity CollisionRulesChanged service is unavailable.");
        return false;
    }
    return entityServices_.collisionRules->CollisionRulesChanged(entities.pawn, error);
}

}  // namespace vorelix::players
