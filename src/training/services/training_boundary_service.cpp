/*
 * Activates, finds and releases one boundary per owner and resolves the Schema tables their
 * entities need. Prepare has to run first, because it binds the services and sets the flags that
 * CanDrawEntities tests. Both activations take the same path: refuse a bad owner, clear the
 * owner's old entry, check services and geometry, fill a local entry, create its entities, and
 * store it in entries_ last. Entities thus exist before the entry is stored, so a failed store has
 * to release their tokens by hand. ClearOwner and ReleaseAll reach only what entries_ holds.
 */
#include "training/services/training_boundary_service.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "engine/entities/entity_system.h"
#include "entities/collision_rules_service.h"
#include "entities/entity_lifecycle_service.h"
#include "entities/entity_teleport_service.h"
#include "runtime/assign_error.h"
#include "training/services/training_stage_timer.h"

namespace vorelix::training {
namespace {

// The constructor copies row i into beamFields_[i], and the first number of a row is that same
// position. A row inserted or moved therefore needs the later rows renumbered and kBeamFieldCount
// adjusted; a count larger than the list would still compile and leave blank rows at the end.
constexpr std::array<TrainingSchemaRow, TrainingBoundaryService::kBeamFieldCount> kBeamRows = {{
    {0, "CBeam", "m_flFrameRate", 4},
    {1, "CBeam", "m_flHDRColorScale", 4},
    {2, "CBeam", "m_nNumBeamEnts", 1},
    {3, "CBeam", "m_nBeamType", 4},
    {4, "CBeam", "m_fWidth", 4},
    {5, "CBeam", "m_fEndWidth", 4},
    {6, "CBeam", "m_fFadeLength", 4},
    {7, "CBeam", "m_fAmplitude", 4},
    {8, "CBeam", "m_fStartFrame", 4},
    {9, "CBeam", "m_fSpeed", 4},
    {10, "CBeam", "m_bTurnedOff", 1},
    {11, "CBeam", "m_vecEndPos", 12},
    {12, "CBaseModelEntity", "m_clrRender", 4},
    {13, "CBaseModelEntity", "m_nRenderMode", 1},
}};

// Three levels of nesting share this table. Rows 3 to 13 are members of CCollisionProperty, the
// type of m_Collision in row 2, and rows 14 to 18 are members of the attribute struct in row 13.
// An offset found for a nested row counts from its own struct, so reaching it from the entity
// means adding the offsets of the rows that contain it.
constexpr std::array<TrainingSchemaRow, TrainingBoundaryService::kBlockerFieldCount> kBlockerRows =
    {{
        {0, "CBaseEntity", "m_MoveType", 1},
        {1, "CBaseEntity", "m_nActualMoveType", 1},
        {2, "CBaseModelEntity", "m_Collision", 184},
        {3, "CCollisionProperty", "m_nSolidType", 1},
        {4, "CCollisionProperty", "m_usSolidFlags", 1},
        {5, "CCollisionProperty", "m_CollisionGroup", 1},
        {6, "CCollisionProperty", "m_nEnablePhysics", 1},
        {7, "CCollisionProperty", "m_triggerBloat", 1},
        {8, "CCollisionProperty", "m_nSurroundType", 1},
        {9, "CCollisionProperty", "m_vecMins", 12},
        {10, "CCollisionProperty", "m_vecMaxs", 12},
        {11, "CCollisionProperty", "m_vecSpecifiedSurroundingMins", 12},
        {12, "CCollisionProperty", "m_vecSpecifiedSurroundingMaxs", 12},
        {13, "CCollisionProperty", "m_collisionAttribute", 48},
        {14, "VPhysicsCollisionAttribute_t", "m_nInteractsAs", 8},
        {15, "VPhysicsCollisionAttribute_t", "m_nInteractsWith", 8},
        {16, "VPhysicsCollisionAttribute_t", "m_nInteractsExclude", 8},
        {17, "VPhysicsCollisionAttribute_t", "m_nCollisionGroup", 1},
        {18, "VPhysicsCollisionAttribute_t", "m_nCollisionFunctionMask", 1},
    }};

constexpr std::string_view kBeamLabel = "Training boundary beam";
constexpr std::string_view kBlockerLabel = "Training boundary blocker";
constexpr std::string_view kSchemaSystemUnavailable =
    "Training boundary SchemaSystem is unavailable.";
constexpr std::string_view kCollisionRulesUnavailable =
    "Training boundary CollisionRulesChanged service is unavailable.";
constexpr std::string_view kOwnerInvalid = "Training boundary owner is invalid.";
constexpr std::string_view kBoxNotReady =
    "Training boundary activation requires ready services and finite bounds.";
constexpr std::string_view kPolygonNotReady =
    "Training boundary activation requires ready Schema, lifecycle, entity, and Teleport services.";
constexpr std::string_view kBoundaryOwnerAllocation = "Training boundary owner allocation failed.";
constexpr std::string_view kBoundaryStateAllocation = "Training boundary state allocation failed.";
constexpr std::string_view kPolygonStateAllocation =
    "Training polygon boundary state allocation failed.";
// This prefix and the next end in a space because ActivatePolygon joins the point limits directly
// behind them.
constexpr std::string_view kPolygonPrefix = "Training polygon boundary requires ";
constexpr std::string_view kGuideLinePrefix = "Training guide line preview requires ";
constexpr std::string_view kPolygonCoordinate =
    "Training polygon boundary contains an invalid coordinate.";
constexpr std::string_view kGuideLineCoordinate =
    "Training guide line preview contains an invalid coordinate.";

// A polygon or preview has no half extent from which to derive a largest inset, so a fixed cap is
// used for both.
constexpr float kPolygonInsetLimit = 64.0F;

// The limit itself is accepted. NaN and both infinities are refused before the comparison, which
// is made in double.
bool ValidCoordinate(float value) noexcept {
    return std::isfinite(value) &&
           std::fabs(static_cast<double>(value)) <= kTrainingCoordinateLimit;
}

// Whether the box of `half_extent` around `center` lies inside the world's bounds: a half extent
// beyond them would put its beams and walls where the engine's arithmetic breaks.
bool IsBoxInsideWorld(const TrainingPoint& center, float half_extent) noexcept {
    if (!std::isfinite(half_extent)) {
        return false;
    }
    const double half = half_extent;
    for (const float axis : {center.x, center.y, center.z}) {
        const double low = static_cast<double>(axis) - half;
        const double high = static_cast<double>(axis) + half;
        // Both ends of each axis are tested in double, so adding a small half extent to a large
        // coordinate is not rounded away as it could be in float. A centre at 100 with half extent
        // 50 spans 50 to 150. A negative half extent only swaps the two ends and can pass here;
        // ActivateBox refuses it with its own size test.
        if (!ValidCoordinate(axis) || std::fabs(low) > kTrainingCoordinateLimit ||
            std::fabs(high) > kTrainingCoordinateLimit) {
            return false;
        }
    }
    return true;
}

// `value` within [low, high]; a value that is no number takes `low`.
float ClampedTo(float value, float low, float high) noexcept {
    // The comparison is negated because every comparison with NaN is false: !(NaN > low) is true
    // and yields low, where a plain value < low would let NaN through. Positive infinity becomes
    // high.
    return !(value > low) ? low : value > high ? high : value;
}

// `value`, at least `low`; a value that is no number takes `low`.
float AtLeast(float value, float low) noexcept {
    // There is no upper bound here, so positive infinity comes back unchanged, unlike in
    // ClampedTo.
    return !(value > low) ? low : value;
}

// Copies each field through its own limit, so a lookAheadTicks of 0 or below becomes 1 and a
// pushbackDistance of 0 becomes 1. Only the inset's upper limit depends on the shape, which is why
// the caller passes it in.
TrainingBoundaryStyle ClampedStyle(const TrainingBoundaryStyle& style, float inset_limit) noexcept {
    TrainingBoundaryStyle clamped;
    clamped.inset = ClampedTo(style.inset, 0.0F, inset_limit);
    clamped.lookAheadTicks = std::max(style.lookAheadTicks, std::int32_t{1});
    clamped.pushbackDistance = AtLeast(style.pushbackDistance, 1.0F);
    clamped.heightTolerance = AtLeast(style.heightTolerance, 1.0F);
    return clamped;
}

char FoldAscii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameOwner(std::string_view a, std::string_view b) noexcept {
    // The length test must stay in front: std::equal is given no end for b and would read past a
    // shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldAscii(x) == FoldAscii(y);
           });
}

