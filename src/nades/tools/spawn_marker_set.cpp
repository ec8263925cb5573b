/*
 * Marks spawn points in the world with game entities: four beams forming a square, a text label
 * and, where its schema resolved, a trigger box. ResolveSchema has to run first, as it stores the
 * services and resolves the field tables; CreateMarkers then replaces the current batch, and
 * UpdateActiveColors highlights the marker with a given id. Entities are built by one shared
 * sequence, which takes a configure step and an announce step. The markers hold the entity tokens,
 * so dropping a marker gives up its entities. Beams and label are required, while a missing
 * trigger is counted and the marker kept.
 */
#include "nades/tools/spawn_marker_set.h"

#include <cmath>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/entities/entity_system.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/pending_entity.h"
#include "nades/tools/nades_marker_set.h"
#include "runtime/assign_error.h"
#include "runtime/character_boundary.h"

namespace vorelix::nades {

namespace {

using Vector3 = std::array<float, 3>;

// In beam row order (kSpawnBeamFieldCount).
constexpr std::array<NadesMarkerFieldRow, kSpawnBeamFieldCount> kSpawnBeamRows = {{
    {"CBeam", "m_flFrameRate", 4, 0},
    {"CBeam", "m_flHDRColorScale", 4, 0},
    {"CBeam", "m_nNumBeamEnts", 1, 0},
    {"CBeam", "m_nBeamType", 4, 0},
    {"CBeam", "m_fWidth", 4, 0},
    {"CBeam", "m_fEndWidth", 4, 0},
    {"CBeam", "m_fFadeLength", 4, 0},
    {"CBeam", "m_fAmplitude", 4, 0},
    {"CBeam", "m_fStartFrame", 4, 0},
    {"CBeam", "m_fSpeed", 4, 0},
    {"CBeam", "m_bTurnedOff", 1, 0},
    {"CBeam", "m_vecEndPos", 12, 0},
    {"CBaseModelEntity", "m_clrRender", 4, 0},
    {"CBaseModelEntity", "m_nRenderMode", 1, 0},
}};

// In label row order (kSpawnLabelFieldCount).
constexpr std::array<NadesMarkerFieldRow, kSpawnLabelFieldCount> kSpawnLabelRows = {{
    {"CPointWorldText", "m_messageText", 0, 512},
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

// In trigger row order (kSpawnTriggerFieldCount): the entity's, its collision property's
// (through row 2) and that property's collision attribute's (through row 13).
constexpr std::array<NadesMarkerFieldRow, kSpawnTriggerFieldCount> kSpawnTriggerRows = {{
    {"CBaseEntity", "m_spawnflags", 4, 0},
    {"CBaseTrigger", "m_bDisabled", 1, 0},
    {"CBaseModelEntity", "m_Collision", 184, 0},
    {"CCollisionProperty", "m_nSolidType", 1, 0},
    {"CCollisionProperty", "m_usSolidFlags", 1, 0},
    {"CCollisionProperty", "m_CollisionGroup", 1, 0},
    {"CCollisionProperty", "m_nEnablePhysics", 1, 0},
    {"CCollisionProperty", "m_triggerBloat", 1, 0},
    {"CCollisionProperty", "m_nSurroundType", 1, 0},
    {"CCollisionProperty", "m_vecMins", 12, 0},
    {"CCollisionProperty", "m_vecMaxs", 12, 0},
    {"CCollisionProperty", "m_vecSpecifiedSurroundingMins", 12, 0},
    {"CCollisionProperty", "m_vecSpecifiedSurroundingMaxs", 12, 0},
    {"CCollisionProperty", "m_collisionAttribute", 48, 0},
    {"VPhysicsCollisionAttribute_t", "m_nCollisionGroup", 1, 0},
    {"VPhysicsCollisionAttribute_t", "m_nCollisionFunctionMask", 1, 0},
}};

// Shared by the beam and label tables. The trigger table has sentences of its own, so the last
// error tells a failure that stops markers from one that merely leaves them without triggers.
constexpr NadesMarkerResolveTexts kSpawnMarkerResolveTexts{
    "Nades spawn marker SchemaSystem has no Server type scope.",
    "Nades spawn marker Schema class is missing: ",
    "Nades spawn marker Schema field is missing: ",
    "Nades spawn marker Schema field layout changed: ",
    "Nades spawn marker Schema resolution failed.",
};
constexpr NadesMarkerResolveTexts kSpawnTriggerResolveTexts{
    "Nades spawn trigger SchemaSystem has no Server type scope.",
    "Nades spawn trigger Schema class is missing: ",
    "Nades spawn trigger Schema field is missing: ",
    "Nades spawn trigger Schema field layout changed: ",
    "Nades spawn trigger Schema resolution failed.",
};

constexpr std::string_view kSchemaSystemUnavailable =
    "Nades spawn marker SchemaSystem is unavailable.";
constexpr std::string_view kServicesNotReady =
    "Nades spawn markers require ready Schema and entity services.";
constexpr std::string_view kMarkerCreationFailed = "Nades spawn marker creation failed.";
constexpr std::string_view kAllocationFailed = "Nades spawn marker allocation failed.";
constexpr std::string_view kColorUpdateFailed = "Nades spawn marker active color update failed.";
constexpr std::string_view kBeamUnavailable = "Nades spawn marker beam entity is unavailable.";
constexpr std::string_view kLabelUnavailable = "Nades spawn marker label entity is unavailable.";
constexpr std::string_view kTriggerUnavailable =
    "Nades spawn marker trigger entity is unavailable.";

// Geometry, in single precision: the beam square's half side is three quarters of the
// trigger's half width (32.4).
constexpr float kBeamHalfSide = 24.300001F;
// Added to the height of beams and label; the trigger box starts at the spawn's own height.
constexpr float kSpawnMarkerLift = 6.0F;
// Pi / 180.
constexpr float kDegreesToRadians = 0.017453292F;
constexpr float kTriggerHalfWidth = 32.4F;
constexpr float kTriggerHeight = 64.0F;
// Relative to the entity's origin: the box reaches 32.4 to each side, 64.8 across, and from the
// origin up to 64.
constexpr Vector3 kTriggerMins = {-kTriggerHalfWidth, -kTriggerHalfWidth, 0.0F};
constexpr Vector3 kTriggerMaxs = {kTriggerHalfWidth, kTriggerHalfWidth, kTriggerHeight};
constexpr Vector3 kSpawnZero = {0.0F, 0.0F, 0.0F};
// The label's offset across the square: one and two digits sit 0.472 to the right.
constexpr float kDigitsAcross = -0.4720006F;
// For labels other than the numbers 1 to 20.
constexpr float kTextAcross = 6.5279994F;

// Values the game's enumerations take.
constexpr std::int32_t kBeamTypeEntityPoint = 1;
constexpr std::uint8_t kRenderTransColor = 1;
constexpr std::uint8_t kSolidBox = 2;
constexpr std::uint8_t kCollisionGroupDebris = 2;
constexpr std::uint8_t kSurroundUseSpecifiedBounds = 3;
constexpr std::uint8_t kTriggerFunctionMask = 39;
constexpr std::int32_t kJustifyCentre = 1;

// A view of the value's own bytes, not a copy, so the value has to outlive the write. The length
// is that of the C++ type, which is why callers spell out std::uint8_t{0} for a one-byte row and
// 0.0F for a four-byte one.
template <typename Value>
std::span<const std::uint8_t> SpawnFieldBytes(const Value& value) noexcept {
    static_assert(std::is_trivially_copyable_v<Value>);
    return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(Value)};
}

// A fixed-size write into `table`'s row `id` with `texts`.
template <typename Value>
bool WriteSpawnField(std::span<const SpawnMarkerField> table, std::uint8_t id, void* base,
                     const Value& value, const NadesMarkerAccessTexts& texts,
                     std::string& error) noexcept {
    return WriteMarkerField(table, id, base, SpawnFieldBytes(value), texts, error);
}

// The steps every marker entity goes through: made under the set's owner, looked up,
// configured, spawned, moved into place and announced; a failed step removes it at once
// (PendingEntity) and leaves its sentence in `error`.
template <typename Configure, typename Announce>
std::optional<entities::EntityToken> BuildSpawnMarkerEntity(
    entities::EntityLifecycleService& lifecycle, entities::EntitySystem& entity_system,
    entities::EntityTeleportService& teleport, std::string_view designer,
    std::string_view unavailable, const Configure& configure, const Vector3& position,
    const Vector3& angles, const Announce& announce, std::string& error) noexcept {
    std::optional<entities::EntityToken> created =
        lifecycle.CreateOwned(SpawnMarkerSet::kOwner, designer, error);
    if (!created.has_value()) {
        return std::nullopt;
    }
    // Takes the token over before the first check that can fail, so the early returns below need
    // no cleanup of their own.
    entities::PendingEntity pending(lifecycle, std::move(*created));
    // The steps below need the entity's address, while the token carries a handle.
    void* entity = entity_system.LookupHandle(pending.Handle());
    if (entity == nullptr) {
        runtime::AssignErrorView(error, unavailable);
        return std::nullopt;
    }
    // The order matters: the fields are written before the spawn, so the entity spawns with its
    // settings, and it is moved once spawned. The chain stops at the first failure, whose sentence
    // stays in `error`.
    if (!configure(entity, error) || !lifecycle.DispatchSpawn(pending.Token(), error) ||
        !teleport.Teleport(entity, position.data(), angles.data(), kSpawnZero.data(), error)) {
        return std::nullopt;
    }
    // Announced last, when the fields hold their values and the entity is in place.
    announce(entity);
    // Ends the removal on failure and passes the token on to the caller, who owns the entity from
    // here.
    return pending.Commit();
}

}  // namespace

// Turns an offset in the spawn's own directions into a world position; the height is added
// unrotated. At yaw 90 the cosine is 0 and the sine 1, so 10 forward adds 10 to y and 10 left
// takes 10 from x.
Vector3 RotateSpawnOffset(const NadesSpawnPoint& point, float forward, float left,
                          float height) noexcept {
    const float yaw = point.visualYaw * kDegreesToRadians;
    const float cosine = std::cos(yaw);
    const float sine = std::sin(yaw);
    return {point.visualOrigin[0] + forward * cosine - left * sine,
            point.visualOrigin[1] + forward * sine + left * cosine, point.visualOrigin[2] + height};
}

// Gives the forward and left offsets that CreateLabel passes to RotateSpawnOffset. The blanks are
// trimmed for this choice alone; ConfigureLabel writes the label as it came.
std::array<float, 2> SpawnLabelOffset(std::string_view label) noexcept {
    // Compared as unsigned, since a UTF-8 byte above 127 could be negative as a plain char and
    // would be cut off as a blank.
    while (!label.empty() && static_cast<unsigned char>(label.front()) <= 32) {
        label.remove_prefix(1);
    }
    while (!label.empty() && static_cast<unsigned char>(label.back()) <= 32) {
        label.remove_suffix(1);
    }
    // Tested first, because "11" would also match the teens below.
    if (label == "1" || label == "11") {
        return {7.0F, kDigitsAcross};
    }
    const bool digit = label.size() == 1 && label[0] >= '2' && label[0] <= '9';
    // Covers "10" to "19". "0", "05" and "21" match none of these tests and get the offset for
    // other texts.
    const bool teen = label.size() == 2 && label[0] == '1' && label[1] >= '0' && label[1] <= '9';
    if (digit || teen || label == "20") {
        return {1.0F, kDigitsAcross};
    }
    return {0.0F, kTextAcross};
}

// The rows are filled once. Reset undoes just their resolution, so the same tables serve a later
// ResolveSchema.
SpawnMarkerSet::SpawnMarkerSet() noexcept {
    FillMarkerTable(beamFields_, kSpawnBeamRows);
    FillMarkerTable(labelFields_, kSpawnLabelRows);
    FillMarkerTable(triggerFields_, kSpawnTriggerRows);
}

// Can be called again: the earlier entities and state go first. The service pointers are kept
// without being owned or checked, so they must stay valid until Reset or the next call;
// ServicesReady tests them for null before use.
void SpawnMarkerSet::ResolveSchema(void* schema_system, entities::EntityLifecycleService* lifecycle,
                                   entities::EntitySystem* entities,
                                   entities::EntityTeleportService* teleport) noexcept {
    Reset();
    lifecycle_ = lifecycle;
    entities_ = entities;
    teleport_ = teleport;
    // Set even when the resolution below fails, so it alone does not mean that markers can be
    // made; ServicesReady asks for markerSchemaReady_ too.
    prepared_ = true;
    if (schema_system == nullptr) {
        SetLastError(kSchemaSystemUnavailable);
        return;
    }
    std::string error;
    // Beams and labels are both needed for a marker, so one failed table ends the resolution and
    // the trigger table is not tried.
    if (!ResolveMarkerTable(schema_system, beamFields_, kSpawnMarkerResolveTexts, error) ||
        !ResolveMarkerTable(schema_system, labelFields_, kSpawnMarkerResolveTexts, error)) {
        // Falls back to a fixed sentence, so a failure does not leave the last error empty.
        SetLastError(error.empty() ? kSchemaSystemUnavailable : std::string_view(error));
        return;
    }
    markerSchemaReady_ = true;
    // Kept apart from markerSchemaReady_: when this fails, markers are still made, without
    // triggers, and the reason stands in the last error.
    triggerSchemaReady_ =
        ResolveMarkerTable(schema_system, triggerFields_, kSpawnTriggerResolveTexts, error);
    SetLastError(triggerSchemaReady_ ? std::string_view() : std::string_view(error));
}

void SpawnMarkerSet::Reset() noexcept {
    // Has to come before the pointers are cleared, because the removal goes through lifecycle_. It
    // also raises markersDestroyed_, which is set back to 0 further down.
    DestroyEntities();
    lifecycle_ = nullptr;
    entities_ = nullptr;
    teleport_ = nullptr;
    UnresolveMarkerTable(beamFields_);
    UnresolveMarkerTable(labelFields_);
    UnresolveMarkerTable(triggerFields_);
    prepared_ = false;
    markerSchemaReady_ = false;
    triggerSchemaReady_ = false;
    markerCount_ = 0;
    beamCount_ = 0;
    liveLabelCount_ = 0;
    liveTriggerCount_ = 0;
    batchCount_ = 0;
    markersCreated_ = 0;
    triggersCreated_ = 0;
    failureCount_ = 0;
    triggerFailures_ = 0;
    markersDestroyed_ = 0;
    activeKey_.clear();
    lastError_.clear();
}

// The null tests stand before the IsReady calls that rely on them. The trigger schema is left out,
// since markers work without it.
bool SpawnMarkerSet::ServicesReady() const noexcept {
    return prepared_ && markerSchemaReady_ && lifecycle_ != nullptr && entities_ != nullptr &&
           teleport_ != nullptr && lifecycle_->IsReady() && entities_->IsReady() &&
           teleport_->IsReady();
}

// Replaces the current markers with one for each point that can be built. A partial result counts
// as success: with 10 points of which 2 fail it returns true, keeps 8 markers and leaves the first
// failure's sentence in `error`. It returns false when the services are not ready, memory runs out
// or no marker could be made.
bool SpawnMarkerSet::CreateMarkers(std::span<const NadesSpawnPoint> points,
                                   std::string_view map_name, std::uint64_t session_id,
                                   std::string& error) noexcept {
    error.clear();
    // Runs before the checks, so the old batch is gone even when this call fails; an empty
    // `points` is thus a way to clear the markers.
    DestroyEntities();
    if (points.empty()) {
        return true;
    }
    if (!ServicesReady()) {
        ++failureCount_;
        runtime::AssignErrorView(error, kServicesNotReady);
        SetLastError(kServicesNotReady);
        return false;
    }
    std::size_t failed = 0;
    try {
        // Reserved up front, so running out of memory here happens before an entity of this batch
        // exists, and the push_back below does not have to grow the vector.
        markers_.reserve(points.size());
        std::string marker_error;
        for (const NadesSpawnPoint& point : points) {
            SpawnMarker marker;
            // Emptied for each point, so a failure without a sentence does not inherit the one
            // before it.
            marker_error.clear();
            if (CreateMarker(point, marker, marker_error)) {
                markers_.push_back(std::move(marker));
                ++markersCreated_;
                continue;
            }
            // The failed marker goes here, and its tokens queue what it still held.
            ++failureCount_;
            ++failed;
            // The first failure's sentence is kept; later ones add to the counts.
            if (error.empty()) {
                error.assign(marker_error.empty() ? kMarkerCreationFailed
                                                  : std::string_view(marker_error));
            }
            SetLastError(error);
        }
    } catch (const std::bad_alloc&) {
        // Gives up the markers already finished, so the caller gets a whole pass over the points
        // or nothing.
        DestroyEntities();
        ++failureCount_;
        runtime::AssignErrorView(error, kAllocationFailed);
        SetLastError(kAllocationFailed);
        return false;
    }
    // Trigger and label counts come from the tokens, so they are taken once the batch is complete.
    Recount();
    ++batchCount_;
    if (failed > 0) {
        LogNadesMarkerBatchWarning("spawn marker", map_name, session_id, points.size(),
                                   markers_.size(), failed, lastError_);
    }
    // `points` is not empty here, so no markers means that each point failed.
    if (markers_.empty()) {
        SetLastError(error);
        return false;
    }
    // Cleared after a batch with nothing to report. triggerFailures_ runs on since the last Reset,
    // so a trigger that failed in an earlier batch also keeps the text.
    if (failed == 0 && triggerSchemaReady_ && triggerFailures_ == 0) {
        lastError_.clear();
    }
    return true;
}

// On false, `marker` may already hold some beams. The caller must drop it, which gives those
// entities up through their tokens.
bool SpawnMarkerSet::CreateMarker(const NadesSpawnPoint& point, SpawnMarker& marker,
                                  std::string& error) {
    // A copy, so the id and label stay available after the caller's points are gone.
    marker.point = point;
    marker.beams.reserve(4);
    // The corners go round the square, starting behind and to the right of the spawn, then front
    // right, front left and back left. Neighbours in this order share an edge, which the loop
    // below needs.
    const std::array<Vector3, 4> corners = {
        RotateSpawnOffset(point, -kBeamHalfSide, -kBeamHalfSide, kSpawnMarkerLift),
        RotateSpawnOffset(point, kBeamHalfSide, -kBeamHalfSide, kSpawnMarkerLift),
        RotateSpawnOffset(point, kBeamHalfSide, kBeamHalfSide, kSpawnMarkerLift),
        RotateSpawnOffset(point, -kBeamHalfSide, kBeamHalfSide, kSpawnMarkerLift),
    };
    // Beam i runs from corner i to the next one. For i = 3 the remainder gives corner 0, which
    // closes the square; each side is about 48.6 long.
    for (std::size_t i = 0; i < corners.size(); ++i) {
        std::optional<entities::EntityToken> beam =
            CreateBeam(corners[i], corners[(i + 1) % corners.size()], error);
        if (!beam.has_value()) {
            return false;
        }
        marker.beams.push_back(std::move(*beam));
    }
    std::optional<entities::EntityToken> label = CreateLabel(point, error);
    if (!label.has_value()) {
        return false;
    }
    marker.label = std::move(*label);
    if (triggerSchemaReady_) {
        // A separate text, so a failed trigger does not put a sentence into the `error` of a
        // marker that succeeds.
        std::string trigger_error;
        std::optional<entities::EntityToken> trigger = CreateTrigger(point, trigger_error);
        if (trigger.has_value()) {
            marker.trigger = std::move(*trigger);
            ++triggersCreated_;
        } else {
            // The marker stays, with an inactive trigger token.
            ++triggerFailures_;
            if (!trigger_error.empty()) {
                SetLastError(trigger_error);
            }
        }
    }
    return true;
}

// The beam's start is the position the entity is moved to, and its end is written as a field in
// world coordinates. Both come from the rotated corners, so the entity itself needs no angles.
std::optional<entities::EntityToken> SpawnMarkerSet::CreateBeam(const Vector3& start,
                                                                const Vector3& end,
                                                                std::string& error) noexcept {
    return BuildSpawnMarkerEntity(
        *lifecycle_, *entities_, *teleport_, "beam", kBeamUnavailable,
        [this, &end](void* entity, std::string& e) { return ConfigureBeam(entity, end, e); }, start,
        kSpawnZero, [this](void* entity) { NotifyFieldsChanged(beamFields_, entity); }, error);
}

// The offset depends on the text and is applied in the spawn's own directions, so the label stays
// in the same spot of the square at any yaw. The entity gets the same yaw, so the text turns with
// the square.
std::optional<entities::EntityToken> SpawnMarkerSet::CreateLabel(const NadesSpawnPoint& point,
                                                                 std::string& error) noexcept {
    const std::array<float, 2> offset = SpawnLabelOffset(point.label);
    return BuildSpawnMarkerEntity(
        *lifecycle_, *entities_, *teleport_, "point_worldtext", kLabelUnavailable,
        [this, &point](void* entity, std::string& e) { return ConfigureLabel(entity, point, e); },
        RotateSpawnOffset(point, offset[0], offset[1], kSpawnMarkerLift),
        Vector3{0.0F, point.visualYaw, 0.0F},
        [this](void* entity) { NotifyFieldsChanged(labelFields_, entity); }, error);
}

// Placed with zero angles, so the box stays aligned to the world's axes while the beam square
// turns with the yaw. A notification that fails is dropped and does not cost the trigger.
std::optional<entities::EntityToken> SpawnMarkerSet::CreateTrigger(const NadesSpawnPoint& point,
                                                                   std::string& error) noexcept {
    return BuildSpawnMarkerEntity(
        *lifecycle_, *entities_, *teleport_, "trigger_multiple", kTriggerUnavailable,
        [this](void* entity, std::string& e) { return ConfigureTrigger(entity, e); },
        point.visualOrigin, kSpawnZero,
        [this](void* entity) { static_cast<void>(NotifyTriggerFieldsChanged(entity)); }, error);
}

// The ids are positions in kSpawnBeamRows, so reordering that table means changing them here. Each
// value's type has to match its row's size: row 2 has one byte and takes std::uint8_t{2}, row 11
// has 12 and takes the three floats of `end`.
bool SpawnMarkerSet::ConfigureBeam(void* entity, const Vector3& end,
                                   std::string& error) const noexcept {
    const auto write = [&](std::uint8_t id, const auto& value) {
        return WriteSpawnField(beamFields_, id, entity, value, kBeamWriteTexts, error);
    };
    return write(0, 0.0F) && write(1, 2.2F) && write(2, std::uint8_t{2}) &&
           write(3, kBeamTypeEntityPoint) && write(4, 1.25F) && write(5, 1.25F) && write(6, 0.0F) &&
           write(7, 0.0F) && write(8, 0.0F) && write(9, 0.0F) && write(10, std::uint8_t{0}) &&
           write(11, end) && write(kSpawnBeamRenderColor, kIdleColor) &&
           write(13, kRenderTransColor);
}

bool SpawnMarkerSet::ConfigureLabel(void* entity, const NadesSpawnPoint& point,
                                    std::string& error) const noexcept {
    const auto write = [&](std::uint8_t id, const auto& value) {
        return WriteSpawnField(labelFields_, id, entity, value, kLabelWriteTexts, error);
    };
    // The text is cut where a character ends, so a long label never shows a broken glyph.
    const std::uint64_t capacity = labelFields_[kSpawnLabelMessageText].capacity;
    // One byte is left for the terminator: a capacity of 512 allows 511 bytes of text. Capacity 0
    // is handled apart, because 0 - 1 would wrap to a huge limit.
    const std::string_view text =
        capacity > 0
            ? runtime::CutAtCharacterBoundary(point.label, static_cast<std::size_t>(capacity - 1))
            : std::string_view(point.label);
    // The ids are positions in kSpawnLabelRows, written out of order here. The chain stops at the
    // first write that fails.
    return WriteMarkerString(labelFields_, kSpawnLabelMessageText, entity, text, kLabelStringTexts,
                             error) &&
           write(1, std::uint8_t{1}) && write(2, std::uint8_t{1}) && write(6, std::uint8_t{0}) &&
           write(3, 0.32F) && write(4, 170.0F) && write(5, 0.0F) && write(7, 0.0F) &&
           write(8, 0.0F) && write(9, 0.0F) && write(11, kJustifyCentre) &&
           write(12, kJustifyCentre) && write(13, std::int32_t{0}) &&
           write(kSpawnLabelColor, kIdleColor);
}

// Writes to three nested objects: the entity, the collision property inside it and the attribute
// inside that. Rows 2 and 13 are not written but give the address of the next object, so each
// lookup has to stand before the writes that use its result; the && chain makes sure of that.
bool SpawnMarkerSet::ConfigureTrigger(void* entity, std::string& error) const noexcept {
    const auto write = [&](std::uint8_t id, void* base, const auto& value) {
        return WriteSpawnField(triggerFields_, id, base, value, kTriggerWriteTexts, error);
    };
    void* collision = nullptr;
    void* attribute = nullptr;
    return write(0, entity, std::uint32_t{1}) && write(1, entity, std::uint8_t{0}) &&
           MarkerInlineFieldAddress(triggerFields_, kSpawnTriggerCollision, entity, collision,
                                    kTriggerObjectTexts, error) &&
           write(3, collision, kSolidBox) && write(4, collision, std::uint8_t{0}) &&
           write(5, collision, kCollisionGroupDebris) && write(6, collision, std::uint8_t{1}) &&
           write(7, collision, std::uint8_t{0}) &&
           write(8, collision, kSurroundUseSpecifiedBounds) && write(9, collision, kTriggerMins) &&
           write(10, collision, kTriggerMaxs) && write(11, collision, kTriggerMins) &&
           write(12, collision, kTriggerMaxs) &&
           MarkerInlineFieldAddress(triggerFields_, kSpawnTriggerAttribute, collision, attribute,
                                    kTriggerObjectTexts, error) &&
           write(14, attribute, kCollisionGroupDebris) &&
           write(15, attribute, kTriggerFunctionMask);
}

// Best effort: rows that are not usable are skipped and failed notifications ignored. The index
// fits std::uint8_t, as the beam and label tables passed here have 14 rows each.
void SpawnMarkerSet::NotifyFieldsChanged(std::span<const SpawnMarkerField> table,
                                         void* entity) noexcept {
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (const SpawnMarkerField* row = UsableMarkerRow(table, static_cast<std::uint8_t>(i))) {
            static_cast<void>(row->binding.NotifyChanged(entity));
        }
    }
}

// The notification goes to the object that holds the field, so rows 0 and 1 name the entity and
// rows 3 to 12 its collision property. The result is true when each of them succeeded.
bool SpawnMarkerSet::NotifyTriggerFieldsChanged(void* entity) const noexcept {
    const auto notify = [this](std::uint8_t id, void* object) {
        const SpawnMarkerField* row = UsableMarkerRow(triggerFields_, id);
        return row != nullptr && row->binding.NotifyChanged(object);
    };
    bool all = notify(0, entity);
    // The call stands left of &&, so an earlier failure does not skip this notification.
    all = notify(1, entity) && all;
    std::string ignored;
    void* collision = nullptr;
    if (!MarkerInlineFieldAddress(triggerFields_, kSpawnTriggerCollision, entity, collision,
                                  kTriggerObjectTexts, ignored)) {
        return false;
    }
    // The attribute's fields (14, 15) are not networked on their own.
    for (std::uint8_t id = 3; id <= 12; ++id) {
        all = notify(id, collision) && all;
    }
    return all;
}

void SpawnMarkerSet::DestroyEntities() noexcept {
    // Read before the list is cleared, for the counter at the end.
    const std::uint64_t existed = markers_.size();
    // Without a ready lifecycle service the explicit removal is skipped and left to the tokens.
    if (lifecycle_ != nullptr && lifecycle_->IsReady()) {
        std::string ignored;
        for (SpawnMarker& marker : markers_) {
            for (entities::EntityToken& beam : marker.beams) {
                lifecycle_->RemoveOwned(beam, ignored);
            }
            for (entities::EntityToken* token : {&marker.label, &marker.trigger}) {
                // The trigger token is inactive when the marker was built without one.
                if (token->IsActive()) {
                    lifecycle_->RemoveOwned(*token, ignored);
                }
            }
        }
    }
    // A token still holding its entity asks for its removal as it goes.
    markers_.clear();
    // The key named a marker of this batch, and FindActiveMarker must not match it against the
    // next one.
    activeKey_.clear();
    Recount();
    markersDestroyed_ += existed;
}

// Colours the four beams and the label and returns true when all of them took the colour.
// Repeating it after a partial failure is cheap: parts that already have the colour are neither
// rewritten nor announced.
bool SpawnMarkerSet::Recolor(const SpawnMarker& marker,
                             const std::array<std::uint8_t, 4>& color) noexcept {
    std::string ignored;
    const auto draw = [&](std::span<const SpawnMarkerField> table, std::uint8_t id,
                          const NadesMarkerAccessTexts& texts, const entities::EntityToken& token) {
        // Looked up by handle at each use instead of keeping a pointer, so an entity the game has
        // removed gives null and counts as a failure.
        void* entity = entities_->LookupHandle(token.Handle());
        bool changed = false;
        if (entity == nullptr ||
            !WriteMarkerFieldIfDifferent(table, id, entity, SpawnFieldBytes(color), texts, changed,
                                         ignored)) {
            return false;
        }
        // Announced when the bytes really changed, which spares needless network updates.
        if (changed) {
            static_cast<void>(table[id].binding.NotifyChanged(entity));
        }
        return true;
    };
    bool beams = true;
    for (const entities::EntityToken& beam : marker.beams) {
        // draw stands left of &&, so the remaining beams are coloured even after one has failed.
        beams = draw(beamFields_, kSpawnBeamRenderColor, kBeamWriteTexts, beam) && beams;
    }
    const bool label = draw(labelFields_, kSpawnLabelColor, kLabelWriteTexts, marker.label);
    return beams && label;
}

// Touches just the markers whose highlight has to change: going from "a" to "b" redraws those two
// and skips the rest. Returns false when a redraw failed; that marker keeps its old `highlighted`
// value, so the next call with the same key tries it again.
bool SpawnMarkerSet::UpdateActiveColors(std::string_view key) noexcept {
    // An empty key clears the active spawn whatever the redraw does: a marker that kept its
    // highlight must not stay the teleport's target once the player has left it.
    if (key.empty()) {
        activeKey_.clear();
    }
    if (markers_.empty()) {
        return true;
    }
    bool changed = false;
    bool failed = false;
    for (SpawnMarker& marker : markers_) {
        // The test for an empty key keeps a marker whose id is empty from matching it.
        const bool wanted = !key.empty() && key == marker.point.id;
        if (wanted == marker.highlighted) {
            continue;
        }
        changed = true;
        if (entities_ != nullptr && Recolor(marker, wanted ? kHighlightColor : kIdleColor)) {
            marker.highlighted = wanted;
        } else {
            failed = true;
        }
    }
    if (!changed) {
        return true;
    }
    try {
        // Stored even if a redraw failed, so FindActiveMarker follows the key and not the colour
        // on screen.
        activeKey_.assign(key);
    } catch (const std::bad_alloc&) {
        // Out of memory leaves no active spawn rather than the previous one, which would be the
        // wrong target.
        activeKey_.clear();
    }
    if (failed) {
        ++failureCount_;
        SetLastError(kColorUpdateFailed);
        return false;
    }
    return true;
}

// The index counts the markers that were made, so after a failed point it no longer equals the
// index in `points`. The pointer holds until the markers are next created, reset or resolved.
const SpawnMarker* SpawnMarkerSet::MarkerAt(std::size_t index) const noexcept {
    return index < markers_.size() ? &markers_[index] : nullptr;
}

// Finds the marker by the stored key at each call, so no pointer into markers_ has to be kept up
// to date. If two markers share an id, the first one is returned.
const SpawnMarker* SpawnMarkerSet::FindActiveMarker() const noexcept {
    if (activeKey_.empty()) {
        return nullptr;
    }
    for (const SpawnMarker& marker : markers_) {
        if (marker.point.id == activeKey_) {
            return &marker;
        }
    }
    return nullptr;
}

// Counts afresh from the markers instead of adjusting the totals step by step. The numbers are
// those of the last create or destroy; an entity lost in between does not change them.
void SpawnMarkerSet::Recount() noexcept {
    markerCount_ = markers_.size();
    beamCount_ = 0;
    liveLabelCount_ = 0;
    liveTriggerCount_ = 0;
    for (const SpawnMarker& marker : markers_) {
        beamCount_ += marker.beams.size();
        liveLabelCount_ += marker.label.IsActive() ? 1U : 0U;
        liveTriggerCount_ += marker.trigger.IsActive() ? 1U : 0U;
    }
}

// Callers are noexcept, so running out of memory is caught here. The text is then emptied, so that
// an older error is not taken for the current one.
void SpawnMarkerSet::SetLastError(std::string_view text) noexcept {
    try {
        lastError_.assign(text);
    } catch (const std::bad_alloc&) {
        lastError_.clear();
    }
}

}  // namespace vorelix::nades
