#pragma once
// NadesMarkerFields: the Schema fields the lineup markers write, as three tables (grenade-model
// props and world panels, triggers, world texts), each row carrying its own id, the class and
// field, the byte size its type must have, the inline character array's capacity (world texts
// only) and its binding; their resolution against the server's type scope; and the guarded
// accesses every marker write goes through.
//
// A table resolves row by row in id order and stops at the first row that fails, with that
// row's sentence ("Nades grenade marker Schema field layout changed: CGlowProperty::m_nGlowRange");
// the failing row's write size drops to 0 and later rows stay unresolved. Every access checks,
// in this order, that the row is usable (inside the table, carrying its id, resolved, at an
// offset of 0 or more, with a write size), that the sizes agree, then that the address is not
// null and does not pass the top of the address space; a refused access changes nothing and
// writes its sentence. Writes never read the old value and never notify: the marker routines
// notify once the entity is placed.
//
// The access rules are pure over bytes (the free functions below take a table as a span, so a
// test builds its rows by hand); resolution reads the game's Schema objects. Game thread only
// for resolution and writes into live entities; nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/schema/schema_field_binding.h"

namespace vorelix::nades {

// Rows of the grenade-model table, used for "prop_dynamic" grenade models and world panels.
enum class NadesGrenadeMarkerField : std::uint8_t {
    kBodyComponent,               // CBaseEntity::m_CBodyComponent, pointer
    kSceneNode,                   // CBodyComponent::m_pSceneNode, pointer
    kMoveType,                    // CBaseEntity::m_MoveType
    kGravityScale,                // CBaseEntity::m_flGravityScale
    kCreateNonSolid,              // CDynamicProp::m_bCreateNonSolid
    kUseHitboxesForRenderBox,     // CDynamicProp::m_bUseHitboxesForRenderBox
    kStartDisabled,               // CDynamicProp::m_bStartDisabled
    kRenderMode,                  // CBaseModelEntity::m_nRenderMode
    kRenderFx,                    // CBaseModelEntity::m_nRenderFX
    kRenderColor,                 // CBaseModelEntity::m_clrRender
    kFadeMinDist,                 // CBaseModelEntity::m_fadeMinDist
    kCollision,                   // CBaseModelEntity::m_Collision, held inline
    kGlow,                        // CBaseModelEntity::m_Glow, held inline
    kSolidType,                   // CCollisionProperty::m_nSolidType
    kCollisionGroup,              // CCollisionProperty::m_CollisionGroup
    kEnablePhysics,               // CCollisionProperty::m_nEnablePhysics
    kGlowRange,                   // CGlowProperty::m_nGlowRange
    kGlowTeam,                    // CGlowProperty::m_iGlowTeam
    kGlowType,                    // CGlowProperty::m_iGlowType
    kGlowRangeMin,                // CGlowProperty::m_nGlowRangeMin
    kGlowColorOverride,           // CGlowProperty::m_glowColorOverride
    kEligibleForScreenHighlight,  // CGlowProperty::m_bEligibleForScreenHighlight
    kScale,                       // CGameSceneNode::m_flScale
};

// Rows of the trigger table, used for "trigger_multiple" markers.
enum class NadesTriggerMarkerField : std::uint8_t {
    kSpawnFlags,             // CBaseEntity::m_spawnflags
    kDisabled,               // CBaseTrigger::m_bDisabled
    kCollision,              // CBaseModelEntity::m_Collision, held inline
    kSolidType,              // CCollisionProperty::m_nSolidType
    kSolidFlags,             // CCollisionProperty::m_usSolidFlags
    kCollisionGroup,         // CCollisionProperty::m_CollisionGroup
    kEnablePhysics,          // CCollisionProperty::m_nEnablePhysics
    kTriggerBloat,           // CCollisionProperty::m_triggerBloat
    kSurroundType,           // CCollisionProperty::m_nSurroundType
    kCapsuleCenter1,         // CCollisionProperty::m_vCapsuleCenter1
    kCapsuleCenter2,         // CCollisionProperty::m_vCapsuleCenter2
    kCapsuleRadius,          // CCollisionProperty::m_flCapsuleRadius
    kCollisionAttribute,     // CCollisionProperty::m_collisionAttribute, held inline
    kAttributeGroup,         // VPhysicsCollisionAttribute_t::m_nCollisionGroup
    kCollisionFunctionMask,  // VPhysicsCollisionAttribute_t::m_nCollisionFunctionMask
};

// Rows of the world-text table (class CPointWorldText), used for "point_worldtext" markers and
// labels.
enum class NadesTextMarkerField : std::uint8_t {
    kMessageText,             // inline text of 512 bytes
    kBackgroundMaterialName,  // inline text of 64 bytes
    kEnabled,
    kFullbright,
    kWorldUnitsPerPx,
    kFontSize,
    kDepthOffset,
    kDrawBackground,
    kBorderWidth,
    kBorderHeight,
    kWorldToUv,
    kColor,
    kJustifyHorizontal,
    kJustifyVertical,
    kReorientMode,
};

struct NadesMarkerFieldSpec {
    std::uint8_t id = 0;  // the row's own index
    std::string_view className;
    std::string_view fieldName;
    std::uint64_t expectedSize = 0;  // 0 for an inline character array
    std::uint64_t capacity = 0;      // an inline character array's bytes; 0 otherwise
    // Its `size` is the write size: the capacity when there is one, else the expected size;
    // 0 while unresolved.
    engine::SchemaFieldBinding binding;
};

inline constexpr std::size_t kNadesGrenadeMarkerFieldCount = 23;
inline constexpr std::size_t kNadesTriggerMarkerFieldCount = 15;
inline constexpr std::size_t kNadesTextMarkerFieldCount = 15;

using NadesGrenadeMarkerTable = std::array<NadesMarkerFieldSpec, kNadesGrenadeMarkerFieldCount>;
using NadesTriggerMarkerTable = std::array<NadesMarkerFieldSpec, kNadesTriggerMarkerFieldCount>;
using NadesTextMarkerTable = std::array<NadesMarkerFieldSpec, kNadesTextMarkerFieldCount>;

// The sentences of one access kind: the row is not usable, and the sizes or the address are not.
struct NadesMarkerAccessTexts {
    std::string_view unresolved;
    std::string_view notWritable;
};

// The sentences of an inline address: the row is not usable, the base is null, and the address
// would pass the top of the address space.
struct NadesMarkerInlineTexts {
    std::string_view unresolved;
    std::string_view emptyBase;
    std::string_view invalid;
};

// A table row as written down: the Schema class and field, the declared size and (an inline
// character array) the capacity.
struct NadesMarkerFieldRow {
    std::string_view className;
    std::string_view fieldName;
    std::uint64_t expectedSize;
    std::uint64_t capacity;
};

// The sentences of a table's resolution: no server type scope, then the prefixes the class and
// field are appended to, then a step that threw.
struct NadesMarkerResolveTexts {
    std::string_view noTypeScope;
    std::string_view classMissing;
    std::string_view fieldMissing;
    std::string_view layoutChanged;
    std::string_view failed;
};

// The longest inline character array a string write fills.
inline constexpr std::uint64_t kNadesMarkerStringCapacityLimit = 512;

// ---- The tables' set-up and resolution -------------------------------------------------------

// Fills `table` from `rows`, each row's id its position, every binding unresolved.
template <std::size_t N>
void FillMarkerTable(std::array<NadesMarkerFieldSpec, N>& table,
                     const std::array<NadesMarkerFieldRow, N>& rows) noexcept {
    for (std::size_t i = 0; i < N; ++i) {
        NadesMarkerFieldSpec& spec = table[i];
        spec.id = static_cast<std::uint8_t>(i);
        spec.className = rows[i].className;
        spec.fieldName = rows[i].fieldName;
        spec.expectedSize = rows[i].expectedSize;
        spec.capacity = rows[i].capacity;
        spec.binding = engine::SchemaFieldBinding{};
    }
}

// Every binding of `table` unresolved.
void UnresolveMarkerTable(std::span<NadesMarkerFieldSpec> table) noexcept;

// Resolves `table` row by row in the server type scope of `schema_system`; the first row that
// fails ends it with its sentence and a write size of 0, and the rows after it stay unresolved.
// A text array is resolved with its capacity as the access size.
bool ResolveMarkerTable(void* schema_system, std::span<NadesMarkerFieldSpec> table,
                        const NadesMarkerResolveTexts& texts, std::string& error) noexcept;

// ---- The access rules over any table ---------------------------------------------------------

// The row at `id`, when it is inside `table`, carries that id, is resolved, has an offset of 0
// or more and a write size; null otherwise.
const NadesMarkerFieldSpec* UsableMarkerRow(std::span<const NadesMarkerFieldSpec> table,
                                            std::uint8_t id) noexcept;

// Writes `value` into `base` + the row's offset. The row must be usable with no capacity and an
// expected size equal to the value's size (else `texts.unresolved`); the write size must equal
// the value's size, and the address must be sound (else `texts.notWritable`).
bool WriteMarkerField(std::span<const NadesMarkerFieldSpec> table, std::uint8_t id, void* base,
                      std::span<const std::uint8_t> value, const NadesMarkerAccessTexts& texts,
                      std::string& error) noexcept;

// WriteMarkerField's rules, writing only when the stored bytes differ: `changed` tells whether
// they did (false on a refusal).
bool WriteMarkerFieldIfDifferent(std::span<const NadesMarkerFieldSpec> table, std::uint8_t id,
                                 void* base, std::span<const std::uint8_t> value,
                                 const NadesMarkerAccessTexts& texts, bool& changed,
                                 std::string& error) noexcept;

// Copies at most capacity - 1 bytes of `text` into a zeroed buffer of the row's capacity and
// writes the whole buffer, so the array always ends in a zero byte. The row must be usable with
// a capacity; the capacity must be at most 512 and equal to the write size.
bool WriteMarkerString(std::span<const NadesMarkerFieldSpec> table, std::uint8_t id, void* base,
                       std::string_view text, const NadesMarkerAccessTexts& texts,
                       std::string& error) noexcept;

// `base` + the row's offset, the address of an object held inline. The row must be usable; the
// base not null and base + offset + write size within the address space.
bool MarkerInlineFieldAddress(std::span<const NadesMarkerFieldSpec> table, std::uint8_t id,
                              void* base, void*& address, const NadesMarkerInlineTexts& texts,
                              std::string& error) noexcept;

// The pointer stored at `base` + the row's offset. The row must be usable with an expected size
// of 8 (else `texts.unresolved`); its write size must be 8 and the address sound (else
// `texts.notWritable`). `value` is null on failure.
bool ReadMarkerPointerField(std::span<const NadesMarkerFieldSpec> table, std::uint8_t id,
                            const void* base, void*& value, const NadesMarkerAccessTexts& texts,
                            std::string& error) noexcept;

// Writes `scale` into m_flScale of the scene node that `entity` reaches through
// m_CBodyComponent and m_pSceneNode, over the grenade-model table's rows, with its sentences.
// Empties `error` first; a null component or scene node fails with an empty sentence.
bool WriteMarkerModelScale(std::span<const NadesMarkerFieldSpec> grenade_table, void* entity,
                           float scale, std::string& error) noexcept;

// ---- The three tables ------------------------------------------------------------------------

class NadesMarkerFields {
  public:
    static constexpr std::string_view kGrenadeUnresolved =
        "Nades grenade marker field is unresolved.";
    static constexpr std::string_view kTriggerUnresolved =
        "Nades trigger marker field is unresolved.";

