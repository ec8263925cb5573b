// The entities that draw and wall a training boundary: beams along its outline and, for a box,
// four invisible blocker walls, each built, placed and notified completely before its token
// joins the entry, and removed at once when a step fails.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/entities/entity_system.h"
#include "entities/collision_rules_service.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "entities/pending_entity.h"
#include "runtime/assign_error.h"
#include "training/services/training_boundary_service.h"
#include "training/services/training_stage_timer.h"

namespace vorelix::training {
namespace {

// The rows of the beam table by their index.
namespace beam {
// ConfigureBeam hands these numbers to the field writer together with beamFields_, so each one
// must equal the position of its field in that table; a shifted number would put a value into
// another field.
inline constexpr std::size_t kFrameRate = 0;
inline constexpr std::size_t kHdrColorScale = 1;
inline constexpr std::size_t kNumBeamEnts = 2;
inline constexpr std::size_t kBeamType = 3;
inline constexpr std::size_t kWidth = 4;
inline constexpr std::size_t kEndWidth = 5;
inline constexpr std::size_t kFadeLength = 6;
inline constexpr std::size_t kAmplitude = 7;
inline constexpr std::size_t kStartFrame = 8;
inline constexpr std::size_t kSpeed = 9;
inline constexpr std::size_t kTurnedOff = 10;
inline constexpr std::size_t kEndPos = 11;
inline constexpr std::size_t kRenderColor = 12;
inline constexpr std::size_t kRenderMode = 13;
}  // namespace beam

// The rows of the blocker table by their index.
namespace blocker {
// The order groups the rows by the object that holds them: rows 0 to 2 belong to the entity, 3 to
// 13 to the collision object and 14 to 18 to the attribute object. NotifyBlocker walks two of
// these groups as index ranges, so a new row has to go inside the group of its object.
inline constexpr std::size_t kMoveType = 0;
inline constexpr std::size_t kActualMoveType = 1;
inline constexpr std::size_t kCollision = 2;
inline constexpr std::size_t kSolidType = 3;
inline constexpr std::size_t kSolidFlags = 4;
inline constexpr std::size_t kCollisionGroup = 5;
inline constexpr std::size_t kEnablePhysics = 6;
inline constexpr std::size_t kTriggerBloat = 7;
inline constexpr std::size_t kSurroundType = 8;
inline constexpr std::size_t kMins = 9;
inline constexpr std::size_t kMaxs = 10;
inline constexpr std::size_t kSurroundingMins = 11;
inline constexpr std::size_t kSurroundingMaxs = 12;
// This row locates the attribute object inside the collision object and is not written as a value,
// which is why it sits between the two ranges that NotifyBlocker walks.
inline constexpr std::size_t kAttribute = 13;
inline constexpr std::size_t kInteractsAs = 14;
inline constexpr std::size_t kInteractsWith = 15;
inline constexpr std::size_t kInteractsExclude = 16;
inline constexpr std::size_t kAttributeGroup = 17;
inline constexpr std::size_t kFunctionMask = 18;
}  // namespace blocker

constexpr std::string_view kBeamDesigner = "beam";
constexpr std::string_view kBlockerDesigner = "entity_blocker";
// The two kinds only label the records of ReleaseTokens; the designer names above are what the
// lifecycle service creates entities from.
constexpr std::string_view kBeamKind = "beam";
constexpr std::string_view kBlockerKind = "blocker";

// Used for two cases: one of the three services is null, or the entity was created but its handle
// does not resolve.
constexpr std::string_view kBeamUnavailable = "Training boundary beam entity is unavailable.";
constexpr std::string_view kBlockerUnavailable = "Training boundary blocker entity is unavailable.";
constexpr TrainingFieldWriteMessages kBeamWrite = {
    "Training boundary beam field is unresolved.",
    "Training boundary beam memory is not writable.",
};
constexpr TrainingFieldWriteMessages kBlockerWrite = {
    "Training boundary blocker field is unresolved.",
    "Training boundary blocker memory is not writable.",
};
// These three sentences tell apart the ways LocateInline can fail to find the collision or
// attribute object inside its parent.
constexpr std::string_view kObjectUnresolved =
    "Training boundary blocker object field is unresolved.";
constexpr std::string_view kObjectBaseEmpty =
    "Training boundary blocker object base address is empty.";
constexpr std::string_view kObjectUnreadable =
    "Training boundary blocker object memory is not readable.";

constexpr std::string_view kListAllocation = "Training boundary state allocation failed.";

// Added to the height of every beam end: CreateBoxBeams adds it once to the centre's z, while
// Raised adds it to each polygon point's own z, so a polygon outline follows the heights of its
// points.
constexpr float kBeamLift = 8.0F;
constexpr std::size_t kBoxSides = 4;
// The distance from the limit that a pawn is held to out to the inner face of the wall. It is
// larger than the slack of 8 after which a pawn is teleported back into a box with walls.
constexpr float kBlockerGap = 16.0F;
// Half of the wall's depth, so a wall is 8 units deep.
constexpr float kBlockerHalfThickness = 4.0F;
// Heights relative to the boundary centre's z: a centre at z 100 gives walls from 68 to 356.
constexpr float kBlockerBelow = -32.0F;
constexpr float kBlockerAbove = 256.0F;

constexpr std::array<std::uint8_t, 4> kBoundaryBeamColor = {255, 190, 0, 210};
constexpr std::array<std::uint8_t, 4> kBoundaryHighlightColor = {0, 210, 255, 230};

constexpr std::array<float, 3> kZero = {0.0F, 0.0F, 0.0F};

// The type of the argument decides how many bytes get written, so callers spell it out: 0.0F gives
// 4 bytes and std::uint64_t{0} gives 8. A plain 0 would be taken as an int and give the wrong size
// for such a field. T must be trivially copyable because its bytes are copied as they stand.
template <class T>
std::array<std::uint8_t, sizeof(T)> FieldBytes(const T& value) noexcept {
    std::array<std::uint8_t, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

std::array<float, 3> Vector(const TrainingPoint& point) noexcept {
    return {point.x, point.y, point.z};
}

TrainingPoint Raised(const TrainingPoint& point) noexcept {
    return {point.x, point.y, point.z + kBeamLift};
}

std::string_view Result(bool ok) noexcept {
    return ok ? "ok" : "failed";
}

// Room for the whole loop up front, so that no append allocates.
bool Reserve(std::vector<entities::EntityToken>& tokens, std::size_t count,
             std::string& error) noexcept {
    // The caller is noexcept, so an exception leaving reserve would end the process; it is turned
    // into a sentence and a false result instead. This runs before the first entity exists, so a
    // failure here leaves nothing to remove.
    try {
        tokens.reserve(count);
        return true;
    } catch (...) {
        runtime::AssignErrorView(error, kListAllocation);
        return false;
    }
}

// One entity's step records: "boundary.<stage>.<step>" with stage, step, result, owner, index.
class EntityStepRecords {
  public:
    // Stage and owner are kept as views, so their text must outlive this object. The first step,
    // create-owned, is recorded without a call to Start and is therefore measured from
    // construction.
    EntityStepRecords(const TrainingDeveloperDiagnostics* diagnostics, std::string_view stage,
                      std::string_view owner, std::size_t index) noexcept
        : timer_(diagnostics, kBoundaryStageModule), stage_(stage), owner_(owner), index_(index) {}

    // Call this before the work of each later step, or its duration also counts the steps before
    // it.
    void Start() noexcept { timer_.Restart(); }
    // The step since Start; gives `ok` on.
    bool Step(std::string_view step, bool ok) const noexcept {
        // Callers pass the work itself as the `ok` argument. Arguments are evaluated before the
        // body runs, so the work has finished when the time is read here, and the duration covers
        // it.
        const std::int64_t duration = timer_.Elapsed();
        if (timer_.Slow(duration)) {
            // The texts are joined only for a slow step, so a quick one costs just the time check.
            // They stay in named locals because the fields and the report use views into them, for
            // example "boundary.beam" and "configure" giving "boundary.beam.configure".
            const StageText operation = StageText::Joined(stage_, ".");
            const StageText full = StageText::Joined(operation.View(), step);
            const StageText index = StageText::Decimal(index_);
            const DiagnosticField fields[] = {
                {"stage", stage_}, {"step", step},          {"result", Result(ok)},
                {"owner", owner_}, {"index", index.View()},
            };
            timer_.Report(full.View(), duration, fields);
        }
        return ok;
    }

  private:
    TrainingStageTimer timer_;
    std::string_view stage_;
    std::string_view owner_;
    std::size_t index_;
};

// Creates an owned `designer` entity into `pending` and finds it: null when either step fails,
// with the lifecycle's text or `unavailable` in `error` (a created entity is removed at once when
// `pending` goes).
void* CreateAndResolve(entities::EntityLifecycleService& lifecycle,
                       entities::EntitySystem& entity_system, std::string_view designer,
                       std::string_view unavailable, EntityStepRecords& records,
                       entities::PendingEntity& pending, std::string& error) noexcept {
    std::optional<entities::EntityToken> created =
        lifecycle.CreateOwned(TrainingBoundaryService::kEntityOwner, designer, error);
    if (!records.Step("create-owned", created.has_value())) {
        return nullptr;
    }
    // The token moves into the caller's `pending` before the handle is resolved, so a failed
    // resolve still leaves an owner that removes the entity.
    pending = entities::PendingEntity(lifecycle, std::move(*created));
    records.Start();
    void* entity = entity_system.Resolve(pending.Handle());
    if (entity == nullptr) {
        runtime::AssignErrorView(error, unavailable);
    }
    return records.Step("resolve", entity != nullptr) ? entity : nullptr;
}

// A create loop's record per entity: "<stage>.create-one" with its index and the count before.
void ReportCreateOne(const TrainingStageTimer& timer, std::string_view stage,
                     std::string_view owner, std::size_t index, std::size_t created_before,
                     bool ok) noexcept {
    // The caller builds the timer at the top of its loop body, so this covers the whole creation
    // of one entity, including the removal of one that failed. The time is read first to keep the
    // text building out of it.
    const std::int64_t duration = timer.Elapsed();
    if (!timer.Slow(duration)) {
        return;
    }
    const StageText operation = StageText::Joined(stage, ".create-one");
    const StageText indexText = StageText::Decimal(index);
    const StageText before = StageText::Decimal(created_before);
    const DiagnosticField fields[] = {
        {"stage", stage}, {"step", "create-one"},      {"result", Result(ok)},
        {"owner", owner}, {"index", indexText.View()}, {"createdBefore", before.View()},
    };
    timer.Report(operation.View(), duration, fields);
}

// The object inline at `index` of `object`, with its sentence when it cannot be located.
bool LocateInline(std::span<const TrainingSchemaField> fields, std::size_t index,
                  const void* object, void*& inner, std::string& error) noexcept {
    // On failure `inner` is set to null and `error` says which lookup outcome it was, so the
    // caller never goes on with an old pointer. Dropping const is sound because the callers pass
    // objects they hold as writable.
    const void* found = nullptr;
    switch (LocateTrainingInlineField(fields, index, object, found)) {
        case TrainingInlineLookup::kFound:
            inner = const_cast<void*>(found);
            return true;
        case TrainingInlineLookup::kUnresolved:
            runtime::AssignErrorView(error, kObjectUnresolved);
            break;
        case TrainingInlineLookup::kNullBase:
            runtime::AssignErrorView(error, kObjectBaseEmpty);
            break;
        case TrainingInlineLookup::kWraps:
            runtime::AssignErrorView(error, kObjectUnreadable);
            break;
    }
    inner = nullptr;
    return false;
}

bool WriteBeam(std::span<const TrainingSchemaField> fields, std::size_t index, void* entity,
               std::span<const std::uint8_t> bytes, std::string& error) noexcept {
    return WriteTrainingSchemaField(fields, index, entity, bytes, kBeamWrite, error);
}

// `object` must be the one that holds the row: the entity for the move types, the collision object
// or the attribute object for the others. Passing the entity for a collision row would apply the
// row's offset to the wrong base.
bool WriteBlocker(std::span<const TrainingSchemaField> fields, std::size_t index, void* object,
                  std::span<const std::uint8_t> bytes, std::string& error) noexcept {
    return WriteTrainingSchemaField(fields, index, object, bytes, kBlockerWrite, error);
}

// Writes only the far end of the beam; the near end is the entity's own position, which CreateBeam
// sets by teleport. The chain stops at the first failed write and leaves the earlier rows written,
// which does no harm because the caller then drops the whole entity.
bool ConfigureBeam(std::span<const TrainingSchemaField> fields, void* entity,
                   const TrainingPoint& end, bool highlight, std::string& error) noexcept {
    // Both ends get the same width, so a beam does not taper; a highlighted one is twice as wide
    // and takes the other colour.
    const float width = highlight ? 2.0F : 1.0F;
    // One-element byte arrays make these writes exactly one byte long, unlike the beam type below,
    // which is written as four bytes.
    const std::uint8_t beamEnts[] = {2};
    const std::uint8_t turnedOff[] = {0};
    const std::uint8_t renderMode[] = {1};
    return WriteBeam(fields, beam::kFrameRate, entity, FieldBytes(0.0F), error) &&
           WriteBeam(fields, beam::kHdrColorScale, entity, FieldBytes(1.0F), error) &&
           WriteBeam(fields, beam::kNumBeamEnts, entity, beamEnts, error) &&
           WriteBeam(fields, beam::kBeamType, entity, FieldBytes(std::int32_t{1}), error) &&
           WriteBeam(fields, beam::kWidth, entity, FieldBytes(width), error) &&
           WriteBeam(fields, beam::kEndWidth, entity, FieldBytes(width), error) &&
           WriteBeam(fields, beam::kFadeLength, entity, FieldBytes(0.0F), error) &&
           WriteBeam(fields, beam::kAmplitude, entity, FieldBytes(0.0F), error) &&
           WriteBeam(fields, beam::kStartFrame, entity, FieldBytes(0.0F), error) &&
           WriteBeam(fields, beam::kSpeed, entity, FieldBytes(0.0F), error) &&
           WriteBeam(fields, beam::kTurnedOff, entity, turnedOff, error) &&
           WriteBeam(fields, beam::kEndPos, entity, FieldBytes(Vector(end)), error) &&
           WriteBeam(fields, beam::kRenderColor, entity,
                     highlight ? kBoundaryHighlightColor : kBoundaryBeamColor, error) &&
           WriteBeam(fields, beam::kRenderMode, entity, renderMode, error);
}

// Called twice per wall, before the spawn and after the teleport, so it must give the same result
// when repeated. It goes from the entity to the collision object inside it and on to the attribute
// object inside that, and looks both up afresh on each call.
bool ConfigureBlockerCollision(std::span<const TrainingSchemaField> fields, void* entity,
                               const BoundaryBlockerBox& box, std::string& error) noexcept {
    const std::uint8_t none[] = {0};
    if (!WriteBlocker(fields, blocker::kMoveType, entity, none, error) ||
        !WriteBlocker(fields, blocker::kActualMoveType, entity, none, error)) {
        return false;
    }
    void* collision = nullptr;
    if (!LocateInline(fields, blocker::kCollision, entity, collision, error)) {
        return false;
    }
    const std::uint8_t solidType[] = {2};
    // Written to two rows, the collision object's group and the attribute object's group, so that
    // both hold the same value.
    const std::uint8_t group[] = {11};
    const std::uint8_t enablePhysics[] = {1};
    const std::uint8_t surroundType[] = {3};
    // The bounds are relative to the wall's position, not world coordinates. They are kept in
    // locals because the surrounding bounds below are given the same bytes.
    const auto mins = FieldBytes(box.mins);
    const auto maxs = FieldBytes(box.maxs);
    if (!WriteBlocker(fields, blocker::kSolidType, collision, solidType, error) ||
        !WriteBlocker(fields, blocker::kSolidFlags, collision, none, error) ||
        !WriteBlocker(fields, blocker::kCollisionGroup, collision, group, error) ||
        !WriteBlocker(fields, blocker::kEnablePhysics, collision, enablePhysics, error) ||
        !WriteBlocker(fields, blocker::kTriggerBloat, collision, none, error) ||
        !WriteBlocker(fields, blocker::kSurroundType, collision, surroundType, error) ||
        !WriteBlocker(fields, blocker::kMins, collision, mins, error) ||
        !WriteBlocker(fields, blocker::kMaxs, collision, maxs, error) ||
        !WriteBlocker(fields, blocker::kSurroundingMins, collision, mins, error) ||
        !WriteBlocker(fields, blocker::kSurroundingMaxs, collision, maxs, error)) {
        return false;
    }
    void* attribute = nullptr;
    // The search starts from the collision object, not the entity, so it has to follow the lookup
    // of that object above.
    if (!LocateInline(fields, blocker::kAttribute, collision, attribute, error)) {
        return false;
    }
    const std::uint8_t functionMask[] = {3};
    return WriteBlocker(fields, blocker::kInteractsAs, attribute, FieldBytes(std::uint64_t{0x10}),
                        error) &&
           WriteBlocker(fields, blocker::kInteractsWith, attribute,
                        FieldBytes(std::uint64_t{0x40000}), error) &&
           WriteBlocker(fields, blocker::kInteractsExclude, attribute, FieldBytes(std::uint64_t{0}),
                        error) &&
           WriteBlocker(fields, blocker::kAttributeGroup, attribute, group, error) &&
           WriteBlocker(fields, blocker::kFunctionMask, attribute, functionMask, error);
}

// The move type on the entity, then what of the collision object and its attribute object can
// be located; unresolved rows are skipped.
void NotifyBlocker(std::span<const TrainingSchemaField> fields, void* entity) noexcept {
    NotifyTrainingSchemaField(fields, blocker::kMoveType, entity);
    const void* collision = nullptr;
    if (LocateTrainingInlineField(fields, blocker::kCollision, entity, collision) !=
        TrainingInlineLookup::kFound) {
        return;
    }
    void* writable = const_cast<void*>(collision);
    // Covers rows 3 to 12 and relies on them being consecutive and all held by the collision
    // object.
    for (std::size_t index = blocker::kSolidType; index <= blocker::kSurroundingMaxs; ++index) {
        NotifyTrainingSchemaField(fields, index, writable);
    }
    const void* attribute = nullptr;
    if (LocateTrainingInlineField(fields, blocker::kAttribute, collision, attribute) !=
        TrainingInlineLookup::kFound) {
        return;
    }
    // Covers rows 14 to 18. Row 13 is left out because it only leads to this object.
    for (std::size_t index = blocker::kInteractsAs; index <= blocker::kFunctionMask; ++index) {
        NotifyTrainingSchemaField(fields, index, const_cast<void*>(attribute));
    }
}

}  // namespace

// Draws the square at the full half extent, while ConstrainPlayer holds the pawn to limits that
// lie the style's inset further in. On success `beams` holds four tokens; on failure it is empty
// and `error` keeps the reason.
bool TrainingBoundaryService::CreateBoxBeams(std::string_view owner, const TrainingPoint& center,
                                             float half_extent,
                                             std::vector<entities::EntityToken>& beams,
                                             std::string& error) noexcept {
    // Dropping a token releases it.
    beams.clear();
    const float z = center.z + kBeamLift;
    const float h = half_extent;
    // The corners go round the square, so each one and its successor share a side. With centre
    // (100, 50) and half extent 200 they are (-100, -150), (300, -150), (300, 250) and (-100,
    // 250), and the modulo below joins the last to the first.
    const std::array<TrainingPoint, kBoxSides> corners = {{
        {center.x - h, center.y - h, z},
        {center.x + h, center.y - h, z},
        {center.x + h, center.y + h, z},
        {center.x - h, center.y + h, z},
    }};
    if (!Reserve(beams, kBoxSides, error)) {
        return false;
    }
    for (std::size_t i = 0; i < kBoxSides; ++i) {
        const TrainingStageTimer timer(diagnostics_, kBoundaryStageModule);
        entities::EntityToken token;
        const bool made =
            CreateBeam(owner, i, corners[i], corners[(i + 1) % kBoxSides], token, error, false);
        ReportCreateOne(timer, "boundary.beams", owner, i, beams.size(), made);
        if (!made) {
            // One missing side fails the whole outline, so the beams already made are removed too.
            // ReleaseTokens keeps its own text for removals, so the reason in `error` survives.
            ReleaseTokens(beams, owner, kBeamKind);
            return false;
        }
        beams.push_back(std::move(token));
    }
    return true;
}

// Joins neighbouring points with beams: five points give four beams when open and five when
// closed, the fifth running from the last point back to the first. Too few points for a segment
// count as success with no beams, after the old ones were dropped.
bool TrainingBoundaryService::CreatePolylineBeams(std::string_view owner,
                                                  std::span<const TrainingPoint> points,
                                                  bool closed,
                                                  std::vector<entities::EntityToken>& beams,
                                                  std::string& error, bool highlight) noexcept {
    beams.clear();
    const std::size_t n = points.size();
    // Tested before the subtraction below because n is unsigned: an open list without points would
    // otherwise wrap round to a huge segment count.
    if (!closed && n < 2) {
        return true;
    }
    const std::size_t segments = closed ? n : n - 1;
    if (segments == 0) {
        return true;
    }
    if (!Reserve(beams, segments, error)) {
        return false;
    }
    for (std::size_t i = 0; i < segments; ++i) {
        const TrainingStageTimer timer(diagnostics_, kBoundaryStageModule);
        entities::EntityToken token;
        // The modulo matters only for a closed outline; in an open one i + 1 stays below n.
        const bool made = CreateBeam(owner, i, Raised(points[i]), Raised(points[(i + 1) % n]),
                                     token, error, highlight);
        ReportCreateOne(timer, "boundary.polygon-beams", owner, i, beams.size(), made);
        if (!made) {
            ReleaseTokens(beams, owner, kBeamKind);
            return false;
        }
        beams.push_back(std::move(token));
    }
    return true;
}

// Builds one beam in a fixed order: create, resolve, configure, spawn, teleport, notify, commit.
// Each early return destroys `pending`, which removes the half-built entity, and `token` stays
// empty unless every step succeeded.
bool TrainingBoundaryService::CreateBeam(std::string_view owner, std::size_t index,
                                         const TrainingPoint& start, const TrainingPoint& end,
                                         entities::EntityToken& token, std::string& error,
                                         bool highlight) noexcept {
    token = {};
    EntityStepRecords records(diagnostics_, "boundary.beam", owner, index);
    // Missing services are recorded as a failed create-owned step, so the records show a failure
    // even though no entity was asked for.
    if (lifecycle_ == nullptr || entitySystem_ == nullptr || teleport_ == nullptr) {
        runtime::AssignErrorView(error, kBeamUnavailable);
        return records.Step("create-owned", false);
    }
    // Lives here and not in the helper, so that it guards the entity through all the steps that
    // follow.
    entities::PendingEntity pending;
    void* entity = CreateAndResolve(*lifecycle_, *entitySystem_, kBeamDesigner, kBeamUnavailable,
                                    records, pending, error);
    if (entity == nullptr) {
        return false;
    }
    records.Start();
    if (!records.Step("configure", ConfigureBeam(beamFields_, entity, end, highlight, error))) {
        return false;
    }
    records.Start();
    if (!records.Step("dispatch-spawn", lifecycle_->DispatchSpawn(pending.Token(), error))) {
        return false;
    }
    records.Start();
    const std::array<float, 3> position = Vector(start);
    // Puts the entity at the start point. Together with the end position written during
    // configuration this fixes the segment.
    if (!records.Step("teleport", teleport_->Teleport(entity, position.data(), kZero.data(),
                                                      kZero.data(), error))) {
        return false;
    }
    records.Start();
    // Announces every row of the table after the last change to the entity. Nothing here can fail
    // the beam, so the step is recorded as ok.
    for (std::size_t i = 0; i < kBeamFieldCount; ++i) {
        NotifyTrainingSchemaField(beamFields_, i, entity);
    }
    records.Step("notify", true);
    // Must come last: from here on the caller's token owns the entity and `pending` no longer
    // removes it.
    token = pending.Commit();
    return true;
}

// Builds four upright walls just outside the limits that ConstrainPlayer computes from the same
// half extent and inset. ConstrainPlayer picks its handling by finding exactly four blockers in
// the entry, so this function gives either all four or none.
bool TrainingBoundaryService::CreateBoxBlockers(std::string_view owner, const TrainingPoint& center,
                                                float half_extent, float inset,
                                                std::vector<entities::EntityToken>& blockers,
                                                std::string& error) noexcept {
    blockers.clear();
    // With half extent 200 and inset 16 the pawn's limit is 184 from the centre, the inner face
    // 200, the middle of the wall 204 and its outer face 208. The floor of 1 covers an inset as
    // large as the extent: extent 10 and inset 16 give an inner face at 17.
    const float inner = std::max(half_extent - inset, 1.0F) + kBlockerGap;
    const float middle = inner + kBlockerHalfThickness;
    // Reaches to the outer faces of the neighbouring walls, 208 in the example above, so the walls
    // overlap at the corners and leave no gap there.
    const float halfLength = inner + 2.0F * kBlockerHalfThickness;
    const float t = kBlockerHalfThickness;
    // The first two walls stand at the low and high x sides and run along y; the last two stand at
    // the y sides and run along x. Positions are in the world, bounds relative to them.
    const std::array<BoundaryBlockerBox, kBoxSides> walls = {{
        {{center.x - middle, center.y, center.z},
         {-t, -halfLength, kBlockerBelow},
         {t, halfLength, kBlockerAbove}},
        {{center.x + middle, center.y, center.z},
         {-t, -halfLength, kBlockerBelow},
         {t, halfLength, kBlockerAbove}},
        {{center.x, center.y - middle, center.z},
         {-halfLength, -t, kBlockerBelow},
         {halfLength, t, kBlockerAbove}},
        {{center.x, center.y + middle, center.z},
         {-halfLength, -t, kBlockerBelow},
         {halfLength, t, kBlockerAbove}},
    }};
    if (!Reserve(blockers, kBoxSides, error)) {
        return false;
    }
    for (const BoundaryBlockerBox& wall : walls) {
        const TrainingStageTimer timer(diagnostics_, kBoundaryStageModule);
        // Taken before the append, so it is both this wall's index and the number of walls made so
        // far; the report below gets it for both.
        const std::size_t index = blockers.size();
        entities::EntityToken token;
        const bool made = CreateBlocker(owner, index, wall, token, error);
        ReportCreateOne(timer, "boundary.blockers", owner, index, index, made);
        if (!made) {
            ReleaseTokens(blockers, owner, kBlockerKind);
            return false;
        }
        blockers.push_back(std::move(token));
    }
    return true;
}

// Follows the same steps as CreateBeam, with the collision setup done twice and a final call to
// the collision rules service. `pending` removes the wall at any early return, so a wall without
// its full collision setup never reaches the entry.
bool TrainingBoundaryService::CreateBlocker(std::string_view owner, std::size_t index,
                                            const BoundaryBlockerBox& box,
                                            entities::EntityToken& token,
                                            std::string& error) noexcept {
    token = {};
    EntityStepRecords records(diagnostics_, "boundary.blocker", owner, index);
    if (lifecycle_ == nullptr || entitySystem_ == nullptr || teleport_ == nullptr) {
        runtime::AssignErrorView(error, kBlockerUnavailable);
        return records.Step("create-owned", false);
    }
    entities::PendingEntity pending;
    void* entity = CreateAndResolve(*lifecycle_, *entitySystem_, kBlockerDesigner,
                                    kBlockerUnavailable, records, pending, error);
    if (entity == nullptr) {
        return false;
    }
    records.Start();
    if (!records.Step("configure-pre-spawn",
                      ConfigureBlockerCollision(blockerFields_, entity, box, error))) {
        return false;
    }
    records.Start();
    if (!records.Step("dispatch-spawn", lifecycle_->DispatchSpawn(pending.Token(), error))) {
        return false;
    }
    records.Start();
    // Moves the entity to the middle of the wall, to which the written bounds are relative.
    if (!records.Step("teleport", teleport_->Teleport(entity, box.position.data(), kZero.data(),
                                                      kZero.data(), error))) {
        return false;
    }
    records.Start();
    // Writes the same values again, so that whatever the spawn or the teleport changed in these
    // rows is set back to the box before anything is announced.
    if (!records.Step("configure-post-teleport",
                      ConfigureBlockerCollision(blockerFields_, entity, box, error))) {
        return false;
    }
    records.Start();
    // Comes after the second setup so that the announced rows hold their final values.
    NotifyBlocker(blockerFields_, entity);
    records.Step("notify", true);
    records.Start();
    // Runs once all collision rows are in place. Unlike the notification before it, a failure here
    // counts: the wall is given up and `pending` removes it.
    if (!records.Step("collision-rules-changed", NotifyCollisionRulesChanged(entity, error))) {
        return false;
    }
    token = pending.Commit();
    return true;
}

bool TrainingBoundaryService::NotifyCollisionRulesChanged(void* entity,
                                                          std::string& error) noexcept {
    // A timer of its own, apart from the caller's step record, so a slow call can show up in both.
    const TrainingStageTimer timer(diagnostics_, kBoundaryStageModule);
    const bool ok =
        collisionRules_ != nullptr && collisionRules_->CollisionRulesChanged(entity, error);
    const std::int64_t duration = timer.Elapsed();
    if (timer.Slow(duration)) {
        const DiagnosticField fields[] = {
            {"stage", "boundary.collision-rules"},
            {"step", "invoke"},
            {"result", Result(ok)},
        };
        timer.Report("boundary.collision-rules.invoke", duration, fields);
    }
    // The sentence also becomes the service's last error here, but an empty one is not allowed to
    // replace what is already stored.
    if (!ok && !error.empty()) {
        SetLastError(error);
    }
    return ok;
}

// Empties the list whatever happens: entities are removed through the lifecycle service when it is
// ready, then every token is released and the list cleared. A failed removal does not stop the
// loop and reaches the caller only through a slow-step record.
void TrainingBoundaryService::ReleaseTokens(std::vector<entities::EntityToken>& tokens,
                                            std::string_view owner,
                                            std::string_view kind) noexcept {
    const TrainingStageTimer whole(diagnostics_, kBoundaryStageModule);
    // Read before the list is cleared, because the closing record still needs it.
    const std::size_t count = tokens.size();
    const bool ready = lifecycle_ != nullptr && lifecycle_->IsReady();
    if (ready) {
        const StageText countText = StageText::Decimal(count);
        for (std::size_t i = 0; i < count; ++i) {
            const TrainingStageTimer timer(diagnostics_, kBoundaryStageModule);
            // A fresh string for each token, so that one removal's warning cannot mark the next as
            // failed. An empty text after the call is what counts as ok.
            std::string removal;
            lifecycle_->RemoveOwned(tokens[i], removal);
            const std::int64_t duration = timer.Elapsed();
            if (timer.Slow(duration)) {
                const StageText index = StageText::Decimal(i);
                const DiagnosticField fields[] = {
                    {"stage", "boundary.release"},
                    {"step", "delete-token"},
                    {"result", removal.empty() ? "ok" : "warning"},
                    {"owner", owner},
                    {"tokenKind", kind},
                    {"index", index.View()},
                    {"count", countText.View()},
                };
                timer.Report("boundary.release.delete-token", duration, fields);
            }
        }
    }
    // Runs even when the removal loop was skipped, so no token in the list is left unreleased when
    // the lifecycle service is missing or not ready.
    for (entities::EntityToken& token : tokens) {
        token.Release();
    }
    tokens.clear();
    const std::int64_t duration = whole.Elapsed();
    if (whole.Slow(duration)) {
        const StageText countText = StageText::Decimal(count);
        const DiagnosticField fields[] = {
            {"stage", "boundary.release"},
            {"step", "release-tokens"},
            {"result", ready ? "ok" : "lifecycle-unavailable"},
            {"owner", owner},
            {"tokenKind", kind},
            {"count", countText.View()},
        };
        whole.Report("boundary.release.tokens", duration, fields);
    }
}

}  // namespace vorelix::training