// The activation's step records: module "training-boundary", operation "boundary.activate.STEP".
class ActivationRecords {
  public:
    // total_ is never restarted, so its time covers the whole activation, while step_ is restarted
    // for each step. owner_ only views the caller's text, which is enough because the records live
    // no longer than the activation call.
    ActivationRecords(const TrainingDeveloperDiagnostics* diagnostics, std::string_view owner)
        : total_(diagnostics, kBoundaryStageModule),
          step_(diagnostics, kBoundaryStageModule),
          owner_(owner) {}

    // Box or Polygon is called once, right after construction, and decides which set of fields
    // Report writes.
    void Box(const TrainingPoint& center, float half_extent) noexcept {
        box_ = true;
        center_ = center;
        halfExtent_ = half_extent;
    }
    void Polygon(bool polygon, bool closed, std::size_t points) noexcept {
        box_ = false;
        polygon_ = polygon;
        closed_ = closed;
        points_ = points;
    }
    // Has to precede the work of each step; without it the next Step would also count the time
    // since the previous start.
    void StartStep() noexcept { step_.Restart(); }
    // The step since StartStep, with the tokens held at its end.
    void Step(std::string_view step, bool ok, std::size_t beams,
              std::size_t blockers = 0) noexcept {
        Report(step_, step_.Elapsed(), step, ok, beams, blockers);
    }
    void Total(std::size_t beams, std::size_t blockers = 0) noexcept {
        Report(total_, total_.Elapsed(), "total", true, beams, blockers);
    }