    // Each access kind's sentences.
    static constexpr NadesMarkerAccessTexts kGrenadeWriteTexts{
        kGrenadeUnresolved, "Nades grenade marker field memory is not writable."};
    static constexpr NadesMarkerAccessTexts kTriggerWriteTexts{
        kTriggerUnresolved, "Nades trigger marker memory is not writable."};
    static constexpr NadesMarkerAccessTexts kTextWriteTexts{
        "Nades marker field is unresolved.", "Nades marker field memory is not writable."};
    static constexpr NadesMarkerAccessTexts kTextStringTexts{
        "Nades marker string field is unresolved.",
        "Nades marker string field memory is not writable."};
    static constexpr NadesMarkerInlineTexts kGrenadeInlineTexts{
        "Nades grenade marker inline field is unresolved.",
        "Nades grenade marker inline field address is invalid.",
        "Nades grenade marker inline field address is invalid."};
    static constexpr NadesMarkerInlineTexts kTriggerInlineTexts{
        "Nades trigger marker object field is unresolved.",
        "Nades trigger marker object base address is empty.",
        "Nades trigger marker object memory is not readable."};
    static constexpr NadesMarkerAccessTexts kGrenadePointerTexts{
        "Nades grenade marker pointer field is unresolved.",
        "Nades grenade marker pointer field is unreadable."};

