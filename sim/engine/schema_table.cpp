/*
 * Builds a table of classes and fields with made-up but consistent offsets, and offers lookups and
 * edits on it. Two constant lists give the input: fields with their sizes, and each derived class
 * with its base. Layout joins them by class name and works out offsets on demand, placing a base
 * before whatever derives from it. SchemaTable::Default copies the results into rows, after which
 * the table no longer depends on Layout. The edit methods change rows in place and do not run the
 * layout again, so a caller can make the table disagree with itself on purpose.
 */
#include "sim/engine/schema_table.h"

#include <algorithm>
#include <map>
#include <vector>

namespace vorelix::sim::engine {
namespace {

// One field before layout. The address of a row in kRows also serves as its key in Layout, so rows
// are passed by pointer or reference and not copied.
struct Row {
    const char* className;
    const char* fieldName;
    std::int32_t size;
};

// The classes and fields the plug-in reads, grouped by class. Sizes are the game's declared
// type sizes; offsets are laid out in order when the table is built.
constexpr Row kRows[] = {
    // The entity header: the identity pointer right after the virtual table.
    {"CEntityInstance", "m_pEntity", 8},
    {"CCSPlayerController", "m_hPlayerPawn", 4},
    {"CCSPlayerController", "m_iPawnHealth", 4},
    {"CCSPlayerController", "m_iPawnArmor", 4},
    {"CCSPlayerController", "m_pInGameMoneyServices", 8},
    {"CCSPlayerController", "m_bPawnIsAlive", 1},
    {"CCSPlayerController", "m_iDesiredObserverMode", 4},
    {"CCSPlayerController", "m_hDesiredObserverTarget", 4},
    {"CCSPlayerController", "m_hObserverPawn", 4},
    {"CBaseEntity", "m_CBodyComponent", 8},
    {"CBaseEntity", "m_iTeamNum", 1},
    {"CBaseEntity", "m_iHealth", 4},
    {"CBaseEntity", "m_iMaxHealth", 4},
    {"CBaseEntity", "m_MoveType", 1},
    {"CBaseEntity", "m_nActualMoveType", 1},
    {"CBaseEntity", "m_vecAbsVelocity", 12},
    {"CBaseEntity", "m_vecVelocity", 40},
    {"CBaseEntity", "m_vecBaseVelocity", 12},
    {"CBaseEntity", "m_lifeState", 1},
    {"CBaseEntity", "m_fFlags", 4},
    {"CBaseEntity", "m_hGroundEntity", 4},
    {"CBodyComponent", "m_pSceneNode", 8},
    {"CGameSceneNode", "m_vecAbsOrigin", 12},
    {"CGameSceneNode", "m_angAbsRotation", 12},
    {"CBasePlayerPawn", "m_pMovementServices", 8},
    {"CBasePlayerPawn", "m_pWeaponServices", 8},
    {"CBasePlayerPawn", "m_pItemServices", 8},
    {"CBasePlayerPawn", "m_pCameraServices", 8},
    {"CBasePlayerPawn", "v_angle", 12},
    {"CBasePlayerPawn", "m_hController", 4},
    {"CBasePlayerPawn", "m_ServerViewAngleChanges", 24},
    {"CBasePlayerPawn", "v_anglePrevious", 12},
    {"CBasePlayerPawn", "m_pObserverServices", 8},
    {"CCSPlayerPawn", "m_pBot", 8},
    {"CCSPlayerPawn", "m_ArmorValue", 4},
    {"CCSPlayerPawn", "m_flVelocityModifier", 4},
    {"CCSPlayerPawn", "m_angEyeAngles", 12},
    {"CCSPlayerPawn", "m_szLastPlaceName", 18},
    {"CCSPlayerPawn", "m_bIsWalking", 1},
    {"CInButtonState", "m_pButtonStates", 24},
    {"CCSPlayer_ItemServices", "m_bHasHelmet", 1},
    {"CCSPlayerController_InGameMoneyServices", "m_iAccount", 4},
    {"CCSPlayerController_InGameMoneyServices", "m_iStartAccount", 4},
    {"CCSPlayer_MovementServices", "m_bDucked", 1},
    {"CCSPlayer_MovementServices", "m_flDuckAmount", 4},
    {"CCSPlayer_MovementServices", "m_bDucking", 1},
    {"CBot", "m_isCrouching", 1},
    {"CBasePlayerWeapon", "m_iClip1", 4},
    {"CBasePlayerWeapon", "m_pReserveAmmo", 8},
    {"CBasePlayerWeapon", "m_nNextPrimaryAttackTick", 4},
    {"CBasePlayerWeapon", "m_flNextPrimaryAttackTickRatio", 4},
    {"CBasePlayerWeapon", "m_nNextSecondaryAttackTick", 4},
    {"CBasePlayerWeapon", "m_flNextSecondaryAttackTickRatio", 4},
    {"CPlayer_WeaponServices", "m_hMyWeapons", 24},
    {"CPlayer_WeaponServices", "m_hActiveWeapon", 4},
    {"CPlayer_CameraServices", "m_hViewEntity", 4},
    {"CBaseModelEntity", "m_Collision", 184},
    {"CBaseModelEntity", "m_vecViewOffset", 40},
    {"CCollisionProperty", "m_CollisionGroup", 1},
    {"CCollisionProperty", "m_collisionAttribute", 48},
    // Static model previews: the prop's solidity and its collision property's fields.
    {"CCollisionProperty", "m_nSolidType", 1},
    {"CCollisionProperty", "m_usSolidFlags", 1},
    {"CCollisionProperty", "m_nEnablePhysics", 1},
    {"CDynamicProp", "m_bCreateNonSolid", 1},
    // World-text previews: the floating label's text, look and placement.
    {"CPointWorldText", "m_messageText", 512},
    {"CPointWorldText", "m_bEnabled", 1},
    {"CPointWorldText", "m_bFullbright", 1},
    {"CPointWorldText", "m_bDrawBackground", 1},
    {"CPointWorldText", "m_flWorldUnitsPerPx", 4},
    {"CPointWorldText", "m_flFontSize", 4},
    {"CPointWorldText", "m_flDepthOffset", 4},
    {"CPointWorldText", "m_flBackgroundBorderWidth", 4},
    {"CPointWorldText", "m_flBackgroundBorderHeight", 4},
    {"CPointWorldText", "m_flBackgroundWorldToUV", 4},
    {"CPointWorldText", "m_nJustifyHorizontal", 4},
    {"CPointWorldText", "m_nJustifyVertical", 4},
    {"CPointWorldText", "m_nReorientMode", 4},
    {"CPointWorldText", "m_Color", 4},
    {"VPhysicsCollisionAttribute_t", "m_nCollisionGroup", 1},
    {"CBasePlayerController", "m_iszPlayerName", 128},
    {"CBasePlayerController", "m_bIsHLTV", 1},
    {"CBasePlayerController", "m_iConnected", 4},
    {"CBasePlayerController", "m_hPawn", 4},
    {"CBasePlayerController", "m_nTickBase", 4},
    {"CPlayer_MovementServices", "m_flCmdForwardMove", 4},
    {"CPlayer_MovementServices", "m_flCmdLeftMove", 4},
    {"CPlayer_MovementServices", "m_flCmdUpMove", 4},
    {"CPlayer_MovementServices", "m_flForwardMove", 4},
    {"CPlayer_MovementServices", "m_flLeftMove", 4},
    {"CPlayer_MovementServices", "m_flUpMove", 4},
    {"CPlayer_MovementServices", "m_vecLastMovementImpulses", 12},
    {"CPlayer_MovementServices", "m_vecOldViewAngles", 12},
    {"CNetworkViewOffsetVector", "z", 8},
    {"CCSBot", "enemy", 4},
    {"CCSBot", "isEnemyVisible", 1},
    {"CCSPlayerPawnBase", "m_hOriginalController", 4},
    {"CPlayer_ObserverServices", "m_iObserverMode", 1},
    {"CPlayer_ObserverServices", "m_hObserverTarget", 4},
    {"CPlayer_ObserverServices", "m_bForcedObserverMode", 1},
    {"CPlayer_ObserverServices", "m_iObserverLastMode", 4},
    {"CEconEntity", "m_AttributeManager", 1080},
    {"CAttributeContainer", "m_Item", 1000},
    {"CEconItemView", "m_iItemDefinitionIndex", 2},
    {"CCSPlayer_WeaponServices", "m_flNextAttack", 4},
    {"CCSCustomPlayerCamera", "m_hPawn", 4},
    {"CBaseCSGrenade", "m_bPinPulled", 1},
    {"CBaseCSGrenade", "m_fThrowTime", 4},
    {"CBaseCSGrenade", "m_flThrowStrength", 4},
    {"CPlayerPawnComponent", "__m_pChainEntity", 40},
    // The pawn that owns a services object.
    {"CPlayerPawnComponent", "m_pPawn", 8},
    {"CPlayerControllerComponent", "__m_pChainEntity", 40},
    // Prefire scene entities: the guide beams' fields and the render colour and mode they set.
    {"CBaseModelEntity", "m_clrRender", 4},
    {"CBaseModelEntity", "m_nRenderMode", 1},
    {"CBeam", "m_flFrameRate", 4},
    {"CBeam", "m_flHDRColorScale", 4},
    {"CBeam", "m_nNumBeamEnts", 1},
    {"CBeam", "m_nBeamType", 4},
    {"CBeam", "m_fWidth", 4},
    {"CBeam", "m_fEndWidth", 4},
    {"CBeam", "m_fFadeLength", 4},
    {"CBeam", "m_fAmplitude", 4},
    {"CBeam", "m_fStartFrame", 4},
    {"CBeam", "m_fSpeed", 4},
    {"CBeam", "m_bTurnedOff", 1},
    {"CBeam", "m_vecEndPos", 12},
    // Custom HUD: the layout's Panorama file, a pointer to a NUL-terminated text.
    {"CCSCustomHudLayout", "m_strLayout", 8},
    // Training bot glows: the model a glow copies (through the body component's skeleton) and
    // the glow property inside a model entity.
    {"CBaseEntity", "m_spawnflags", 4},
    {"CBodyComponentSkeletonInstance", "m_skeletonInstance", 1120},
    {"CSkeletonInstance", "m_modelState", 656},
    {"CModelState", "m_ModelName", 8},
    {"CBaseModelEntity", "m_Glow", 88},
    {"CGlowProperty", "m_nGlowRange", 4},
    {"CGlowProperty", "m_iGlowTeam", 4},
    {"CGlowProperty", "m_iGlowType", 4},
    {"CGlowProperty", "m_nGlowRangeMin", 4},
    {"CGlowProperty", "m_glowColorOverride", 4},
    {"CGlowProperty", "m_bFlashing", 1},
    {"CGlowProperty", "m_bEligibleForScreenHighlight", 1},
    {"CGlowProperty", "m_bGlowing", 1},
    // Training boundary blockers: the collision property's bounds and the collision attribute's
    // interaction masks.
    {"CCollisionProperty", "m_triggerBloat", 1},
    {"CCollisionProperty", "m_nSurroundType", 1},
    {"CCollisionProperty", "m_vecMins", 12},
    {"CCollisionProperty", "m_vecMaxs", 12},
    {"CCollisionProperty", "m_vecSpecifiedSurroundingMins", 12},
    {"CCollisionProperty", "m_vecSpecifiedSurroundingMaxs", 12},
    {"VPhysicsCollisionAttribute_t", "m_nInteractsAs", 8},
    {"VPhysicsCollisionAttribute_t", "m_nInteractsWith", 8},
    {"VPhysicsCollisionAttribute_t", "m_nInteractsExclude", 8},
    {"VPhysicsCollisionAttribute_t", "m_nCollisionFunctionMask", 1},
    // Nades lineup markers: the grenade props' render, fade and scale, the triggers' state and
    // capsule, and the world texts' background material.
    {"CBaseEntity", "m_flGravityScale", 4},
    {"CDynamicProp", "m_bUseHitboxesForRenderBox", 1},
    {"CDynamicProp", "m_bStartDisabled", 1},
    {"CBaseModelEntity", "m_nRenderFX", 1},
    {"CBaseModelEntity", "m_fadeMinDist", 4},
    {"CGameSceneNode", "m_flScale", 4},
    {"CBaseTrigger", "m_bDisabled", 1},
    {"CCollisionProperty", "m_vCapsuleCenter1", 12},
    {"CCollisionProperty", "m_vCapsuleCenter2", 12},
    {"CCollisionProperty", "m_flCapsuleRadius", 4},
    {"CPointWorldText", "m_BackgroundMaterialName", 64},
    // Grenade projectiles: when they were made, who threw them, where they burst and whether
    // they have; the follow camera's lens and switches.
    {"CBaseEntity", "m_flCreateTime", 4},
    {"CBaseGrenade", "m_hThrower", 4},
    {"CBaseGrenade", "m_hOriginalThrower", 4},
    {"CBaseGrenade", "m_bIsLive", 1},
    {"CBaseCSGrenadeProjectile", "m_bDetonationRecorded", 1},
    {"CBaseCSGrenadeProjectile", "m_vecExplodeEffectOrigin", 12},
    {"CBaseCSGrenadeProjectile", "m_flSpawnTime", 4},
    {"CSmokeGrenadeProjectile", "m_bDidSmokeEffect", 1},
    {"CSmokeGrenadeProjectile", "m_vSmokeDetonationPos", 12},
    {"CMolotovProjectile", "m_bDetonated", 1},
    {"CPointCamera", "m_FOV", 4},
    {"CPointCamera", "m_bActive", 1},
    {"CPointCamera", "m_bUseScreenAspectRatio", 1},
    {"CPointCamera", "m_flZFar", 4},
    {"CPointCamera", "m_flZNear", 4},
    {"CPointCamera", "m_bAlignWithParent", 1},
    {"CPointCamera", "m_bDofEnabled", 1},
    {"CPointCamera", "m_TargetFOV", 4},
    {"CPointCamera", "m_bIsOn", 1},
};

// Links a class to a single base by name. A class without such a row, CBodyComponent for one, is a
// root. The order of the rows does not matter, because Layout looks bases up by name when it needs
// them.
struct BaseRow {
    const char* className;
    const char* baseName;
};

// First base classes, as the game derives them where the plug-in can tell (entities from
// CEntityInstance, services objects from the components that hold the chain entity); the
// game's intermediate classes that carry nothing the plug-in reads are left out.
constexpr BaseRow kBases[] = {
    {"CBaseEntity", "CEntityInstance"},
    {"CBaseModelEntity", "CBaseEntity"},
    {"CBasePlayerController", "CBaseModelEntity"},
    {"CCSPlayerController", "CBasePlayerController"},
    {"CBasePlayerPawn", "CBaseModelEntity"},
    {"CCSPlayerPawnBase", "CBasePlayerPawn"},
    {"CCSPlayerPawn", "CCSPlayerPawnBase"},
    {"CEconEntity", "CBaseModelEntity"},
    {"CBasePlayerWeapon", "CEconEntity"},
    {"CBaseCSGrenade", "CBasePlayerWeapon"},
    {"CCSCustomPlayerCamera", "CBaseEntity"},
    // Scene previews: the prop and the world text, both model entities.
    {"CDynamicProp", "CBaseModelEntity"},
    {"CPointWorldText", "CBaseModelEntity"},
    {"CPlayer_MovementServices", "CPlayerPawnComponent"},
    {"CCSPlayer_MovementServices", "CPlayer_MovementServices"},
    {"CPlayer_WeaponServices", "CPlayerPawnComponent"},
    {"CCSPlayer_WeaponServices", "CPlayer_WeaponServices"},
    {"CCSPlayer_ItemServices", "CPlayerPawnComponent"},
    {"CPlayer_CameraServices", "CPlayerPawnComponent"},
    {"CPlayer_ObserverServices", "CPlayerPawnComponent"},
    {"CCSPlayerController_InGameMoneyServices", "CPlayerControllerComponent"},
    {"CCSBot", "CBot"},
    // Prefire scene entities.
    {"CBeam", "CBaseModelEntity"},
    // Training boundary blockers: a model entity with nothing of its own the plug-in reads.
    {"CEntityBlocker", "CBaseModelEntity"},
    // Custom HUD.
    {"CCSCustomHudLayout", "CBaseModelEntity"},
    // Nades lineup markers' triggers.
    {"CBaseTrigger", "CBaseModelEntity"},
    // Training bot glows: the skeleton's body component and the skeleton, a scene node.
    {"CBodyComponentSkeletonInstance", "CBodyComponent"},
    {"CSkeletonInstance", "CGameSceneNode"},
    // Grenade projectiles, each kind its own class, and the follow camera.
    {"CBaseGrenade", "CBaseModelEntity"},
    {"CBaseCSGrenadeProjectile", "CBaseGrenade"},
    {"CSmokeGrenadeProjectile", "CBaseCSGrenadeProjectile"},
    {"CFlashbangProjectile", "CBaseCSGrenadeProjectile"},
    {"CHEGrenadeProjectile", "CBaseCSGrenadeProjectile"},
    {"CDecoyProjectile", "CBaseCSGrenadeProjectile"},
    {"CMolotovProjectile", "CBaseCSGrenadeProjectile"},
    {"CPointCamera", "CBaseEntity"},
};

// Every class starts with its virtual table.
constexpr std::int32_t kFirstFieldOffset = 8;

// Derives an alignment from the size alone: the largest of 8, 4 and 2 that divides it, otherwise
// 1. A size of 12 gives 4, 18 gives 2 and 40 gives 8. A character array is treated the same way,
// so the 128 bytes of m_iszPlayerName are aligned to 8.
std::int32_t AlignOf(std::int32_t size) {
    for (std::int32_t alignment : {8, 4, 2}) {
        if (size % alignment == 0) {
            return alignment;
        }
    }
    return 1;
}

// Rounds up to the next multiple through integer division and leaves exact multiples alone: (25,
// 4) gives 28 / 4 * 4 = 28, and (24, 8) gives 31 / 8 * 8 = 24. It expects a value that is not
// negative and a positive alignment.
std::int32_t AlignUp(std::int32_t value, std::int32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Lays out each class after its base, bases first.
class Layout {
  public:
    // Only gathers the two lists by class name. No offset is computed until SizeOf or OffsetOf
    // asks for one.
    Layout() {
        for (const Row& row : kRows) {
            // Rows of one class need not stand together in kRows. CBaseEntity's m_flGravityScale
            // comes long after its first group and still joins the same list, behind the earlier
            // rows. The pointers stay good because kRows has static storage.
            own_[row.className].push_back(&row);
        }
        for (const BaseRow& row : kBases) {
            // emplace keeps the first base if a class were listed twice.
            bases_.emplace(row.className, row.baseName);
            // Both ends are classes even without fields of their own.
            own_[row.className];
            // operator[] creates an empty list for a name not seen before. That is how
            // CFlashbangProjectile, which has no field rows, still ends up among the classes.
            own_[row.baseName];
        }
    }

    // Returns the class's size and, on the first call, also records the offsets of its own fields.
    // It recurses through the bases first. The result is stored only once the base has returned,
    // so a cycle in kBases would recurse without end.
    std::int32_t SizeOf(const std::string& class_name) {
        // A class is laid out once. Later calls, whether from its other fields or from derived
        // classes, get the stored size.
        if (auto it = sizes_.find(class_name); it != sizes_.end()) {
            return it->second;
        }
        const auto base = bases_.find(class_name);
        // A derived class starts at its base's padded size, not at the end of the base's last
        // field. CBot ends its one field at 9 and is padded to 16, so CCSBot's first field,
        // `enemy`, lands at 16. A root starts right after the virtual table pointer.
        std::int32_t end = base != bases_.end() ? SizeOf(base->second) : kFirstFieldOffset;
        for (const Row* row : own_[class_name]) {
            // In CBaseEntity, whose base takes 16 bytes, m_CBodyComponent goes to 16 and
            // m_iTeamNum to 24. That leaves `end` at 25, so the four-byte m_iHealth is moved up to
            // 28 and ends at 32.
            const std::int32_t offset = AlignUp(end, AlignOf(row->size));
            offsets_[row] = offset;
            end = offset + row->size;
        }
        // Padding to 8 lets a derived class begin with a field of any alignment AlignOf can
        // return. CCSBot's fields end at 21, which makes its size 24.
        return sizes_[class_name] = AlignUp(end, 8);
    }

    // `row` must be an element of kRows itself. The offsets are found by address, so a copy with
    // the same contents would make at() throw.
    std::int32_t OffsetOf(const Row& row) {
        // Called for its side effect: it fills offsets_ for the whole class if that has not
        // happened yet.
        SizeOf(row.className);
        return offsets_.at(&row);
    }

    // Gives the direct base, or an empty string for a root class.
    std::string BaseOf(const std::string& class_name) const {
        const auto it = bases_.find(class_name);
        return it != bases_.end() ? it->second : std::string();
    }

    // The map is sorted by name, so iterating it gives the same class order whatever the order of
    // the source lists. It includes classes that have no fields of their own.
    const std::map<std::string, std::vector<const Row*>, std::less<>>& Classes() const {
        return own_;
    }

  private:
    // Each class's own fields in the order of kRows, which is also their order in memory.
    // Inherited fields stay under the base.
    std::map<std::string, std::vector<const Row*>, std::less<>> own_;
    std::map<std::string, std::string, std::less<>> bases_;
    // Finished sizes with the tail padding included. An entry here also means that the class's
    // fields are in offsets_.
    std::map<std::string, std::int32_t, std::less<>> sizes_;
    // Offsets from the start of the whole object, base part included, keyed by the row's address
    // in kRows.
    std::map<const Row*, std::int32_t> offsets_;
};

}  // namespace

// Each call builds a fresh table, so edits to one table do not show in another. Fields come out in
// the order of kRows and classes sorted by name.
SchemaTable SchemaTable::Default() {
    SchemaTable table;
    Layout layout;
    // The loop variable has to be a reference, because OffsetOf recognises a row by its address.
    for (const Row& row : kRows) {
        SchemaFieldRow field;
        field.className = row.className;
        field.fieldName = row.fieldName;
        field.size = row.size;
        // The same rule that placed the field, so the stored alignment agrees with the offset:
        // m_vecAbsVelocity, 12 bytes, gets 4 and sits at 40.
        field.alignment = static_cast<std::uint8_t>(AlignOf(row.size));
        // The first field of a class triggers the layout of that class and its bases; the fields
        // after it read stored offsets.
        field.offset = layout.OffsetOf(row);
        table.fields.push_back(std::move(field));
    }
    // SizeOf changes the layout while its map is being walked. That is sound here because each
    // name is already a key, so nothing is inserted into the map under iteration.
    for (const auto& [name, rows] : layout.Classes()) {
        // A class without fields of its own gets its base's size: CFlashbangProjectile is as large
        // as CBaseCSGrenadeProjectile.
        table.classes.push_back({name, "server.dll", layout.SizeOf(name), layout.BaseOf(name)});
    }
    return table;
}

// Scans from the front, so the first of several equal names is returned, or null if there is none.
// The pointer leads into the table's own storage and can dangle once rows are added or removed.
SchemaClassRow* SchemaTable::FindClass(std::string_view class_name) {
    auto it = std::find_if(classes.begin(), classes.end(),
                           [&](const SchemaClassRow& row) { return row.name == class_name; });
    return it != classes.end() ? &*it : nullptr;
}

// Matches the class that declares the field and does not climb to its bases. Asking for m_iHealth
// on CCSPlayerPawn in the default table gives null, since that row belongs to CBaseEntity. The
// pointer has the same lifetime as the one from FindClass.
SchemaFieldRow* SchemaTable::FindField(std::string_view class_name, std::string_view field_name) {
    auto it = std::find_if(fields.begin(), fields.end(), [&](const SchemaFieldRow& row) {
        return row.className == class_name && row.fieldName == field_name;
    });
    return it != fields.end() ? &*it : nullptr;
}

// Takes out the class row together with the fields it declares. Classes derived from it keep their
// rows, sizes and offsets, and still name it as their base: without CBot, CCSBot's `enemy` stays
// at 16.
bool SchemaTable::RemoveClass(std::string_view class_name) {
    const auto before = classes.size();
    std::erase_if(classes, [&](const SchemaClassRow& row) { return row.name == class_name; });
    std::erase_if(fields, [&](const SchemaFieldRow& row) { return row.className == class_name; });
    // The result speaks for class rows alone. Fields left under a name that has no class row are
    // erased too, but the call then returns false.
    return classes.size() != before;
}

// Leaves a hole where the field was: the remaining fields keep their offsets and the class keeps
// its size. Returns false if nothing matched.
bool SchemaTable::RemoveField(std::string_view class_name, std::string_view field_name) {
    const auto before = fields.size();
    std::erase_if(fields, [&](const SchemaFieldRow& row) {
        return row.className == class_name && row.fieldName == field_name;
    });
    return fields.size() != before;
}

// Changes the size of the first matching field and nothing else. Its offset and alignment, the
// fields behind it and the class size stay as they were, so a larger size can overlap the next
// field. Returns false, with the table untouched, if the field is not there.
bool SchemaTable::SetFieldSize(std::string_view class_name, std::string_view field_name,
                               std::int32_t size) {
    SchemaFieldRow* field = FindField(class_name, field_name);
    if (field == nullptr) {
        return false;
    }
    field->size = size;
    return true;
}

// Moves one field without checking the new offset against its alignment, its neighbours or the
// class size. The neighbours do not shift to make room. An unknown field gives false.
bool SchemaTable::SetFieldOffset(std::string_view class_name, std::string_view field_name,
                                 std::int32_t offset) {
    SchemaFieldRow* field = FindField(class_name, field_name);
    if (field == nullptr) {
        return false;
    }
    field->offset = offset;
    return true;
}

}  // namespace vorelix::sim::engine