  private:
    // The duration is taken by the caller before this runs, so the time spent formatting the
    // record is not part of what it reports.
    void Report(const TrainingStageTimer& timer, std::int64_t duration, std::string_view step,
                bool ok, std::size_t beams, std::size_t blockers) const noexcept {
        // Leaving here first keeps a fast activation from building any of the texts below.
        if (!timer.Slow(duration)) {
            return;
        }
        const StageText operation = StageText::Joined("boundary.activate.", step);
        const std::string_view result = ok ? "ok" : "failed";
        if (box_) {
            // The texts need names of their own because the fields hold views into them, and they
            // must live until timer.Report has returned.
            const StageText center = StageText::Fixed3(center_.x, center_.y, center_.z);
            const StageText half = StageText::Fixed(halfExtent_);
            const StageText beamCount = StageText::Decimal(beams);
            const StageText blockerCount = StageText::Decimal(blockers);
            const DiagnosticField fields[] = {
                {"stage", "boundary.activate"},
                {"step", step},
                {"result", result},
                {"owner", owner_},
                {"center", center.View()},
                {"halfExtent", half.View()},
                {"beams", beamCount.View()},
                {"blockers", blockerCount.View()},
            };
            timer.Report(operation.View(), duration, fields);
            return;
        }
        // Blockers are left out of this set, since only a box can have them. A closed outline
        // preview is also named polyline-preview; the closed field tells it from an open line.
        const StageText pointCount = StageText::Decimal(points_);
        const StageText beamCount = StageText::Decimal(beams);
        const DiagnosticField fields[] = {
            {"stage", "boundary.activate"},
            {"step", step},
            {"result", result},
            {"owner", owner_},
            {"shape", polygon_ ? "polygon" : "polyline-preview"},
            {"closed", closed_ ? "true" : "false"},
            {"points", pointCount.View()},
            {"beams", beamCount.View()},
        };
        timer.Report(operation.View(), duration, fields);
    }

    TrainingStageTimer total_;
    TrainingStageTimer step_;
    std::string_view owner_;
    bool box_ = true;
    TrainingPoint center_;
    float halfExtent_ = 0.0F;
    bool polygon_ = false;
    bool closed_ = false;
    std::size_t points_ = 0;
};

}  // namespace

