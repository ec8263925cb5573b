// NadesMarkerSet: the world labels, panels and debug markers the lineup tools place, and the
// removal of single marker entities.
#include <cmath>
#include <cstdint>
#include <utility>

#include "engine/entities/entity_system.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/pending_entity.h"
#include "nades/tools/grenade_catalogue.h"
#include "nades/tools/nades_marker_set.h"
#include "runtime/assign_error.h"
#include "runtime/character_boundary.h"

namespace vorelix::nades {
namespace {

// Both Create functions for world objects hand one of these fixed sentences to FailWorldObject,
// while CreateDebugMarker writes its own straight into `error`. They are views of literals, so
// choosing one allocates nothing, even in a catch branch entered after a failed allocation.
constexpr std::string_view kLabelNotReady =
    "Nades world text label requires ready entity and Teleport services.";
constexpr std::string_view kLabelFieldsUnavailable =
    "Nades world text label Schema fields are unavailable.";
constexpr std::string_view kLabelInvalidCoordinate =
    "Nades world text label contains an invalid coordinate.";
constexpr std::string_view kLabelEntityUnavailable =
    "Nades world text label entity is unavailable.";
constexpr std::string_view kLabelAllocationFailed = "Nades world text label allocation failed.";

constexpr std::string_view kPanelNotReady =
    "Nades world panel requires ready entity and Teleport services.";
constexpr std::string_view kPanelFieldsUnavailable =
    "Nades world panel Schema fields are unavailable.";
constexpr std::string_view kPanelSetModelUnavailable = "CBaseModelEntity::SetModel is unavailable.";
constexpr std::string_view kPanelInvalidTransform =
    "Nades world panel contains an invalid transform.";
constexpr std::string_view kPanelEntityUnavailable = "Nades world panel entity is unavailable.";
constexpr std::string_view kPanelAllocationFailed = "Nades world panel allocation failed.";

constexpr std::string_view kDebugMarkerNotReady =
    "Nades debug marker requires ready model/trigger services and a grenade type.";
constexpr std::string_view kDebugMarkerInvalidCoordinate =
    "Nades debug marker contains an invalid coordinate.";
constexpr std::string_view kDebugMarkerAllocationFailed = "Nades debug marker allocation failed.";

// The label text field holds 512 bytes and always ends in a zero byte.
constexpr std::size_t kWorldLabelShownBytes = 511;
// The debug marker's grenade floats this high above the point it marks.
constexpr double kDebugModelLift = 20.0;
// CreateDebugMarker picks between these two by the normalized class: "weapon_flashbang" gets
// 3.675, every other class 3.975.
constexpr float kDebugFlashbangScale = 3.675F;
constexpr float kDebugGrenadeScale = 3.975F;

// The zero vector both builders pass to Teleport after the position and the angles.
constexpr std::array<float, 3> kWorldObjectStill{};

// The cast to unsigned matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be
// negative and count as blank. Spaces, tabs and other control bytes up to 0x20 do not count, so "
// \t" and an empty text both give false.
bool HasVisibleByte(std::string_view text) noexcept {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) > 0x20U) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The common exit for a refused label or panel: it counts the failure, fills `error`, copies it to
// the last error and returns the empty optional, so callers can return its result directly.
// Callers whose service has already written the reason pass `error` as `text` too; the pointer
// comparison then skips assigning the string from a view of itself.
std::optional<entities::EntityToken> NadesMarkerSet::FailWorldObject(std::string_view text,
                                                                     std::string& error) noexcept {
    ++stats_.failures;
    if (text.data() != error.data()) {
        runtime::AssignErrorView(error, text);
    }
    SetLastError(error);
    return std::nullopt;
}

// ---- World text labels ---------------------------------------------------------------------

std::optional<entities::EntityToken> NadesMarkerSet::CreateWorldTextLabel(
    std::string_view owner, const NadesWorldTextLabelRequest& request,
    std::string& error) noexcept {
    error.clear();
    // The checks run from services to fields to input, so the first unmet condition names the
    // refusal, and no entity exists yet that would need removing.
    if (!ClusterServicesReady()) {
        return FailWorldObject(kLabelNotReady, error);
    }
    if (!textFieldsResolved_) {
        return FailWorldObject(kLabelFieldsUnavailable, error);
    }
    if (!IsFiniteWorldPosition(request.position[0], request.position[1], request.position[2])) {
        return FailWorldObject(kLabelInvalidCoordinate, error);
    }
    // Nothing below is expected to throw; should it, the pending label is removed on the way out.
    try {
        return BuildWorldTextLabel(owner, request, error);
    } catch (...) {
        // The function is noexcept, so an exception that got past this point would end the
        // process; it becomes an ordinary refusal instead.
        return FailWorldObject(kLabelAllocationFailed, error);
    }
}

std::optional<entities::EntityToken> NadesMarkerSet::BuildWorldTextLabel(
    std::string_view owner, const NadesWorldTextLabelRequest& request, std::string& error) {
    std::optional<entities::EntityToken> created =
        lifecycle_->CreateOwned(owner, "point_worldtext", error);
    // CreateOwned has already put its reason in `error`, which is therefore passed as both
    // arguments.
    if (!created) {
        return FailWorldObject(error, error);
    }
    // From here on every early return drops `pending` without a commit, which removes the
    // half-built entity. Only Commit at the end hands the token to the caller.
    entities::PendingEntity pending(*lifecycle_, std::move(*created));
    // The field writers and Teleport need the entity's address, not its handle. It is looked up
    // afresh from the handle, and a null result means that there is nothing to write to.
    void* entity = entities_->LookupHandle(pending.Handle());
    if (entity == nullptr) {
        return FailWorldObject(kLabelEntityUnavailable, error);
    }
    // The order is fields, spawn, teleport, so the entity spawns with its text and layout already
    // written. The chain stops at the first step that fails, and `error` then holds that step's
    // reason.
    if (!WriteWorldTextLabelFields(entity, request, error) ||
        !lifecycle_->DispatchSpawn(pending.Token(), error) ||
        !teleport_->Teleport(entity, request.position.data(), request.angles.data(),
                             kWorldObjectStill.data(), error)) {
        return FailWorldObject(error, error);
    }
    // The fields were written straight into the entity's memory, so the change is announced
    // separately, once, after every step has succeeded.
    fields_.NotifyTextFieldsChanged(entity);
    ++stats_.entitiesCreated;
    ++stats_.textEntitiesCreated;
    // A success wipes the sentence of an earlier failure, so a last error that is not empty
    // belongs to something that failed after the latest label or panel was built.
    lastError_.clear();
    return pending.Commit();
}

// Writes the request into an entity that has not been spawned yet. It stops at the first field
// that fails and leaves the earlier ones written; that is harmless only because the caller then
// drops the pending entity.
bool NadesMarkerSet::WriteWorldTextLabelFields(void* entity,
                                               const NadesWorldTextLabelRequest& request,
                                               std::string& error) const noexcept {
    using Field = NadesTextMarkerField;
    // The cut falls before a character the limit would split, so the label never ends in a
    // broken glyph.
    const std::string_view shown =
        runtime::CutAtCharacterBoundary(request.text, kWorldLabelShownBytes);
    if (!fields_.WriteTextStringField(Field::kMessageText, entity, shown, error)) {
        return false;
    }
    // The material is written only when a background is wanted and a name is given; otherwise the
    // entity keeps the material it was created with. An empty name is therefore not an error, even
    // with drawBackground set.
    if (request.drawBackground && !request.backgroundMaterial.empty() &&
        !fields_.WriteTextStringField(Field::kBackgroundMaterialName, entity,
                                      request.backgroundMaterial, error)) {
        return false;
    }
    // The switches are passed as one-byte integers, not as bool, because WriteText takes its
    // value's type from the argument. Changing the type of one of these variables changes what is
    // written into the entity.
    const std::uint8_t on = 1;
    const auto drawBackground = static_cast<std::uint8_t>(request.drawBackground ? 1 : 0);
    return fields_.WriteText(Field::kEnabled, entity, on, error) &&
           fields_.WriteText(Field::kFullbright, entity, on, error) &&
           fields_.WriteText(Field::kDrawBackground, entity, drawBackground, error) &&
           fields_.WriteText(Field::kWorldUnitsPerPx, entity, request.worldUnitsPerPixel, error) &&
           fields_.WriteText(Field::kFontSize, entity, request.fontSize, error) &&
           fields_.WriteText(Field::kDepthOffset, entity, request.depthOffset, error) &&
           fields_.WriteText(Field::kBorderWidth, entity, request.borderWidth, error) &&
           fields_.WriteText(Field::kBorderHeight, entity, request.borderHeight, error) &&
           fields_.WriteText(Field::kWorldToUv, entity, request.worldToUv, error) &&
           fields_.WriteText(Field::kJustifyHorizontal, entity, request.justifyHorizontal, error) &&
           fields_.WriteText(Field::kJustifyVertical, entity, request.justifyVertical, error) &&
           fields_.WriteText(Field::kReorientMode, entity, request.reorientMode, error) &&
           fields_.WriteText(Field::kColor, entity, request.color, error);
}

// ---- World panels ----------------------------------------------------------------------------

std::optional<entities::EntityToken> NadesMarkerSet::CreateWorldPanel(
    std::string_view owner, const NadesWorldPanelRequest& request, std::string& error) noexcept {
    error.clear();
    if (!ClusterServicesReady()) {
        return FailWorldObject(kPanelNotReady, error);
    }
    if (!grenadeFieldsResolved_) {
        return FailWorldObject(kPanelFieldsUnavailable, error);
    }
    // A panel is nothing without the caller's model, so a missing SetModel binding is refused
    // here, before an entity is created.
    if (!lifecycle_->Binding().setModelBound) {
        return FailWorldObject(kPanelSetModelUnavailable, error);
    }
    // The scale must be finite and above zero: 0, -1, infinity and NaN are all refused, while 0.5
    // passes.
    if (!IsFiniteWorldPosition(request.position[0], request.position[1], request.position[2]) ||
        !std::isfinite(request.scale) || !(request.scale > 0.0F)) {
        return FailWorldObject(kPanelInvalidTransform, error);
    }
    // Nothing below is expected to throw; should it, the pending panel is removed on the way out.
    try {
        return BuildWorldPanel(owner, request, error);
    } catch (...) {
        return FailWorldObject(kPanelAllocationFailed, error);
    }
}

std::optional<entities::EntityToken> NadesMarkerSet::BuildWorldPanel(
    std::string_view owner, const NadesWorldPanelRequest& request, std::string& error) {
    std::optional<entities::EntityToken> created =
        lifecycle_->CreateOwned(owner, "prop_dynamic", error);
    if (!created) {
        return FailWorldObject(error, error);
    }
    // As with the label, the guard owns the entity until Commit, so a failure in any later step
    // removes it again.
    entities::PendingEntity pending(*lifecycle_, std::move(*created));
    void* entity = entities_->LookupHandle(pending.Handle());
    if (entity == nullptr) {
        return FailWorldObject(kPanelEntityUnavailable, error);
    }
    // The caller's model only: a panel with another model would show the wrong picture.
    if (!lifecycle_->DispatchSpawn(pending.Token(), error) ||
        !lifecycle_->SetModel(entity, request.model, error) ||
        !ConfigurePanelProp(entity, request, error) ||
        !teleport_->Teleport(entity, request.position.data(), request.angles.data(),
                             kWorldObjectStill.data(), error)) {
        return FailWorldObject(error, error);
    }
    // Announced only after the whole chain has passed; a panel that failed on the way is removed
    // without any of its fields being announced.
    NotifyPanelPropChanged(entity);
    ++stats_.entitiesCreated;
    lastError_.clear();
    return pending.Commit();
}

// Runs after the spawn and SetModel, unlike the label's fields, which are written before the
// spawn.
bool NadesMarkerSet::ConfigurePanelProp(void* entity, const NadesWorldPanelRequest& request,
                                        std::string& error) const noexcept {
    // Only the last of the four color values comes from the request; the first three stay 0
    // whatever the caller asks for.
    const PropLook look{
        .renderMode = 1, .renderFx = 0, .color = {0, 0, 0, request.alpha}, .fadeMinDist = 0.0F};
    // The shared floating-prop fields come first and the scale second; if the first write fails,
    // the scale is not attempted.
    return WriteFloatingPropFields(entity, look, error) &&
           fields_.WriteModelScale(entity, request.scale, error);
}

// Must cover what ConfigurePanelProp wrote: a field added to the writing side needs its
// announcement here as well.
void NadesMarkerSet::NotifyPanelPropChanged(void* entity) const noexcept {
    using Field = NadesGrenadeMarkerField;
    for (const Field field :
         {Field::kMoveType, Field::kGravityScale, Field::kCreateNonSolid,
          Field::kUseHitboxesForRenderBox, Field::kStartDisabled, Field::kRenderMode,
          Field::kRenderFx, Field::kRenderColor, Field::kFadeMinDist}) {
        fields_.NotifyGrenadeField(field, entity);
    }
    NotifyFloatingPropCollision(entity);
    // The scale is announced through its own call. The body component follows only when that call
    // returns true.
    if (fields_.NotifyModelScale(entity)) {
        fields_.NotifyGrenadeField(Field::kBodyComponent, entity);
    }
}

// ---- Debug marker --------------------------------------------------------------------------

std::optional<NadesDebugMarker> NadesMarkerSet::CreateDebugMarker(
    const std::array<double, 3>& position, std::string_view grenade_type,
    std::string& error) noexcept {
    error.clear();
    // ClusterServicesReady stands first on purpose: the && chain reads through `entities_` and
    // `lifecycle_` only once it has held. A grenade type made of blanks alone fails here too,
    // before it is normalized. All these causes share one sentence.
    const bool ready = ClusterServicesReady() && grenadeFieldsResolved_ && triggerFieldsResolved_ &&
                       entities_->IsReady() && lifecycle_->Binding().setModelBound &&
                       HasVisibleByte(grenade_type);
    if (!ready) {
        runtime::AssignErrorView(error, kDebugMarkerNotReady);
        return std::nullopt;
    }
    // The check below sees the narrowed floats the model will be placed at, not the caller's
    // doubles. The lift is added before narrowing: for a position with z = 100 the model stands at
    // 120, while the trigger further down gets the unlifted 100.
    const auto x = static_cast<float>(position[0]);
    const auto y = static_cast<float>(position[1]);
    const auto z = static_cast<float>(position[2] + kDebugModelLift);
    if (!IsFiniteWorldPosition(x, y, z)) {
        runtime::AssignErrorView(error, kDebugMarkerInvalidCoordinate);
        return std::nullopt;
    }
    std::string grenadeClass;
    try {
        // Normalizing builds a string and may throw; the function is noexcept, so the exception
        // has to be stopped here. No entity exists yet.
        grenadeClass = NormalizeMarkerGrenadeClass(grenade_type);
    } catch (...) {
        runtime::AssignErrorView(error, kDebugMarkerAllocationFailed);
        return std::nullopt;
    }
    const float scale =
        grenadeClass == "weapon_flashbang" ? kDebugFlashbangScale : kDebugGrenadeScale;
    std::optional<entities::EntityToken> model =
        CreateGrenadeModelMarker(kDebugModelOwner, grenadeClass, x, y, z, scale, error);
    if (!model) {
        return std::nullopt;
    }
    // The marker is a pair, a model to see and a trigger to touch, each created under its own
    // owner name. The trigger takes the original position in doubles.
    std::optional<entities::EntityToken> trigger =
        CreateTriggerMarker(kDebugTriggerOwner, position, error);
    if (!trigger) {
        // Half a marker is never returned: without the trigger, the model is taken away again.
        // RemoveMarkerToken clears the string it is given, so passing `error` here would wipe the
        // reason the trigger failed.
        std::string ignored;
        RemoveMarkerToken(*model, ignored);
        return std::nullopt;
    }
    ++stats_.entitiesCreated;
    ++stats_.triggersCreated;
    return NadesDebugMarker{std::move(*model), std::move(*trigger)};
}

// ---- Removal ---------------------------------------------------------------------------------

bool NadesMarkerSet::RemoveMarkerToken(entities::EntityToken& token, std::string& error) noexcept {
    error.clear();
    // The service is asked only for an active token and a ready lifecycle. In all other cases the
    // token is released and the call counts as a success with an empty `error`, so removing an
    // empty marker is not a failure.
    if (token.IsActive() && lifecycle_ != nullptr && lifecycle_->IsReady()) {
        const bool removed = lifecycle_->RemoveOwned(token, error);
        if (removed) {
            ++stats_.entitiesRemoved;
        } else if (!error.empty()) {
            // A refusal without a sentence leaves the last error as it was rather than blanking
            // it.
            SetLastError(error);
        }
        return removed;
    }
    // Empty, already given up, or no service to remove it now: the release drain takes it.
    token.Release();
    return true;
}

// Takes the trigger away first and tries the model even when that fails, so one stuck entity does
// not keep the other in the world. The result is true only if both removals succeed.
bool NadesMarkerSet::RemoveEntity(NadesDebugMarker& marker, std::string& error) noexcept {
    if (!RemoveMarkerToken(marker.trigger, error)) {
        // The trigger's sentence is the one kept.
        std::string modelError;
        RemoveMarkerToken(marker.model, modelError);
        return false;
    }
    return RemoveMarkerToken(marker.model, error);
}

// Decides whether a touch reported for `handle` belongs to this marker. Both halves must be
// active, from the current map and still live, and the handle must be the trigger's own, not the
// model's.
bool IsTriggerTouchable(const NadesMarkerSet& set, const NadesDebugMarker& debug_marker,
                        entities::EntityHandle handle) noexcept {
    const entities::EntitySystem* entitySystem = set.entities_;
    if (entitySystem == nullptr || !entitySystem->IsReady()) {
        return false;
    }
    const entities::EntityToken& model = debug_marker.model;
    const entities::EntityToken& trigger = debug_marker.trigger;
    // Tokens remember the map generation they were made in. A marker from generation 7 is refused
    // once the system is at 8, even if its handle value happens to match an entity of the new map.
    const std::uint64_t generation = entitySystem->MapGeneration();
    return model.IsActive() && trigger.IsActive() && model.Generation() == generation &&
           trigger.Generation() == generation && trigger.Handle() == handle &&
           entitySystem->IsLive(model.Handle()) && entitySystem->IsLive(trigger.Handle());
}

}  // namespace vorelix::nades
