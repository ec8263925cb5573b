/*
 * Copies a constant table of game class fields into a PlayerSchema, resolves the rows in order
 * through ResolveSchemaField, and then serves field addresses and raw copies by id. Build comes
 * first and fills the id index, which the later calls leave alone. Reset belongs before every new
 * Resolve, because an optional field that fails is skipped without touching its entry, and an old
 * offset would survive there. A read goes from id to entry, then through the size and address
 * checks of FieldAddress, then to the copy. A Resolve that fails keeps the entries filled so far,
 * so IsComplete tells whether the whole set is usable.
 */
#include "engine/schema/player_schema.h"

#include <cstring>
#include <limits>

#include "engine/schema/schema_field_binding.h"
#include "runtime/assign_error.h"
#include "runtime/fnv1a.h"

namespace vorelix::engine {
namespace {

// The views point at string literals, so the copies Build puts into the entries stay valid as long
// as the module is loaded.
struct Row {
    std::uint8_t fieldId;
    std::string_view className;
    std::string_view fieldName;
    // Also the only width FieldAddress accepts: m_vecAbsOrigin is read as 12 bytes or not at all,
    // never as a single 4-byte component.
    std::uint64_t expectedSize;
    bool required;
    // 0 turns the key test off. Otherwise the upper 32 bits must be the hash of this row's class
    // name, because ResolveSchemaField puts that hash there before it compares; rows 60 and 61,
    // both CCSBot, share their upper half for this reason.
    std::uint64_t nameKey;
};

// Class hash in the upper half, field hash in the lower: hashes 0x11111111 and 0x22222222 give
// 0x1111111122222222. The class hash is widened before the shift, since shifting a 32-bit value by
// 32 is undefined. The layout must stay equal to the key ResolveSchemaField builds.
constexpr std::uint64_t Own(std::string_view class_name, std::string_view field_name) {
    return (std::uint64_t{runtime::Fnv1a32(class_name)} << 32) | runtime::Fnv1a32(field_name);
}

// Row order is the order of resolution and of Entries(), not the order of ids. Ids must be unique
// and below kFieldIdCount. Keep kEntryCount equal to the number of rows: too many rows do not
// compile, but a missing one becomes a zeroed row with id 0, and Build would then point id 0 at
// it.
constexpr std::array<Row, PlayerSchema::kEntryCount> kRows = {{
    {0, "CCSPlayerController", "m_hPlayerPawn", 4, true, 0},
    {1, "CBaseEntity", "m_CBodyComponent", 8, true, 0},
    {2, "CBodyComponent", "m_pSceneNode", 8, true, 0},
    {3, "CBaseEntity", "m_iTeamNum", 1, true, 0},
    {4, "CBaseEntity", "m_iHealth", 4, true, 0},
    {5, "CGameSceneNode", "m_vecAbsOrigin", 12, true, 0},
    {6, "CBasePlayerPawn", "m_pMovementServices", 8, true, 0},
    {26, "CCSPlayerPawn", "m_pBot", 8, false, 0},
    {7, "CInButtonState", "m_pButtonStates", 24, true, 0},
    {8, "CBaseEntity", "m_iMaxHealth", 4, false, 0},
    {9, "CBaseEntity", "m_MoveType", 1, false, 0},
    {10, "CBaseEntity", "m_nActualMoveType", 1, false, 0},
    {11, "CCSPlayerPawn", "m_ArmorValue", 4, false, 0},
    {12, "CCSPlayerController", "m_iPawnHealth", 4, false, 0},
    {13, "CCSPlayerController", "m_iPawnArmor", 4, false, 0},
    {14, "CBasePlayerPawn", "m_pWeaponServices", 8, false, 0},
    {15, "CBasePlayerPawn", "m_pItemServices", 8, false, 0},
    {16, "CCSPlayer_ItemServices", "m_bHasHelmet", 1, false, 0},
    {17, "CCSPlayerController", "m_pInGameMoneyServices", 8, false, 0},
    {18, "CCSPlayerController_InGameMoneyServices", "m_iAccount", 4, false, 0},
    {19, "CCSPlayerController_InGameMoneyServices", "m_iStartAccount", 4, false, 0},
    {20, "CCSPlayer_MovementServices", "m_bDucked", 1, false, 0},
    {21, "CCSPlayer_MovementServices", "m_flDuckAmount", 4, false, 0},
    {22, "CCSPlayer_MovementServices", "m_bDucking", 1, false, 0},
    {29, "CBot", "m_isCrouching", 1, false, 0},
    {23, "CCSPlayerPawn", "m_flVelocityModifier", 4, false, 0},
    {24, "CBasePlayerWeapon", "m_iClip1", 4, false, 0},
    {25, "CBasePlayerWeapon", "m_pReserveAmmo", 8, false, 0},
    {30, "CBaseEntity", "m_vecAbsVelocity", 12, false, 0},
    {57, "CBaseEntity", "m_vecVelocity", 40, false, 0},
    {31, "CBaseEntity", "m_vecBaseVelocity", 12, false, 0},
    {32, "CPlayer_WeaponServices", "m_hMyWeapons", 24, false, 0},
    {33, "CBasePlayerPawn", "m_pCameraServices", 8, false, 0},
    {34, "CBasePlayerPawn", "v_angle", 12, false, 0},
    {35, "CPlayer_CameraServices", "m_hViewEntity", 4, false, 0},
    {36, "CCSPlayerPawn", "m_angEyeAngles", 12, false, 0},
    {37, "CBaseModelEntity", "m_Collision", 184, false, 0},
    {38, "CCollisionProperty", "m_CollisionGroup", 1, false, 0},
    {39, "CCollisionProperty", "m_collisionAttribute", 48, false, 0},
    {40, "VPhysicsCollisionAttribute_t", "m_nCollisionGroup", 1, false, 0},
    {41, "CBasePlayerController", "m_iszPlayerName", 128, false, 0},
    {42, "CBaseEntity", "m_lifeState", 1, false, 0},
    {43, "CBasePlayerController", "m_bIsHLTV", 1, false, 0},
    {44, "CBasePlayerController", "m_iConnected", 4, false, 0},
    {45, "CBasePlayerPawn", "m_hController", 4, false, 0},
    {46, "CPlayer_WeaponServices", "m_hActiveWeapon", 4, false, 0},
    {47, "CPlayer_MovementServices", "m_flCmdForwardMove", 4, false, 0},
    {48, "CPlayer_MovementServices", "m_flCmdLeftMove", 4, false, 0},
    {49, "CPlayer_MovementServices", "m_flCmdUpMove", 4, false, 0},
    {50, "CPlayer_MovementServices", "m_flForwardMove", 4, false, 0},
    {51, "CPlayer_MovementServices", "m_flLeftMove", 4, false, 0},
    {52, "CPlayer_MovementServices", "m_flUpMove", 4, false, 0},
    {53, "CPlayer_MovementServices", "m_vecLastMovementImpulses", 12, false, 0},
    {54, "CPlayer_MovementServices", "m_vecOldViewAngles", 12, false, 0},
    {55, "CBasePlayerPawn", "m_ServerViewAngleChanges", 24, false, 0},
    {56, "CBasePlayerPawn", "v_anglePrevious", 12, false, 0},
    {58, "CBaseModelEntity", "m_vecViewOffset", 40, false,
     Own("CBaseModelEntity", "m_vecViewOffset")},
    {59, "CNetworkViewOffsetVector", "z", 8, false, 0x178DD1B591EB7B8D},
    {60, "CCSBot", "enemy", 4, false, 0x1CFE165DD63838CB},
    {61, "CCSBot", "isEnemyVisible", 1, false, 0x1CFE165D0457F7FF},
    {62, "CCSPlayerPawnBase", "m_hOriginalController", 4, false,
     Own("CCSPlayerPawnBase", "m_hOriginalController")},
    {63, "CBasePlayerController", "m_hPawn", 4, true, 0},
    {64, "CCSPlayerController", "m_bPawnIsAlive", 1, false,
     Own("CCSPlayerController", "m_bPawnIsAlive")},
    {66, "CBasePlayerWeapon", "m_nNextPrimaryAttackTick", 4, false,
     Own("CBasePlayerWeapon", "m_nNextPrimaryAttackTick")},
    {68, "CCSPlayerPawn", "m_szLastPlaceName", 18, false,
     Own("CCSPlayerPawn", "m_szLastPlaceName")},
    {69, "CBasePlayerPawn", "m_pObserverServices", 8, false,
     Own("CBasePlayerPawn", "m_pObserverServices")},
    {70, "CPlayer_ObserverServices", "m_iObserverMode", 1, false,
     Own("CPlayer_ObserverServices", "m_iObserverMode")},
    {71, "CPlayer_ObserverServices", "m_hObserverTarget", 4, false,
     Own("CPlayer_ObserverServices", "m_hObserverTarget")},
    {72, "CPlayer_ObserverServices", "m_bForcedObserverMode", 1, false,
     Own("CPlayer_ObserverServices", "m_bForcedObserverMode")},
    {73, "CCSPlayerController", "m_iDesiredObserverMode", 4, false, 0x28ECD7A17704B120},
    {74, "CCSPlayerController", "m_hDesiredObserverTarget", 4, false,
     Own("CCSPlayerController", "m_hDesiredObserverTarget")},
    {75, "CPlayer_ObserverServices", "m_iObserverLastMode", 4, false,
     Own("CPlayer_ObserverServices", "m_iObserverLastMode")},
    {76, "CCSPlayerController", "m_hObserverPawn", 4, false,
     Own("CCSPlayerController", "m_hObserverPawn")},
    {77, "CEconEntity", "m_AttributeManager", 1080, false,
     Own("CEconEntity", "m_AttributeManager")},
    {78, "CAttributeContainer", "m_Item", 1000, false, Own("CAttributeContainer", "m_Item")},
    {79, "CEconItemView", "m_iItemDefinitionIndex", 2, false,
     Own("CEconItemView", "m_iItemDefinitionIndex")},
    {84, "CBasePlayerController", "m_nTickBase", 4, false,
     Own("CBasePlayerController", "m_nTickBase")},
    {85, "CCSPlayer_WeaponServices", "m_flNextAttack", 4, false,
     Own("CCSPlayer_WeaponServices", "m_flNextAttack")},
    {86, "CBasePlayerWeapon", "m_flNextPrimaryAttackTickRatio", 4, false,
     Own("CBasePlayerWeapon", "m_flNextPrimaryAttackTickRatio")},
    {87, "CBasePlayerWeapon", "m_nNextSecondaryAttackTick", 4, false,
     Own("CBasePlayerWeapon", "m_nNextSecondaryAttackTick")},
    {88, "CBasePlayerWeapon", "m_flNextSecondaryAttackTickRatio", 4, false,
     Own("CBasePlayerWeapon", "m_flNextSecondaryAttackTickRatio")},
    {89, "CCSCustomPlayerCamera", "m_hPawn", 4, false, Own("CCSCustomPlayerCamera", "m_hPawn")},
    {90, "CBaseEntity", "m_fFlags", 4, false, Own("CBaseEntity", "m_fFlags")},
    {91, "CBaseEntity", "m_hGroundEntity", 4, false, Own("CBaseEntity", "m_hGroundEntity")},
    {92, "CCSPlayerPawn", "m_bIsWalking", 1, false, Own("CCSPlayerPawn", "m_bIsWalking")},
    {93, "CBaseCSGrenade", "m_bPinPulled", 1, false, Own("CBaseCSGrenade", "m_bPinPulled")},
    {94, "CBaseCSGrenade", "m_fThrowTime", 4, false, Own("CBaseCSGrenade", "m_fThrowTime")},
    {95, "CBaseCSGrenade", "m_flThrowStrength", 4, false,
     Own("CBaseCSGrenade", "m_flThrowStrength")},
    {96, "CPlayerPawnComponent", "m_pPawn", 8, false, Own("CPlayerPawnComponent", "m_pPawn")},
}};

// This field has no id and no row; Resolve looks it up after the table and keeps only its offset.
constexpr std::string_view kPawnComponentClass = "CPlayerPawnComponent";
constexpr std::string_view kChainEntityField = "__m_pChainEntity";
// Size in bytes that the lookup requires of the field; it also has to fit between the field's
// offset and the end of the class.
constexpr std::uint64_t kChainEntitySize = 40;

// Shared by the table rows and the chain field, so both report failures with the same sentences.
// The request holds views only, so the names passed in must outlive it.
SchemaFieldRequest RequestFor(std::string_view class_name, std::string_view field_name,
                              std::uint64_t expected_size, std::uint64_t name_key) noexcept {
    SchemaFieldRequest request;
    request.className = class_name;
    request.fieldName = field_name;
    request.expectedSize = expected_size;
    request.nameKey = name_key;
    // These prefixes are completed by ResolveSchemaField with the class name and, except for a
    // missing class, "::" and the field name.
    request.classMissing = PlayerSchema::kClassMissing;
    request.layoutInvalid = PlayerSchema::kLayoutInvalid;
    request.sizeChanged = PlayerSchema::kSizeChanged;
    request.fieldMissing = PlayerSchema::kFieldMissing;
    return request;
}

}  // namespace

// Entries are filled by position and the index maps id to position. Row 26 stands eighth, for
// example, so index_[26] is 7 and index_[7] is 8. Offsets and flags keep their unresolved
// defaults.
PlayerSchema PlayerSchema::Build() noexcept {
    PlayerSchema schema;
    for (std::size_t p = 0; p < kEntryCount; ++p) {
        const Row& row = kRows[p];
        PlayerSchemaEntry& entry = schema.entries_[p];
        entry.fieldId = row.fieldId;
        entry.className = row.className;
        entry.fieldName = row.fieldName;
        entry.expectedSize = row.expectedSize;
        entry.required = row.required;
        entry.nameKey = row.nameKey;
    }
    // Ids without a row, such as 27, must hold kNoEntry; the array's own zeros would point them at
    // position 0.
    schema.index_.fill(kNoEntry);
    for (std::size_t p = 0; p < kEntryCount; ++p) {
        // Keeps an id that is too large from writing past the index; such a row would be resolved
        // but not reachable by id.
        if (schema.entries_[p].fieldId < kFieldIdCount) {
            schema.index_[schema.entries_[p].fieldId] = p;
        }
    }
    return schema;
}

// Clears only what Resolve writes. Names, sizes, keys and the id index come from Build and are
// needed again by the next Resolve.
void PlayerSchema::Reset() noexcept {
    gameThread_.Check("PlayerSchema");
    error_.clear();
    pawnComponentChainOffset_ = -1;
    for (PlayerSchemaEntry& entry : entries_) {
        entry.offset = -1;
        entry.resolved = false;
        entry.hasChainEntity = false;
        entry.plainLayout = false;
        entry.chainOffset = -1;
        entry.stateChangedIndex = -1;
    }
}

// The caller's error is set only when the result is false. The kept error_ also records optional
// failures, so after a success it can hold the sentence of the last optional field that failed.
bool PlayerSchema::Resolve(void* server_type_scope, std::string& error) noexcept {
    gameThread_.Check("PlayerSchema");
    error.clear();
    std::string failure;
    for (PlayerSchemaEntry& entry : entries_) {
        SchemaFieldBinding binding;
        const SchemaFieldRequest request =
            RequestFor(entry.className, entry.fieldName, entry.expectedSize, entry.nameKey);
        // A failed lookup has written only to the local binding, so the entry stays as Reset left
        // it.
        if (!ResolveSchemaField(server_type_scope, request, binding, failure)) {
            if (entry.required) {
                // Returning here leaves pawnComponentChainOffset_ at -1 after a Reset, which is
                // what makes IsComplete answer false.
                runtime::AssignErrorView(error_, failure);
                runtime::AssignErrorView(error, failure);
                return false;
            }
            runtime::AssignErrorView(error_, failure);
            continue;
        }
        entry.offset = binding.offset;
        entry.resolved = binding.resolved;
        entry.plainLayout = binding.plainLayout;
        entry.hasChainEntity = binding.hasChainEntity;
        entry.chainOffset = binding.chainOffset;
        entry.stateChangedIndex = binding.stateChangedIndex;
    }
    // Treated like a required field: without its offset the whole resolution fails, even when
    // every row was found.
    SchemaFieldBinding chain;
    const SchemaFieldRequest request =
        RequestFor(kPawnComponentClass, kChainEntityField, kChainEntitySize,
                   Own(kPawnComponentClass, kChainEntityField));
    if (!ResolveSchemaField(server_type_scope, request, chain, failure)) {
        runtime::AssignErrorView(error_, failure);
        runtime::AssignErrorView(error, failure);
        return false;
    }
    pawnComponentChainOffset_ = chain.offset;
    return true;
}

// Gives back an entry whether or not it is resolved, so callers that use the offset directly must
// test `resolved` first.
const PlayerSchemaEntry* PlayerSchema::Entry(std::uint8_t field_id) const noexcept {
    if (field_id >= kFieldIdCount) {
        return nullptr;
    }
    const std::uint64_t p = index_[field_id];
    // The first test catches kNoEntry. The second matters for an object not made by Build, whose
    // index is all zeros: every id would lead to position 0, and comparing the ids turns the wrong
    // ones away.
    if (p >= kEntryCount || entries_[p].fieldId != field_id) {
        return nullptr;
    }
    return &entries_[p];
}

// Does arithmetic only and never touches the object's memory. The caller must pass a live object
// of the entry's class.
const void* PlayerSchema::FieldAddress(std::uint8_t field_id, const void* object,
                                       std::uint64_t width) const noexcept {
    const PlayerSchemaEntry* entry = Entry(field_id);
    if (entry == nullptr || !entry->resolved || entry->offset < 0 || object == nullptr ||
        width == 0 || width != entry->expectedSize) {
        return nullptr;
    }
    constexpr std::uintptr_t kMax = std::numeric_limits<std::uintptr_t>::max();
    const auto base = reinterpret_cast<std::uintptr_t>(object);
    const auto step = static_cast<std::uint64_t>(entry->offset);
    // Subtracting from the maximum avoids a sum that could wrap. With the object 10 bytes below
    // the maximum, an offset of 8 and a width of 4, the first test passes (8 <= 10), but only 2
    // bytes remain and the result is null.
    if (step > kMax - base || width > kMax - base - step) {
        return nullptr;
    }
    return reinterpret_cast<const void*>(base + step);
}

// The size of `out` serves as the requested width, so an empty span is refused before any copy.
bool PlayerSchema::ReadField(std::uint8_t field_id, const void* object,
                             std::span<std::uint8_t> out) const noexcept {
    const void* source = FieldAddress(field_id, object, out.size());
    if (source == nullptr) {
        return false;
    }
    // A plain copy without a guarded read, so the object must be mapped and alive. Copying bytes
    // also avoids any alignment demand on `out`.
    std::memcpy(out.data(), source, out.size());
    return true;
}

// The chain offset is the last thing Resolve sets, so a value of 0 or more means that a Resolve
// since the last Reset got through every required row.
bool PlayerSchema::IsComplete() const noexcept {
    if (pawnComponentChainOffset_ < 0) {
        return false;
    }
    for (const PlayerSchemaEntry& entry : entries_) {
        if (entry.required && (!entry.resolved || entry.offset < 0)) {
            return false;
        }
    }
    return true;
}

}  // namespace vorelix::engine