bool ResolveBoundarySchemaFields(void* schema_system, std::span<TrainingSchemaField> fields,
                                 std::string_view label, std::string& error) noexcept {
    error.clear();
    std::string noScope;
    std::string classMissing;
    std::string layoutChanged;
    std::string fieldMissing;
    // Appending can run out of memory, and an exception leaving this noexcept function would end
    // the process. The catch turns that into an ordinary failure and clears the fields, so none
    // keeps a binding from an earlier resolution.
    try {
        noScope.append(label).append(" Schema scope is unavailable.");
        classMissing.append(label).append(" Schema class is missing: ");
        layoutChanged.append(label).append(" Schema field layout changed: ");
        fieldMissing.append(label).append(" Schema field is missing: ");
    } catch (...) {
        ClearTrainingSchemaFields(fields);
        runtime::AssignErrorJoined(error, label, " Schema resolution failed.");
        return false;
    }
    // An invalid layout and a changed size share one sentence, so the error text alone does not
    // tell which of the two occurred.
    const TrainingSchemaMessages messages = {
        .noTypeScope = noScope,
        .classMissing = classMissing,
        .layoutInvalid = layoutChanged,
        .sizeChanged = layoutChanged,
        .fieldMissing = fieldMissing,
    };
    return ResolveTrainingSchemaFields(schema_system, fields, error, messages);
}

// The rows are set only here, while Reset clears the fields before each Prepare, so resolving a
// second time relies on ClearTrainingSchemaFields leaving the rows in place.
TrainingBoundaryService::TrainingBoundaryService() {
    for (std::size_t i = 0; i < kBeamFieldCount; ++i) {
        beamFields_[i].row = kBeamRows[i];
    }
    for (std::size_t i = 0; i < kBlockerFieldCount; ++i) {
        blockerFields_[i].row = kBlockerRows[i];
    }
}

void TrainingBoundaryService::Prepare(
    void* schema_system, players::PlayerService& players, engine::EngineService& engine,
    entities::EntityLifecycleService& lifecycle, entities::EntitySystem& entity_system,
    entities::CollisionRulesService& collision_rules, entities::EntityTeleportService& teleport,
    os::ThreadId game_thread, TrainingDeveloperDiagnostics& diagnostics) noexcept {
    // Comes before the new pointers are stored, so that boundaries left from an earlier Prepare
    // are released through the services they were made with.
    Reset();
    // Prepare's thread is the game thread until the next Reset.
    gameThreadCheck_.Bind();
    players_ = &players;
    engine_ = &engine;
    lifecycle_ = &lifecycle;
    entitySystem_ = &entity_system;
    collisionRules_ = &collision_rules;
    teleport_ = &teleport;
    gameThread_ = game_thread;
    diagnostics_ = &diagnostics;
    // Set before the tables are resolved, so IsPrepared() says only that the services are bound.
    // After a failed beam table it is still true, and CanDrawEntities refuses activations through
    // beamFieldsReady_.
    prepared_ = true;
    if (schema_system == nullptr) {
        SetLastError(kSchemaSystemUnavailable);
        return;
    }
    std::string error;
    // Beams are required by every kind of boundary, so a failure here ends the preparation and
    // leaves the blocker and collision flags false from Reset.
    if (!ResolveBoundarySchemaFields(schema_system, beamFields_, kBeamLabel, error)) {
        SetLastError(error);
        return;
    }
    beamFieldsReady_ = true;
    // A failure here is not final: the reason is recorded and the preparation goes on, because a
    // box can stand on its beams alone.
    blockerFieldsReady_ =
        ResolveBoundarySchemaFields(schema_system, blockerFields_, kBlockerLabel, error);
    if (!blockerFieldsReady_) {
        SetLastError(error);
    }
    if (collisionRules_->IsReady()) {
        collisionRulesReady_ = true;
        // The condition keeps the blocker table's failure text readable when the collision rules
        // are ready.
        if (blockerFieldsReady_) {
            lastError_.clear();
        }
    } else {
        collisionRulesReady_ = false;
        // Replaces a blocker table failure recorded above, so when both are missing only this
        // sentence remains.
        SetLastError(kCollisionRulesUnavailable);
    }
}

