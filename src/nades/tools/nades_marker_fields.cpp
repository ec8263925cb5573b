/*
 * Finds where certain entity fields lie through the engine's Schema data, then reads, writes and
 * announces changes to those fields by row number. Three tables, for grenade, trigger and text
 * markers, start from the fixed rows below; a Resolve call binds a table, and the accessors then
 * pass through UsableMarkerRow, which refuses a row that is not bound. The free functions do the
 * work on a table handed to them, while the class methods pick the table and the error texts.
 * Writing a field and announcing it are separate calls here, with the announcement made after the
 * value is in place. Nested fields are reached in steps: a pointer or an inline address is fetched
 * first and becomes the base of the next call.
 */
#include "nades/tools/nades_marker_fields.h"

#include <algorithm>
#include <cstring>

#include "runtime/assign_error.h"

namespace vorelix::nades {
namespace {

// In NadesGrenadeMarkerField order.
constexpr std::array<NadesMarkerFieldRow, kNadesGrenadeMarkerFieldCount> kGrenadeRows = {{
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
constexpr std::array<NadesMarkerFieldRow, kNadesTriggerMarkerFieldCount> kTriggerRows = {{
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
constexpr std::array<NadesMarkerFieldRow, kNadesTextMarkerFieldCount> kTextRows = {{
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

// `base` + `offset` into `address`, when `base` is not null, the offset not negative and none of
// the `size` bytes from there passes the top of the address space.
bool MarkerFieldAddress(const void* base, std::int64_t offset, std::uint64_t size,
                        std::uintptr_t& address) noexcept {
    // Refusing a negative offset here keeps the cast below from turning it into a huge unsigned
    // one.
    if (base == nullptr || offset < 0) {
        return false;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    const auto target = start + static_cast<std::uintptr_t>(offset);
    // Unsigned sums wrap silently, so each is compared with the value it started from. With a
    // 64-bit base of 0xFFFFFFFFFFFFFFF0, an offset of 0x20 gives 0x10, which is below the base and
    // is refused; offset 0 with 184 bytes passes the first test, but its end wraps to 0xA8 and
    // fails the second.
    if (target < start || target + static_cast<std::uintptr_t>(size) < target) {
        return false;
    }
    address = target;
    return true;
}

// The first and last texts are reported by ResolveMarkerTable itself; the middle three are handed
// to the Schema resolver with each request. A separate set per table lets a message tell which
// table failed.
constexpr NadesMarkerResolveTexts kNadesTextMarkerPrefixes{
    "Nades marker SchemaSystem has no Server type scope.",
    "Nades marker Schema class is missing: ",
    "Nades marker Schema field is missing: ",
    "Nades marker Schema field layout changed: ",
    "Nades marker Schema resolution failed.",
};
constexpr NadesMarkerResolveTexts kNadesGrenadeMarkerPrefixes{
    "Nades grenade marker SchemaSystem has no Server type scope.",
    "Nades grenade marker Schema class is missing: ",
    "Nades grenade marker Schema field is missing: ",
    "Nades grenade marker Schema field layout changed: ",
    "Nades grenade marker Schema resolution failed.",
};
constexpr NadesMarkerResolveTexts kNadesTriggerMarkerPrefixes{
    "Nades trigger marker SchemaSystem has no Server type scope.",
    "Nades trigger marker Schema class is missing: ",
    "Nades trigger marker Schema field is missing: ",
    "Nades trigger marker Schema field layout changed: ",
    "Nades trigger marker Schema resolution failed.",
};

}  // namespace

// Replaces the bindings alone; the names, sizes and ids of the rows stay, so the same table can be
// resolved again.
void UnresolveMarkerTable(std::span<NadesMarkerFieldSpec> table) noexcept {
    for (NadesMarkerFieldSpec& spec : table) {
        spec.binding = engine::SchemaFieldBinding{};
    }
}

// Binds the rows in table order and stops at the first one that fails, leaving the reason in
// `error`. A caller should use the table only after a true result. An empty table succeeds once
// the type scope is found.
bool ResolveMarkerTable(void* schema_system, std::span<NadesMarkerFieldSpec> table,
                        const NadesMarkerResolveTexts& prefixes, std::string& error) noexcept {
    error.clear();
    // Old bindings go before the scope is looked up, so a failed lookup cannot leave offsets from
    // an earlier call in use.
    UnresolveMarkerTable(table);
    // The Schema calls report their failures rather than throw; should a step throw (an
    // allocation), the table fails with its own sentence instead of leaving this noexcept function.
    try {
        void* scope = engine::FindServerTypeScope(schema_system);
        if (scope == nullptr) {
            runtime::AssignErrorView(error, prefixes.noTypeScope);
            return false;
        }
        for (NadesMarkerFieldSpec& spec : table) {
            spec.binding = engine::SchemaFieldBinding{};
            // A string row is sized by its capacity and any other row by its exact size. For
            // "m_messageText" that is 512, with an expected size of 0 and an access size of 512;
            // for "m_flScale" it is 4, with an expected size of 4 and an access size of 0.
            spec.binding.size = spec.capacity != 0 ? spec.capacity : spec.expectedSize;
            engine::SchemaFieldRequest request;
            request.className = spec.className;
            request.fieldName = spec.fieldName;
            request.expectedSize = spec.expectedSize;
            request.accessSize = spec.capacity;
            request.classMissing = prefixes.classMissing;
            // An invalid layout and a changed size share one text, so the message does not tell
            // the two apart.
            request.layoutInvalid = prefixes.layoutChanged;
            request.sizeChanged = prefixes.layoutChanged;
            request.fieldMissing = prefixes.fieldMissing;
            if (!engine::ResolveSchemaField(scope, request, spec.binding, error)) {
                // Size 0 makes UsableMarkerRow refuse this row, whatever else the resolver left in
                // its binding.
                spec.binding.size = 0;
                return false;
            }
        }
    } catch (...) {
        // The throw may have come halfway through a row, so the whole table is unbound rather than
        // that row alone.
        UnresolveMarkerTable(table);
        runtime::AssignErrorView(error, prefixes.failed);
        return false;
    }
    return true;
}

// The common gate of the accessors: gives the row for `id`, or null when it must not be used. The
// id doubles as the index into the table, so the order of the rows has to match the enum that
// supplies it.
const NadesMarkerFieldSpec* UsableMarkerRow(std::span<const NadesMarkerFieldSpec> table,
                                            std::uint8_t id) noexcept {
    if (id >= table.size()) {
        return nullptr;
    }
    const NadesMarkerFieldSpec& spec = table[id];
    // Comparing the stored id with the index catches a table whose rows are out of step with the
    // enum; without it a write could land in a different field.
    if (spec.id != id || !spec.binding.resolved || spec.binding.offset < 0 ||
        spec.binding.size == 0) {
        return nullptr;
    }
    return &spec;
}

// Writes a fixed-size field. `base` must point to an object of the row's own class, since the
// offset counts from there. `error` is set on failure and left as it was on success, so the return
// value is what tells the outcome.
bool WriteMarkerField(std::span<const NadesMarkerFieldSpec> table, std::uint8_t id, void* base,
                      std::span<const std::uint8_t> value, const NadesMarkerAccessTexts& texts,
                      std::string& error) noexcept {
    const NadesMarkerFieldSpec* spec = UsableMarkerRow(table, id);
    // String rows are turned away because they need padding and a terminator, which
    // WriteMarkerString supplies. The value must match the row's size exactly: "m_nRenderMode"
    // takes one byte, so a four-byte enum value is refused with the same text as an unbound row.
    if (spec == nullptr || spec->capacity != 0 || value.size() != spec->expectedSize) {
        runtime::AssignErrorView(error, texts.unresolved);
        return false;
    }
    // The binding refuses a write size other than the value's, a null base and an address
    // that would wrap.
    if (!spec->binding.Write(base, value, false).ok) {
        runtime::AssignErrorView(error, texts.notWritable);
        return false;
    }
    return true;
}

// Works as WriteMarkerField does, but asks the binding to compare first and reports through
// `changed` whether the field was altered. A caller can use that to announce real changes alone.
bool WriteMarkerFieldIfDifferent(std::span<const NadesMarkerFieldSpec> table, std::uint8_t id,
                                 void* base, std::span<const std::uint8_t> value,
                                 const NadesMarkerAccessTexts& texts, bool& changed,
                                 std::string& error) noexcept {
    // Cleared before the first check, so a failed call never reports a change.
    changed = false;
    const NadesMarkerFieldSpec* spec = UsableMarkerRow(table, id);
    if (spec == nullptr || spec->capacity != 0 || value.size() != spec->expectedSize) {
        runtime::AssignErrorView(error, texts.unresolved);
        return false;
    }
    const engine::SchemaWriteResult result = spec->binding.Write(base, value, true);
    if (!result.ok) {
        runtime::AssignErrorView(error, texts.notWritable);
        return false;
    }
    changed = result.changed;
    return true;
}

// Writes text into a fixed character array inside the object. Text that does not fit is cut
// without an error, so a true result does not mean that all of it was stored.
bool WriteMarkerString(std::span<const NadesMarkerFieldSpec> table, std::uint8_t id, void* base,
                       std::string_view text, const NadesMarkerAccessTexts& texts,
                       std::string& error) noexcept {
    const NadesMarkerFieldSpec* spec = UsableMarkerRow(table, id);
    if (spec == nullptr || spec->capacity == 0) {
        runtime::AssignErrorView(error, texts.unresolved);
        return false;
    }
    // The limit check protects the stack buffer below, which has room for
    // kNadesMarkerStringCapacityLimit bytes. A new string row with a larger capacity would be
    // refused here until that limit is raised.
    if (spec->capacity > kNadesMarkerStringCapacityLimit || spec->binding.size != spec->capacity) {
        runtime::AssignErrorView(error, texts.notWritable);
        return false;
    }
    // The buffer starts as zeros and is written at full capacity, which both ends the text and
    // wipes what an earlier, longer text left behind.
    std::array<std::uint8_t, kNadesMarkerStringCapacityLimit> buffer{};
    const std::size_t capacity = static_cast<std::size_t>(spec->capacity);
    // One byte is kept for the terminator. With a capacity of 512, a text of 600 bytes is cut to
    // 511 and followed by one zero; a text of 5 bytes is followed by 507 zeros. The subtraction
    // cannot wrap, as a capacity of 0 was refused above.
    const std::size_t copied = std::min(text.size(), capacity - 1);
    std::memcpy(buffer.data(), text.data(), copied);
    if (!spec->binding.Write(base, std::span<const std::uint8_t>(buffer.data(), capacity), false)
             .ok) {
        runtime::AssignErrorView(error, texts.notWritable);
        return false;
    }
    return true;
}

// Gives the address of a field stored inside the object, such as "m_Collision", so that it can
// serve as the base for the rows of the embedded class. Nothing is read from memory; the address
// is only computed, and it is valid no longer than the object that holds it.
bool MarkerInlineFieldAddress(std::span<const NadesMarkerFieldSpec> table, std::uint8_t id,
                              void* base, void*& address, const NadesMarkerInlineTexts& texts,
                              std::string& error) noexcept {
    // Callers get null on each failing path, never an address from an earlier call.
    address = nullptr;
    const NadesMarkerFieldSpec* spec = UsableMarkerRow(table, id);
    if (spec == nullptr) {
        runtime::AssignErrorView(error, texts.unresolved);
        return false;
    }
    if (base == nullptr) {
        runtime::AssignErrorView(error, texts.emptyBase);
        return false;
    }
    std::uintptr_t target = 0;
    if (!MarkerFieldAddress(base, spec->binding.offset, spec->binding.size, target)) {
        runtime::AssignErrorView(error, texts.invalid);
        return false;
    }
    address = reinterpret_cast<void*>(target);
    return true;
}

// Reads a pointer stored in the object. A null pointer found there still counts as success, so
// callers have to test `value` as well as the result. `base` must be a live object, because the
// bytes are copied straight from its memory.
bool ReadMarkerPointerField(std::span<const NadesMarkerFieldSpec> table, std::uint8_t id,
                            const void* base, void*& value, const NadesMarkerAccessTexts& texts,
                            std::string& error) noexcept {
    value = nullptr;
    const NadesMarkerFieldSpec* spec = UsableMarkerRow(table, id);
    // The row must be pointer-sized; on a 64-bit build that admits the 8-byte rows and refuses,
    // for example, "m_flScale" with its 4.
    if (spec == nullptr || spec->expectedSize != sizeof(void*)) {
        runtime::AssignErrorView(error, texts.unresolved);
        return false;
    }
    std::uintptr_t target = 0;
    if (spec->binding.size != sizeof(void*) ||
        !MarkerFieldAddress(base, spec->binding.offset, spec->binding.size, target)) {
        runtime::AssignErrorView(error, texts.notWritable);
        return false;
    }
    // Copying the bytes avoids reading the field through a pointer of another type.
    std::memcpy(&value, reinterpret_cast<const void*>(target), sizeof(void*));
    return true;
}

// Sets the scale by following the entity to its body component, from there to the scene node, and
// writing "m_flScale" in that node. All three rows must be bound.
bool WriteMarkerModelScale(std::span<const NadesMarkerFieldSpec> grenade_table, void* entity,
                           float scale, std::string& error) noexcept {
    // Cleared first because a null component or node returns false without a text of its own; an
    // empty `error` after a false result means that one of the two pointers was null.
    error.clear();
    const auto row = [](NadesGrenadeMarkerField id) { return static_cast<std::uint8_t>(id); };
    void* component = nullptr;
    if (!ReadMarkerPointerField(grenade_table, row(NadesGrenadeMarkerField::kBodyComponent), entity,
                                component, NadesMarkerFields::kGrenadePointerTexts, error) ||
        component == nullptr) {
        return false;
    }
    void* node = nullptr;
    if (!ReadMarkerPointerField(grenade_table, row(NadesGrenadeMarkerField::kSceneNode), component,
                                node, NadesMarkerFields::kGrenadePointerTexts, error) ||
        node == nullptr) {
        return false;
    }
    // The base is the scene node, not the entity: the offset of the scale belongs to
    // CGameSceneNode.
    return WriteMarkerField(
        grenade_table, row(NadesGrenadeMarkerField::kScale), node,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&scale), sizeof(scale)),
        NadesMarkerFields::kGrenadeWriteTexts, error);
}

// Fills in what each row looks for. The offsets come later, from the Resolve methods, which need
// the Schema system.
NadesMarkerFields::NadesMarkerFields() noexcept {
    FillMarkerTable(grenade_, kGrenadeRows);
    FillMarkerTable(trigger_, kTriggerRows);
    FillMarkerTable(text_, kTextRows);
}

// Drops the bindings of all three tables together; each table needs its Resolve method again
// before further use.
void NadesMarkerFields::Unresolve() noexcept {
    UnresolveMarkerTable(grenade_);
    UnresolveMarkerTable(trigger_);
    UnresolveMarkerTable(text_);
}

// The three Resolve methods are independent: a failure in one leaves the other two tables as they
// were, so one kind of marker can work while another does not.
bool NadesMarkerFields::ResolveTextFields(void* schema_system, std::string& error) noexcept {
    return ResolveMarkerTable(schema_system, text_, kNadesTextMarkerPrefixes, error);
}

bool NadesMarkerFields::ResolveGrenadeFields(void* schema_system, std::string& error) noexcept {
    return ResolveMarkerTable(schema_system, grenade_, kNadesGrenadeMarkerPrefixes, error);
}

bool NadesMarkerFields::ResolveTriggerFields(void* schema_system, std::string& error) noexcept {
    return ResolveMarkerTable(schema_system, trigger_, kNadesTriggerMarkerPrefixes, error);
}

// `base` depends on the row. For "m_nRenderMode" it is the entity, for "m_nSolidType" the
// collision property inside it, and for "m_flScale" the scene node.
bool NadesMarkerFields::WriteGrenadeField(NadesGrenadeMarkerField id, void* base,
                                          std::span<const std::uint8_t> value,
                                          std::string& error) const noexcept {
    return WriteMarkerField(grenade_, static_cast<std::uint8_t>(id), base, value,
                            kGrenadeWriteTexts, error);
}

// Some trigger rows lie two levels deep: for "m_nCollisionFunctionMask" the base is the attribute
// found through "m_collisionAttribute", whose own base is the collision property found through
// "m_Collision".
bool NadesMarkerFields::WriteTriggerField(NadesTriggerMarkerField id, void* base,
                                          std::span<const std::uint8_t> value,
                                          std::string& error) const noexcept {
    return WriteMarkerField(trigger_, static_cast<std::uint8_t>(id), base, value,
                            kTriggerWriteTexts, error);
}

// Every text row belongs to CPointWorldText, so `base` is the text entity itself. The message and
// the background material are refused here and go through WriteTextStringField.
bool NadesMarkerFields::WriteTextField(NadesTextMarkerField id, void* base,
                                       std::span<const std::uint8_t> value,
                                       std::string& error) const noexcept {
    return WriteMarkerField(text_, static_cast<std::uint8_t>(id), base, value, kTextWriteTexts,
                            error);
}

// Accepts the two rows with a capacity: the message keeps at most 511 bytes of text and the
// background material name at most 63.
bool NadesMarkerFields::WriteTextStringField(NadesTextMarkerField id, void* base,
                                             std::string_view text,
                                             std::string& error) const noexcept {
    return WriteMarkerString(text_, static_cast<std::uint8_t>(id), base, text, kTextStringTexts,
                             error);
}

// The result for "m_Collision" or "m_Glow" is the base to pass to WriteGrenadeField for the rows
// of CCollisionProperty or CGlowProperty.
bool NadesMarkerFields::GrenadeInlineFieldAddress(NadesGrenadeMarkerField id, void* base,
                                                  void*& address,
                                                  std::string& error) const noexcept {
    return MarkerInlineFieldAddress(grenade_, static_cast<std::uint8_t>(id), base, address,
                                    kGrenadeInlineTexts, error);
}

bool NadesMarkerFields::TriggerInlineFieldAddress(NadesTriggerMarkerField id, void* base,
                                                  void*& address,
                                                  std::string& error) const noexcept {
    return MarkerInlineFieldAddress(trigger_, static_cast<std::uint8_t>(id), base, address,
                                    kTriggerInlineTexts, error);
}

// Two grenade rows are pointer-sized, "m_CBodyComponent" and "m_pSceneNode"; the first is read
// from the entity and the second from the component that the first one gave.
bool NadesMarkerFields::ReadGrenadePointerField(NadesGrenadeMarkerField id, const void* base,
                                                void*& value, std::string& error) const noexcept {
    return ReadMarkerPointerField(grenade_, static_cast<std::uint8_t>(id), base, value,
                                  kGrenadePointerTexts, error);
}

bool NadesMarkerFields::WriteModelScale(void* entity, float scale,
                                        std::string& error) const noexcept {
    return WriteMarkerModelScale(grenade_, entity, scale, error);
}

// Announces a change to one field. `object` must be the same base the field was written through.
// False covers both an unusable row and a refusal by the binding, and no text tells them apart.
bool NadesMarkerFields::NotifyGrenadeField(NadesGrenadeMarkerField id,
                                           void* object) const noexcept {
    const NadesMarkerFieldSpec* spec = UsableMarkerRow(grenade_, static_cast<std::uint8_t>(id));
    return spec != nullptr && spec->binding.NotifyChanged(object);
}

bool NadesMarkerFields::NotifyTriggerField(NadesTriggerMarkerField id,
                                           void* object) const noexcept {
    const NadesMarkerFieldSpec* spec = UsableMarkerRow(trigger_, static_cast<std::uint8_t>(id));
    return spec != nullptr && spec->binding.NotifyChanged(object);
}

// Follows the same two pointers as WriteModelScale, since the change has to be announced on the
// scene node that holds the scale. Call it after the scale has been written.
bool NadesMarkerFields::NotifyModelScale(void* entity) const noexcept {
    using Field = NadesGrenadeMarkerField;
    std::string ignored;
    void* body = nullptr;
    void* node = nullptr;
    if (!ReadGrenadePointerField(Field::kBodyComponent, entity, body, ignored) || body == nullptr ||
        !ReadGrenadePointerField(Field::kSceneNode, body, node, ignored) || node == nullptr) {
        return false;
    }
    // The outcome of the announcement is dropped, so true means that the scene node was reached,
    // not that the notification went through.
    static_cast<void>(NotifyGrenadeField(Field::kScale, node));
    return true;
}

// Announces every usable text row on the entity, whether or not its value changed, so one call
// after a group of text writes covers them all. Rows that are not bound are skipped, and a refusal
// for one row does not stop the rest.
void NadesMarkerFields::NotifyTextFieldsChanged(void* entity) const noexcept {
    if (entity == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < text_.size(); ++i) {
        if (const NadesMarkerFieldSpec* spec =
                UsableMarkerRow(text_, static_cast<std::uint8_t>(i))) {
            static_cast<void>(spec->binding.NotifyChanged(entity));
        }
    }
}

}  // namespace vorelix::nades
