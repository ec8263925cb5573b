#include "nades/tools/nades_marker_fields.h"

namespace vorelix::nades {
namespace {

struct MarkerFieldRow {
    std::string_view className;
    std::string_view fieldName;
    std::uint64_t expectedSize;
    std::uint64_t capacity;
};

// In NadesGrenadeMarkerField order.
constexpr std::array<MarkerFieldRow, kNadesGrenadeMarkerFieldCount> kGrenadeRows = {{
    {"CBaseEntity", "m_CBodyComponent", 8, 0},
    {"CBodyComponent", "m_pSceneNode", 8, 0},
    {"CBaseEntity", "m_MoveType", 1, 0},
    {"CBaseEntity", "m_flGravityScale", 4, 0},
    {"CDynamicProp", "m_bCreateNonSolid", 1, 0},
    {"CDynamicProp", "m_bUseHitboxesForRenderBox", 1, 0},
    {"CDynamicProp", "m_bStartDisabled", 1, 0},
    {"CBaseModelEntity", "m_nRenderMode", 1, 0},
    {"CBaseModelEntity", "m_nRenderFX", 1, 0},
    {"CBaseModelEntity", "m_clrRender", 4, 0},
    {"CBaseModelEntity", "m_fadeMinDist", 4, 0},
    {"CBaseModelEntity", "m_Collision", 184, 0},
    {"CBaseModelEntity", "m_Glow", 88, 0},
    {"CCollisionProperty", "m_nSolidType", 1, 0},
    {"CCollisionProperty", "m_CollisionGroup", 1, 0},
    {"CCollisionProperty", "m_nEnablePhysics", 1, 0},
    {"CGlowProperty", "m_nGlowRange", 4, 0},
    {"CGlowProperty", "m_iGlowTeam", 4, 0},
    {"CGlowProperty", "m_iGlowType", 4, 0},
    {"CGlowProperty", "m_nGlowRangeMin", 4, 0},
    {"CGlowProperty", "m_glowColorOverride", 4, 0},
    {"CGlowProperty", "m_bEligibleForScreenHighlight", 1, 0},
    {"CGameSceneNode", "m_flScale", 4, 0},
}};

// In NadesTriggerMarkerField order.
constexpr std::array<MarkerFieldRow, kNadesTriggerMarkerFieldCount> kTriggerRows = {{
    {"CBaseEntity", "m_spawnflags", 4, 0},
    {"CBaseTrigger", "m_bDisabled", 1, 0},
    {"CBaseModelEntity", "m_Collision", 184, 0},
    {"CCollisionProperty", "m_nSolidType", 1, 0},
    {"CCollisionProperty", "m_usSolidFlags", 1, 0},
    {"CCollisionProperty", "m_CollisionGroup", 1, 0},
    {"CCollisionProperty", "m_nEnablePhysics", 1, 0},
    {"CCollisionProperty", "m_triggerBloat", 1, 0},
    {"CCollisionProperty", "m_nSurroundType", 1, 0},
    {"CCollisionProperty", "m_vCapsuleCenter1", 12, 0},
    {"CCollisionProperty", "m_vCapsuleCenter2", 12, 0},
    {"CCollisionProperty", "m_flCapsuleRadius", 4, 0},
    {"CCollisionProperty", "m_collisionAttribute", 48, 0},
    {"VPhysicsCollisionAttribute_t", "m_nCollisionGroup", 1, 0},
    {"VPhysicsCollisionAttribute_t", "m_nCollisionFunctionMask", 1, 0},
}};

// In NadesTextMarkerField order.
constexpr std::array<MarkerFieldRow, kNadesTextMarkerFieldCount> kTextRows = {{
    {"CPointWorldText", "m_messageText", 0, 512},
    {"CPointWorldText", "m_BackgroundMaterialName", 0, 64},
    {"CPointWorldText", "m_bEnabled", 1, 0},
    {"CPointWorldText", "m_bFullbright", 1, 0},
    {"CPointWorldText", "m_flWorldUnitsPerPx", 4, 0},
    {"CPointWorldText", "m_flFontSize", 4, 0},
    {"CPointWorldText", "m_flDepthOffset", 4, 0},
    {"CPointWorldText", "m_bDrawBackground", 1, 0},
    {"CPointWorldText", "m_flBackgroundBorderWidth", 4, 0},
    {"CPointWorldText", "m_flBackgroundBorderHeight", 4, 0},
    {"CPointWorldText", "m_flBackgroundWorldToUV", 4, 0},
    {"CPointWorldText", "m_Color", 4, 0},
    {"CPointWorldText", "m_nJustifyHorizontal", 4, 0},
    {"CPointWorldText", "m_nJustifyVertical", 4, 0},
    {"CPointWorldText", "m_nReorientMode", 4, 0},
}};

template <std::size_t N>
void FillMarkerTable(std::array<NadesMarkerFieldSpec, N>& table,
                     const std::array<MarkerFieldRow, N>& rows) {
    for (std::size_t i = 0; i < N; ++i) {
        NadesMarkerFieldSpec& spec = table[i];
        spec.id = static_cast<std::uint8_t>(i);
        spec.className = rows[i].className;
        spec.fieldName = rows[i].fieldName;
        spec.expectedSize = rows[i].expectedSize;
        spec.capacity = rows[i].capacity;
    }
}

}  // namespace

// Until the accesses are written every table stays unresolved and every access is refused.

const NadesMarkerFieldSpec* UsableMarkerRow(std::span<const NadesMarkerFieldSpec>,
                                            std::uint8_t) noexcept {
    return nullptr;
}

bool WriteMarkerField(std::span<const NadesMarkerFieldSpec>, std::uint8_t, void*,
                      std::span<const std::uint8_t>, const NadesMarkerAccessTexts&,
                      std::string&) noexcept {
    return false;
}

bool WriteMarkerString(std::span<const NadesMarkerFieldSpec>, std::uint8_t, void*, std::string_view,
                       const NadesMarkerAccessTexts&, std::string&) noexcept {
    return false;
}

NadesMarkerFields::NadesMarkerFields() noexcept {
    FillMarkerTable(grenade_, kGrenadeRows);
    FillMarkerTable(trigger_, kTriggerRows);
    FillMarkerTable(text_, kTextRows);
}

void NadesMarkerFields::Unresolve() noexcept {
    for (const std::span<NadesMarkerFieldSpec> table :
         {std::span<NadesMarkerFieldSpec>(grenade_), std::span<NadesMarkerFieldSpec>(trigger_),
          std::span<NadesMarkerFieldSpec>(text_)}) {
        for (NadesMarkerFieldSpec& spec : table) {
            spec.binding = engine::SchemaFieldBinding{};
        }
    }
}

bool NadesMarkerFields::ResolveTextFields(void*, std::string& error) noexcept {
    error.clear();
    return false;
}

bool NadesMarkerFields::ResolveGrenadeFields(void*, std::string& error) noexcept {
    error.clear();
    return false;
}

bool NadesMarkerFields::ResolveTriggerFields(void*, std::string& error) noexcept {
    error.clear();
    return false;
}

bool NadesMarkerFields::WriteGrenadeField(NadesGrenadeMarkerField, void*,
                                          std::span<const std::uint8_t>,
                                          std::string&) const noexcept {
    return false;
}

bool NadesMarkerFields::WriteTriggerField(NadesTriggerMarkerField, void*,
                                          std::span<const std::uint8_t>,
                                          std::string&) const noexcept {
    return false;
}

bool NadesMarkerFields::WriteTextField(NadesTextMarkerField, void*, std::span<const std::uint8_t>,
                                       std::string&) const noexcept {
    return false;
}

bool NadesMarkerFields::WriteTextStringField(NadesTextMarkerField, void*, std::string_view,
                                             std::string&) const noexcept {
    return false;
}

bool NadesMarkerFields::GrenadeInlineFieldAddress(NadesGrenadeMarkerField, void*, void*&,
                                                  std::string&) const noexcept {
    return false;
}

bool NadesMarkerFields::TriggerInlineFieldAddress(NadesTriggerMarkerField, void*, void*&,
                                                  std::string&) const noexcept {
    return false;
}

bool NadesMarkerFields::ReadGrenadePointerField(NadesGrenadeMarkerField, const void*, void*&,
                                                std::string&) const noexcept {
    return false;
}

bool NadesMarkerFields::WriteModelScale(void*, float, std::string&) const noexcept {
    return false;
}

bool NadesMarkerFields::NotifyGrenadeField(NadesGrenadeMarkerField, void*) const noexcept {
    return false;
}

bool NadesMarkerFields::NotifyTriggerField(NadesTriggerMarkerField, void*) const noexcept {
    return false;
}

void NadesMarkerFields::NotifyTextFieldsChanged(void*) const noexcept {}

}  // namespace vorelix::nades