void TrainingBoundaryService::Reset() noexcept {
    gameThreadCheck_.Check("TrainingBoundaryService");
    // Must run while lifecycle_ is still bound, because ReleaseTokens needs that service to remove
    // the entities at once. With the pointer already null only the tokens would be released and
    // the entities would go a frame later.
    ReleaseAll();
    ClearTrainingSchemaFields(beamFields_);
    ClearTrainingSchemaFields(blockerFields_);
    players_ = nullptr;
    engine_ = nullptr;
    lifecycle_ = nullptr;
    entitySystem_ = nullptr;
    collisionRules_ = nullptr;
    teleport_ = nullptr;
    diagnostics_ = nullptr;
    gameThread_ = 0;
    mapGeneration_ = 0;
    prepared_ = false;
    beamFieldsReady_ = false;
    blockerFieldsReady_ = false;
    collisionRulesReady_ = false;
    lastError_.clear();
    // The release: the next Prepare may come from the thread of another Load.
    gameThreadCheck_.Unbind();
}

void TrainingBoundaryService::ReleaseAll() noexcept {
    gameThreadCheck_.Check("TrainingBoundaryService");
    for (TrainingBoundaryEntry& entry : entries_) {
        ReleaseTokens(entry.blockers, entry.owner, "blocker");
        ReleaseTokens(entry.beams, entry.owner, "beam");
    }
    // Destroying an entry is not meant to release its entities, so the list is emptied only after
    // the loop has emptied each token list.
    entries_.clear();
}

// Readiness is asked again at each activation and not remembered from Prepare. The null tests
// stand before the IsReady calls and shield them after a Reset. Blocker fields and collision rules
// are not required, as a box without walls is allowed.
bool TrainingBoundaryService::CanDrawEntities() const noexcept {
    return prepared_ && beamFieldsReady_ && lifecycle_ != nullptr && entitySystem_ != nullptr &&
           teleport_ != nullptr && lifecycle_->IsReady() && entitySystem_->IsReady() &&
           teleport_->IsReady();
}

// Returns false so that a caller can refuse in one return statement. The callers pass constants,
// so writing error first cannot disturb the text before it is copied a second time.
bool TrainingBoundaryService::Refuse(std::string& error, std::string_view text) noexcept {
    runtime::AssignErrorView(error, text);
    SetLastError(text);
    return false;
}