    // The three tables filled, every binding unresolved.
    NadesMarkerFields() noexcept;
    NadesMarkerFields(const NadesMarkerFields&) = delete;
    NadesMarkerFields& operator=(const NadesMarkerFields&) = delete;

    // Every binding unresolved: offset -1, no state-changed index, no flags, write size 0.
    void Unresolve() noexcept;

    // Each resolves its table in the server type scope of `schema_system`; false with the
    // failing row's sentence, the type scope's absence or the resolution's failure.
    bool ResolveTextFields(void* schema_system, std::string& error) noexcept;
    bool ResolveGrenadeFields(void* schema_system, std::string& error) noexcept;
    bool ResolveTriggerFields(void* schema_system, std::string& error) noexcept;

    // Fixed-size writes, each with its table's sentences.
    bool WriteGrenadeField(NadesGrenadeMarkerField id, void* base,
                           std::span<const std::uint8_t> value, std::string& error) const noexcept;
    bool WriteTriggerField(NadesTriggerMarkerField id, void* base,
                           std::span<const std::uint8_t> value, std::string& error) const noexcept;
    bool WriteTextField(NadesTextMarkerField id, void* base, std::span<const std::uint8_t> value,
                        std::string& error) const noexcept;
    bool WriteTextStringField(NadesTextMarkerField id, void* base, std::string_view text,
                              std::string& error) const noexcept;

