/*
 * Binds the engine fields that the scene entities need and keeps the state that says what is
 * usable. BindSchema starts from Reset, stores the services and then resolves three tables
 * independently, each of which ends as resolved or leaves a sentence in lastError_.
 * ConfigureParticleMarkers comes after that, because Reset takes the marker services away again.
 * The readiness checks look at the services, while the table flags and offsets are asked
 * separately, so one failed table does not block the rest. WriteExactRow and Fail are the shared
 * helpers for writing a bound field and for reporting a failure.
 */
#include "training/services/pre_aim_scene_entities.h"

#include "engine/entities/entity_system.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "runtime/assign_error.h"

namespace vorelix::training {
namespace {

// One table's sentences: no type scope, class missing, layout (or size) changed, field missing,
// and the fallback when resolution left no sentence.
struct TableMessages {
    std::string_view noScope;
    std::string_view classMissing;
    std::string_view layoutChanged;
    std::string_view fieldMissing;
    std::string_view failed;
};

constexpr TableMessages kGuideMessages{
    "Prefire guide SchemaSystem has no Server type scope.",
    "Prefire guide Schema class is missing: ",
    "Prefire guide Schema field layout changed: ",
    "Prefire guide Schema field is missing: ",
    "Prefire guide Schema resolution failed.",
};
constexpr TableMessages kLabelMessages{
    "Prefire bot debug label SchemaSystem has no Server type scope.",
    "Prefire bot debug label Schema class is missing: ",
    "Prefire bot debug label Schema field layout changed: ",
    "Prefire bot debug label Schema field is missing: ",
    "Prefire bot debug label Schema resolution failed.",
};
constexpr TableMessages kMapEntityMessages{
    "Prefire map entity SchemaSystem has no Server type scope.",
    "Prefire map entity Schema class is missing: ",
    "Prefire map entity Schema field layout changed: ",
    "Prefire map entity Schema field is missing: ",
    "Prefire map entity Schema resolution failed.",
};

constexpr std::string_view kSchemaUnavailable = "Prefire guide SchemaSystem is unavailable.";
constexpr std::string_view kMapEntityFieldsUnavailable =
    "Prefire map entity Schema fields are unavailable.";
constexpr std::string_view kLabelFieldsUnavailable =
    "Prefire bot debug label Schema fields are unavailable.";

// An access size of 0 means that the caller sets no separate one, and ResolveRow then falls back
// to the expected size. An invalid layout and a changed size share one sentence on purpose of the
// table, which has a single layoutChanged text.
engine::SchemaFieldRequest RequestOf(std::string_view class_name, std::string_view field_name,
                                     std::uint64_t size, std::uint64_t access_size,
                                     const TableMessages& messages) noexcept {
    engine::SchemaFieldRequest request;
    request.className = class_name;
    request.fieldName = field_name;
    request.expectedSize = size;
    request.accessSize = access_size;
    request.classMissing = messages.classMissing;
    request.layoutInvalid = messages.layoutChanged;
    request.sizeChanged = messages.layoutChanged;
    request.fieldMissing = messages.fieldMissing;
    return request;
}

// Resolves one row; on failure `error` holds the table's sentence (its fallback when the
// resolution could not write one).
bool ResolveRow(void* scope, const engine::SchemaFieldRequest& request,
                engine::SchemaFieldBinding& binding, const TableMessages& messages,
                std::string& error) noexcept {
    if (engine::ResolveSchemaField(scope, request, binding, error)) {
        // WriteExactRow later compares this size with the bytes it is given. The label text row
        // passes 512 as its access size and so gets 512; a colour row passes 0 and gets its
        // expected 4.
        binding.size = request.accessSize != 0 ? request.accessSize : request.expectedSize;
        return true;
    }
    // With size 0 the row cannot pass WriteExactRow's size test for a non-empty value, whatever
    // else the failed resolution left in the binding.
    binding.size = 0;
    runtime::AssignErrorIfEmpty(error, messages.failed);
    return false;
}

}  // namespace

// The three map entity rows must stay in this order: it is the pointer chain, body component, then
// scene node, then origin, and the clean-up copies the offsets by index. Bindings start empty and
// offsets at -1, the same state that Reset restores. The owner ids are built once here and survive
// Reset, so entities made after a new BindSchema carry the same owner.
PreAimSceneEntities::PreAimSceneEntities(std::string_view owner_prefix)
    : guideOwner_(std::string(owner_prefix).append(kGuideOwnerSuffix)),
      labelOwner_(std::string(owner_prefix).append(kLabelOwnerSuffix)),
      guideFields_{{
          {0, "CBeam", "m_flFrameRate", 4, {}},
          {1, "CBeam", "m_flHDRColorScale", 4, {}},
          {2, "CBeam", "m_nNumBeamEnts", 1, {}},
          {3, "CBeam", "m_nBeamType", 4, {}},
          {4, "CBeam", "m_fWidth", 4, {}},
          {5, "CBeam", "m_fEndWidth", 4, {}},
          {6, "CBeam", "m_fFadeLength", 4, {}},
          {7, "CBeam", "m_fAmplitude", 4, {}},
          {8, "CBeam", "m_fStartFrame", 4, {}},
          {9, "CBeam", "m_fSpeed", 4, {}},
          {10, "CBeam", "m_bTurnedOff", 1, {}},
          {11, "CBeam", "m_vecEndPos", 12, {}},
          {12, "CBaseModelEntity", "m_clrRender", 4, {}},
          {13, "CBaseModelEntity", "m_nRenderMode", 1, {}},
      }},
      labelFields_{{
          {0, "CPointWorldText", "m_messageText", kLabelTextBytes, kLabelTextBytes, {}},
          {1, "CPointWorldText", "m_bEnabled", 1, 0, {}},
          {2, "CPointWorldText", "m_bFullbright", 1, 0, {}},
          {3, "CPointWorldText", "m_flWorldUnitsPerPx", 4, 0, {}},
          {4, "CPointWorldText", "m_flFontSize", 4, 0, {}},
          {5, "CPointWorldText", "m_flDepthOffset", 4, 0, {}},
          {6, "CPointWorldText", "m_bDrawBackground", 1, 0, {}},
          {7, "CPointWorldText", "m_flBackgroundBorderWidth", 4, 0, {}},
          {8, "CPointWorldText", "m_flBackgroundBorderHeight", 4, 0, {}},
          {9, "CPointWorldText", "m_flBackgroundWorldToUV", 4, 0, {}},
          {10, "CPointWorldText", "m_Color", 4, 0, {}},
          {11, "CPointWorldText", "m_nJustifyHorizontal", 4, 0, {}},
          {12, "CPointWorldText", "m_nJustifyVertical", 4, 0, {}},
          {13, "CPointWorldText", "m_nReorientMode", 4, 0, {}},
      }},
      mapEntityFields_{{
          {"CBaseEntity", "m_CBodyComponent", 8, -1},
          {"CBodyComponent", "m_pSceneNode", 8, -1},
          {"CGameSceneNode", "m_vecAbsOrigin", 12, -1},
      }} {}

// The guides go first, while the service pointers are still set; after the next lines there would
// be nothing to remove them through. Label tokens are held in the callers' slots, so only the
// label count is cleared here.
void PreAimSceneEntities::Reset() noexcept {
    RemoveGuides();
    lifecycle_ = nullptr;
    entitySystem_ = nullptr;
    teleport_ = nullptr;
    particleMarkers_.SetServices(nullptr, nullptr, nullptr, nullptr, nullptr);
    for (GuideFieldRow& row : guideFields_) {
        row.binding = {};
    }
    for (LabelFieldRow& row : labelFields_) {
        row.binding = {};
    }
    for (MapEntityFieldRow& row : mapEntityFields_) {
        row.offset = -1;
    }
    guideFieldsResolved_ = false;
    bound_ = false;
    particleGuidesEnabled_ = false;
    labelFieldsResolved_ = false;
    liveGuideEntities_ = 0;
    liveLabels_ = 0;
    counters_ = {};
    lastError_.clear();
}

// The services are stored and bound_ is set before the schema test. With a null schema system the
// tables stay unresolved and lastError_ says so, yet Ready and CleanupReady can still become true,
// since they do not depend on the tables.
void PreAimSceneEntities::BindSchema(void* schema_system,
                                     entities::EntityLifecycleService* lifecycle,
                                     entities::EntitySystem* entity_system,
                                     entities::EntityTeleportService* teleport) noexcept {
    Reset();
    lifecycle_ = lifecycle;
    entitySystem_ = entity_system;
    teleport_ = teleport;
    bound_ = true;
    if (schema_system == nullptr) {
        runtime::AssignErrorView(lastError_, kSchemaUnavailable);
        return;
    }
    void* scope = engine::FindServerTypeScope(schema_system);
    // A null scope is handled inside each binder. A later failure overwrites lastError_ and a
    // later success leaves it alone, so when all three tables fail the guide table's sentence is
    // the one that remains.
    BindMapEntityTable(scope);
    BindLabelTable(scope);
    BindGuideTable(scope);
    // This is only the starting value: ConfigureParticleMarkers can switch particle guides on even
    // when the beam table did not resolve, as markers do not use that table.
    particleGuidesEnabled_ = guideFieldsResolved_;
}

void PreAimSceneEntities::BindMapEntityTable(void* scope) noexcept {
    std::string error;
    if (scope == nullptr) {
        runtime::AssignErrorView(lastError_, kMapEntityMessages.noScope);
        return;
    }
    for (MapEntityFieldRow& row : mapEntityFields_) {
        // A local binding is enough, because the clean-up only reads along this chain and needs
        // just the offset.
        engine::SchemaFieldBinding binding;
        if (!ResolveRow(scope,
                        RequestOf(row.className, row.fieldName, row.size, 0, kMapEntityMessages),
                        binding, kMapEntityMessages, error)) {
            // The chain is kept whole or not at all. If the second row fails, the first already
            // holds a real offset, so every row goes back to -1.
            for (MapEntityFieldRow& clear : mapEntityFields_) {
                clear.offset = -1;
            }
            runtime::AssignErrorView(lastError_, error);
            // ResolveRow has already put its fallback in an empty error, so this one speaks only
            // if lastError_ is still empty after the copy.
            runtime::AssignErrorIfEmpty(lastError_, kMapEntityFieldsUnavailable);
            return;
        }
        row.offset = binding.offset;
    }
}

// Stops at the first row that fails. Earlier rows keep their bindings, so labelFieldsResolved_,
// left false by Reset and set only after the last row, is what tells whether the table can be
// used.
void PreAimSceneEntities::BindLabelTable(void* scope) noexcept {
    std::string error;
    if (scope == nullptr) {
        runtime::AssignErrorView(lastError_, kLabelMessages.noScope);
        return;
    }
    for (LabelFieldRow& row : labelFields_) {
        if (!ResolveRow(
                scope,
                RequestOf(row.className, row.fieldName, row.size, row.minimumSize, kLabelMessages),
                row.binding, kLabelMessages, error)) {
            runtime::AssignErrorView(lastError_, error);
            runtime::AssignErrorIfEmpty(lastError_, kLabelFieldsUnavailable);
            return;
        }
    }
    labelFieldsResolved_ = true;
}

// Works like the label table, with guideFieldsResolved_ as its flag, but passes access size 0 for
// each row, so each binding takes its row's exact size.
void PreAimSceneEntities::BindGuideTable(void* scope) noexcept {
    std::string error;
    if (scope == nullptr) {
        runtime::AssignErrorView(lastError_, kGuideMessages.noScope);
        return;
    }
    for (GuideFieldRow& row : guideFields_) {
        if (!ResolveRow(scope, RequestOf(row.className, row.fieldName, row.size, 0, kGuideMessages),
                        row.binding, kGuideMessages, error)) {
            runtime::AssignErrorView(lastError_, error);
            runtime::AssignErrorIfEmpty(lastError_, kSchemaUnavailable);
            return;
        }
    }
    guideFieldsResolved_ = true;
}

// If one of BindSchema's services is null, this returns without an error and leaves
// particleGuidesEnabled_ as it was. The input service and scheduler are passed on unchecked;
// ParticleMarkersReady tells whether the marker service can work with them.
void PreAimSceneEntities::ConfigureParticleMarkers(entities::EntityInputService* input,
                                                   runtime::MainScheduler* scheduler) noexcept {
    if (lifecycle_ == nullptr || entitySystem_ == nullptr || teleport_ == nullptr) {
        return;
    }
    particleMarkers_.SetServices(lifecycle_, entitySystem_, teleport_, input, scheduler);
    particleGuidesEnabled_ = true;
}

bool PreAimSceneEntities::MapEntityFieldsResolved() const noexcept {
    for (const MapEntityFieldRow& row : mapEntityFields_) {
        // Only a negative offset means unresolved; 0 is a valid place for a field at the start of
        // its class.
        if (row.offset < 0) {
            return false;
        }
    }
    return true;
}

// The pointer tests come before the IsReady calls they protect. IsReady is asked anew on each
// call, so the answer can change without another BindSchema.
bool PreAimSceneEntities::Ready() const noexcept {
    return bound_ && lifecycle_ != nullptr && lifecycle_->IsReady() && entitySystem_ != nullptr &&
           teleport_ != nullptr && teleport_->IsReady();
}

// Removal moves nothing, so the teleport service is not asked for; the searches run on the entity
// system, so that must be ready. Missing origin fields do not count here, because whether they
// matter depends on the map's rules.
bool PreAimSceneEntities::CleanupReady() const noexcept {
    return bound_ && lifecycle_ != nullptr && entitySystem_ != nullptr && lifecycle_->IsReady() &&
           entitySystem_->IsReady();
}

bool PreAimSceneEntities::WriteExactRow(const engine::SchemaFieldBinding& binding,
                                        std::uint64_t size, void* entity,
                                        std::span<const std::uint8_t> bytes, std::string& error,
                                        std::string_view unresolved,
                                        std::string_view not_writable) noexcept {
    // The binding is tested before its size, so a row that never resolved gives the unresolved
    // sentence and not the one about writing.
    if (!binding.resolved || binding.offset < 0) {
        runtime::AssignErrorView(error, unresolved);
        return false;
    }
    // The order matters: Write is reached only when the row, the caller's size and the byte count
    // agree. One byte offered to a 4-byte row is refused before anything is written.
    if (binding.size != size || bytes.size() != size || !binding.Write(entity, bytes, false).ok) {
        runtime::AssignErrorView(error, not_writable);
        return false;
    }
    return true;
}

// Returns false so that a caller can report and leave in one statement. The text may be a view of
// error itself, as RemoveMapEntity passes it, so error must not be cleared before the copies.
bool PreAimSceneEntities::Fail(std::string& error, std::string_view text) noexcept {
    runtime::AssignErrorView(error, text);
    runtime::AssignErrorView(lastError_, text);
    return false;
}

}  // namespace vorelix::training