// The owner text must not be a view of a stored entry's own name: ClearOwner destroys that entry,
// and the name is read again afterwards.
bool TrainingBoundaryService::ActivateBox(std::string_view owner, const TrainingPoint& center,
                                          float half_extent, const TrainingBoundaryStyle& style,
                                          std::string& error) noexcept {
    gameThreadCheck_.Check("TrainingBoundaryService");
    error.clear();
    ActivationRecords records(diagnostics_, owner);
    records.Box(center, half_extent);
    // Tested before anything is cleared, so a call with an invalid name changes no boundary.
    if (owner.empty() || owner.size() > kMaxOwnerLength) {
        return Refuse(error, kOwnerInvalid);
    }

    records.StartStep();
    // Clearing before the remaining checks is what leaves the owner without a boundary when the
    // activation is refused later; the old one is not restored.
    ClearOwner(owner);
    records.Step("clear-existing", true, 0);

    // A half extent of exactly 1 is refused. Anything above it leaves a positive upper limit for
    // the inset.
    if (!CanDrawEntities() || !IsBoxInsideWorld(center, half_extent) || !(half_extent > 1.0F)) {
        return Refuse(error, kBoxNotReady);
    }

    records.StartStep();
    TrainingBoundaryEntry entry;
    try {
        entry.owner.assign(owner);
    } catch (...) {
        records.Step("state-init", false, 0);
        return Refuse(error, kBoundaryOwnerAllocation);
    }
    entry.kind = TrainingBoundaryKind::kBox;
    entry.center = center;
    entry.halfExtent = half_extent;
    // The limit keeps the held square at least about 1 unit from centre to side. With half extent
    // 3 and inset 4 the limit is 2, so the inset becomes 2 and the player is held within 1 unit of
    // the centre; without it the limits would cross, with the minimum at +1 and the maximum at -1.
    entry.style = ClampedStyle(style, std::max(half_extent - 1.0F, 0.0F));
    records.Step("state-init", true, 0);

    records.StartStep();
    // No tokens are released on this path, because CreateBoxBeams itself removes the beams it made
    // when one of them fails.
    if (!CreateBoxBeams(entry.owner, center, half_extent, entry.beams, error)) {
        records.Step("create-beams", false, entry.beams.size());
        SetLastError(error);
        return false;
    }
    records.Step("create-beams", true, entry.beams.size());

    if (blockerFieldsReady_) {
        records.StartStep();
        // Wall failures go into a separate string, because the activation still succeeds and must
        // return with the caller's error empty.
        std::string scratch;
        const bool walled = CreateBoxBlockers(entry.owner, center, half_extent, entry.style.inset,
                                              entry.blockers, scratch);
        if (!walled) {
            records.Step("create-blockers", false, entry.beams.size(), entry.blockers.size());
            // Empties the list, so a box has either its complete set of walls or none.
            ReleaseTokens(entry.blockers, entry.owner, "blocker");
            if (!scratch.empty()) {
                SetLastError(scratch);
            }
        } else {
            records.Step("create-blockers", true, entry.beams.size(), entry.blockers.size());
        }
    }

    records.StartStep();
    // Counted before the move below, which hands the token lists over and leaves nothing reliable
    // to count.
    const std::size_t beams = entry.beams.size();
    const std::size_t blockers = entry.blockers.size();
    try {
        entries_.push_back(std::move(entry));
    } catch (...) {
        // A failed push_back leaves `entry` whole.
        records.Step("push-state", false, beams, blockers);
        // The entry never reached entries_, so no later clear could find these entities; they have
        // to be removed here.
        ReleaseTokens(entry.blockers, entry.owner, "blocker");
        ReleaseTokens(entry.beams, entry.owner, "beam");
        return Refuse(error, kBoundaryStateAllocation);
    }
    records.Step("push-state", true, beams, blockers);
    // Bookkeeping only: timed for the records, nothing printed.
    records.StartStep();
    records.Step("sync-status", true, beams, blockers);
    records.StartStep();
    records.Step("log-activation", true, beams, blockers);
    lastError_.clear();
    records.Total(beams, blockers);
    return true;
}