    // The same for a value of a trivially copyable type, as its object bytes.
    template <typename Value>
    bool WriteGrenade(NadesGrenadeMarkerField id, void* base, const Value& value,
                      std::string& error) const noexcept {
        return WriteGrenadeField(id, base, BytesOf(value), error);
    }
    template <typename Value>
    bool WriteTrigger(NadesTriggerMarkerField id, void* base, const Value& value,
                      std::string& error) const noexcept {
        return WriteTriggerField(id, base, BytesOf(value), error);
    }
    template <typename Value>
    bool WriteText(NadesTextMarkerField id, void* base, const Value& value,
                   std::string& error) const noexcept {
        return WriteTextField(id, base, BytesOf(value), error);
    }

    // The address of an object held inline (m_Collision, m_Glow, m_collisionAttribute).
    bool GrenadeInlineFieldAddress(NadesGrenadeMarkerField id, void* base, void*& address,
                                   std::string& error) const noexcept;
    bool TriggerInlineFieldAddress(NadesTriggerMarkerField id, void* base, void*& address,
                                   std::string& error) const noexcept;
    // A pointer field's value (m_CBodyComponent, m_pSceneNode).
    bool ReadGrenadePointerField(NadesGrenadeMarkerField id, const void* base, void*& value,
                                 std::string& error) const noexcept;
    // m_flScale of the scene node reached through m_CBodyComponent and m_pSceneNode; a null
    // component or scene node fails with an empty sentence.
    bool WriteModelScale(void* entity, float scale, std::string& error) const noexcept;

    // The network notification of one field of `object` (the instance that holds it), through
    // its binding: false when the row is not usable or the notification could not be made, true
    // when it was made or the field needs none.
    bool NotifyGrenadeField(NadesGrenadeMarkerField id, void* object) const noexcept;
    bool NotifyTriggerField(NadesTriggerMarkerField id, void* object) const noexcept;
    // Every resolved world-text field of `entity`; a null entity does nothing.
    void NotifyTextFieldsChanged(void* entity) const noexcept;
    // m_flScale's notification on the scene node behind `entity`'s body component; false when
    // the component or the node cannot be read or is null.
    bool NotifyModelScale(void* entity) const noexcept;

    const NadesGrenadeMarkerTable& GrenadeTable() const noexcept { return grenade_; }
    const NadesTriggerMarkerTable& TriggerTable() const noexcept { return trigger_; }
    const NadesTextMarkerTable& TextTable() const noexcept { return text_; }

  private:
    template <typename Value>
    static std::span<const std::uint8_t> BytesOf(const Value& value) noexcept {
        static_assert(std::is_trivially_copyable_v<Value>);
        return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(Value)};
    }

    NadesGrenadeMarkerTable grenade_;
    NadesTriggerMarkerTable trigger_;
    NadesTextMarkerTable text_;
};

}  // namespace vorelix::nades
