#include "nades/tools/projectile_schema_fields.h"

namespace vorelix::nades {
namespace {

struct FieldRow {
    std::string_view className;
    std::string_view fieldName;
    std::size_t size;
};

// In ProjectileSchemaFieldId order.
constexpr std::array<FieldRow, ProjectileSchemaFields::kFieldCount> kFieldRows = {{
    {"CBaseEntity", "m_CBodyComponent", 8},
    {"CBodyComponent", "m_pSceneNode", 8},
    {"CGameSceneNode", "m_vecAbsOrigin", 12},
    {"CBaseEntity", "m_vecAbsVelocity", 12},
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
}};

}  // namespace

ProjectileSchemaFields::ProjectileSchemaFields() noexcept {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        ProjectileSchemaField& entry = entries_[i];
        entry.id = static_cast<ProjectileSchemaFieldId>(i);
        entry.className = kFieldRows[i].className;
        entry.fieldName = kFieldRows[i].fieldName;
        entry.expectedSize = kFieldRows[i].size;
    }
}

void ProjectileSchemaFields::Reset() noexcept {
    for (ProjectileSchemaField& entry : entries_) {
        entry.binding = engine::SchemaFieldBinding{};
    }
    ready_ = false;
    errorText_.clear();
}

bool ProjectileSchemaFields::Resolve(void*, std::string& error) noexcept {
    error.clear();
    return false;
}

bool ProjectileSchemaFields::ReadOrigin(const void*, std::array<float, 3>&,
                                        std::string&) const noexcept {
    return false;
}

bool ProjectileSchemaFields::ReadThrowers(const void*, std::int32_t& thrower,
                                          std::int32_t& original_thrower,
                                          std::string&) const noexcept {
    thrower = -1;
    original_thrower = -1;
    return false;
}

}  // namespace vorelix::nades