bool TrainingBoundaryService::ActivatePolygon(std::string_view owner,
                                              std::span<const TrainingPoint> points,
                                              const TrainingBoundaryStyle& style, bool polygon,
                                              bool closed, std::string& error,
                                              bool highlight) noexcept {
    gameThreadCheck_.Check("TrainingBoundaryService");
    error.clear();
    ActivationRecords records(diagnostics_, owner);
    records.Polygon(polygon, closed, points.size());
    if (owner.empty() || owner.size() > kMaxOwnerLength) {
        return Refuse(error, kOwnerInvalid);
    }

    records.StartStep();
    ClearOwner(owner);
    records.Step("clear-existing", true, 0);

    if (!CanDrawEntities()) {
        return Refuse(error, kPolygonNotReady);
    }

    // An enforced polygon falls under the outline limits even when closed is false. Two points are
    // therefore accepted only when both flags are false, as an open guide line.
    const bool closedRule = polygon || closed;
    const std::size_t least = closedRule ? kTrainingBoundaryMinPoints : kTrainingGuideLineMinPoints;
    const std::size_t most = closedRule ? kTrainingBoundaryMaxPoints : kTrainingGuideLineMaxPoints;
    if (points.size() < least || points.size() > most) {
        const StageText low = StageText::Decimal(least);
        const StageText high = StageText::Decimal(most);
        const StageText count = StageText::Decimal(points.size());
        // For a polygon of two points this reads: Training polygon boundary requires 3-16 points;
        // received 2.
        runtime::AssignErrorJoined(error, closedRule ? kPolygonPrefix : kGuideLinePrefix,
                                   low.View(), "-", high.View(), " points; received ", count.View(),
                                   ".");
        SetLastError(error);
        return false;
    }
    for (const TrainingPoint& point : points) {
        if (!ValidCoordinate(point.x) || !ValidCoordinate(point.y) || !ValidCoordinate(point.z)) {
            return Refuse(error, closedRule ? kPolygonCoordinate : kGuideLineCoordinate);
        }
    }

    records.StartStep();
    TrainingBoundaryEntry entry;
    try {
        entry.owner.assign(owner);
        // The points are copied because the entry outlives the call, while the span belongs to the
        // caller.
        entry.points.assign(points.begin(), points.end());
    } catch (...) {
        records.Step("state-init", false, 0);
        return Refuse(error, kPolygonStateAllocation);
    }
    entry.kind = polygon ? TrainingBoundaryKind::kPolygon : TrainingBoundaryKind::kPreview;
    // The centre is the mean of the corners, not of the area, so extra points on one side pull it
    // there. The square (0,0), (10,0), (10,10), (0,10) gives (5,5); adding (5,0) gives (25/5,
    // 20/5) = (5,4). The count is at least 2 after the checks above, so the division is always
    // defined.
    double sumX = 0.0;
    double sumY = 0.0;
    double sumZ = 0.0;
    for (const TrainingPoint& point : points) {
        sumX += point.x;
        sumY += point.y;
        sumZ += point.z;
    }
    const auto count = static_cast<double>(points.size());
    entry.center = {static_cast<float>(sumX / count), static_cast<float>(sumY / count),
                    static_cast<float>(sumZ / count)};
    entry.style = ClampedStyle(style, kPolygonInsetLimit);
    records.Step("state-init", true, 0);

    records.StartStep();
    if (!CreatePolylineBeams(entry.owner, entry.points, closed, entry.beams, error, highlight)) {
        records.Step("create-beams", false, entry.beams.size());
        SetLastError(error);
        return false;
    }
    records.Step("create-beams", true, entry.beams.size());

    records.StartStep();
    const std::size_t beams = entry.beams.size();
    try {
        entries_.push_back(std::move(entry));
    } catch (...) {
        // A failed push_back leaves `entry` whole.
        records.Step("push-state", false, beams);
        // Only beams need releasing, since no blocker is ever made on this path.
        ReleaseTokens(entry.beams, entry.owner, "beam");
        return Refuse(error, kPolygonStateAllocation);
    }
    lastError_.clear();
    records.Step("push-state", true, beams);
    records.Total(beams);
    return true;
}

// Passing false for polygon makes the entry a preview, which is drawn but never holds a player. It
// takes the owner's single place, so an enforced boundary under the same name is removed by this
// call.
bool TrainingBoundaryService::ActivateEditorPreview(std::string_view owner,
                                                    std::span<const TrainingPoint> points,
                                                    bool closed, std::string& error,
                                                    bool highlight) noexcept {
    return ActivatePolygon(owner, points, TrainingBoundaryStyle{}, false, closed, error, highlight);
}

void TrainingBoundaryService::ClearOwner(std::string_view owner) noexcept {
    gameThreadCheck_.Check("TrainingBoundaryService");
    // The first match is enough: both activations clear an owner before storing it, so no two
    // entries share a name.
    const auto found = std::find_if(
        entries_.begin(), entries_.end(),
        [&](const TrainingBoundaryEntry& entry) { return SameOwner(entry.owner, owner); });
    if (found == entries_.end()) {
        return;
    }
    ReleaseTokens(found->blockers, found->owner, "blocker");
    ReleaseTokens(found->beams, found->owner, "beam");
    // Erasing shifts the later entries down and keeps their activation order, so pointers and
    // spans taken from entries_ earlier must not be used afterwards.
    entries_.erase(found);
}

// An empty name finds nothing, because neither activation stores one.
const TrainingBoundaryEntry* TrainingBoundaryService::FindEntry(
    std::string_view owner) const noexcept {
    for (const TrainingBoundaryEntry& entry : entries_) {
        if (SameOwner(entry.owner, owner)) {
            return &entry;
        }
    }
    return nullptr;
}

// The text stays until a later failure replaces it or a successful activation or a Reset clears
// it.
void TrainingBoundaryService::SetLastError(std::string_view text) noexcept {
    runtime::AssignErrorView(lastError_, text);
}

}  // namespace vorelix::training
