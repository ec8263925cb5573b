/*
 * Turns a player's shots into ordered 3D points, either the corners of a boundary polygon or the
 * points of a guide line, and prints them to chat and log as text to paste elsewhere. Weapon-fire
 * events raise a shot counter, and bullet impacts become points under a one-point-per-shot rule.
 * Both captures use the same point record and nudge planner, and starting one ends the other. A
 * capture must be started first, and it belongs to one player session; removing, nudging or ending
 * is refused to others. Previews are redrawn as points change, and ending a boundary can also
 * confine the player inside it for a trial.
 */
#include "nades/core/lineup/boundary_capture.h"

#include <cmath>
#include <new>
#include <utility>

#include "content/scenario/training_boundary_shape.h"
#include "nades/tools/polygon_interior.h"
#include "nades/tools/pose_commands.h"
#include "os/clock.h"
#include "players/player_service.h"
#include "runtime/assign_error.h"
#include "runtime/log.h"
#include "runtime/text_trim.h"
#include "runtime/world_position.h"
#include "training/services/pre_aim_scene_entities.h"
#include "training/services/training_boundary_service.h"

namespace vorelix::nades {
namespace {

using CapturedPoint = std::array<float, 3>;

// The guide line texts pair a message key with English text and go out through ReplyLocalized.
// Placeholders such as {0} are filled by position, so the order of the argument arrays in the
// methods below must match them.
constexpr NadesReplyText kGuideStarted = {
    "nades.lineCapture.started",
    "[Nades] Prefire guide line capture started. Shoot route points in order; every shot after "
    "the first connects a beam. Type .lineend to output the data."};
constexpr NadesReplyText kGuidePointLimitText = {
    "nades.lineCapture.pointLimit",
    "[Nades] Prefire guide line capture reached the point limit. Type .lineend or restart with "
    ".linestart."};
constexpr NadesReplyText kGuideInvalidPoint = {
    "nades.lineCapture.invalidPoint",
    "[Nades] Prefire guide point is outside the supported coordinate range."};
constexpr NadesReplyText kGuidePointFailed = {"nades.lineCapture.pointFailed",
                                              "[Nades] Prefire guide point could not be saved."};
constexpr NadesReplyText kGuidePointAdded = {"nades.lineCapture.pointAdded",
                                             "[Nades] Prefire guide point {0} saved."};
constexpr NadesReplyText kGuideSegmentAdded = {
    "nades.lineCapture.segmentAdded", "[Nades] Prefire guide point {0} saved and connected."};
constexpr NadesReplyText kGuidePreviewFailed = {"nades.lineCapture.previewFailed",
                                                "[Nades] Prefire guide preview failed: {0}"};
constexpr NadesReplyText kGuideNotActive = {"nades.lineCapture.notActive",
                                            "[Nades] Prefire guide line capture is not active."};
constexpr NadesReplyText kGuidePointNotActive = {
    "nades.lineCapture.pointNotActive", "[Nades] Prefire guide point capture is not active."};
constexpr NadesReplyText kGuideMinimumPoints = {
    "nades.lineCapture.minimumPoints",
    "[Nades] Prefire guide line capture needs at least 2 points before .lineend."};
constexpr NadesReplyText kGuideOutputHeader = {"nades.lineCapture.outputHeader",
                                               "[Nades] Prefire guide line points:"};
constexpr NadesReplyText kGuideOutputHint = {
    "nades.lineCapture.outputHint",
    "[Nades] Paste these guide point lines into the Prefire route data."};
constexpr NadesReplyText kGuideBackNoPoints = {
    "nades.lineCapture.backNoPoints",
    "[Nades] Prefire guide point capture has no points to remove."};
// {0} is the 1-based number the removed point had and {1} the count left: removing from five
// points reports 5 and 4.
constexpr NadesReplyText kGuidePointRemoved = {
    "nades.lineCapture.pointRemoved",
    "[Nades] Prefire guide point {0} removed. {1} point(s) remain."};
constexpr NadesReplyText kGuideNudgeInvalidDelta = {
    "nades.lineCapture.nudgeInvalidDelta", "[Nades] Prefire guide point nudge delta is invalid."};
constexpr NadesReplyText kGuideNudgeNoPoints = {
    "nades.lineCapture.nudgeNoPoints",
    "[Nades] Shoot one Prefire guide point before nudging the latest point."};
constexpr NadesReplyText kGuideNudgeIndexRange = {
    "nades.lineCapture.nudgeIndexRange", "[Nades] Prefire guide point index must be 1-{0}."};
constexpr NadesReplyText kGuideNudgeInvalidAxis = {
    "nades.lineCapture.nudgeInvalidAxis",
    "[Nades] Prefire guide point nudge axis must be x, y, or z."};
constexpr NadesReplyText kGuideNudgeTooFar = {
    "nades.lineCapture.nudgeTooFar",
    "[Nades] Prefire guide point nudge would move the point too far."};
// {0} is the point number, {1} the change such as "x+2.000", and {2} to {4} the new coordinates,
// in the order NudgeGuidePoint builds its array.
constexpr NadesReplyText kGuidePointNudged = {
    "nades.lineCapture.pointNudged",
    "[Nades] Prefire guide point {0} nudged {1} -> ({2}, {3}, {4})."};

// The boundary texts are plain English without keys and go out through Reply, so the server's
// locale has no effect on them.
constexpr std::string_view kBoundaryUnavailable = "[Nades] Boundary capture is unavailable.";
constexpr std::string_view kBoundaryStarted[] = {
    "[Nades] Boundary capture started. Shoot vertices in order, then type .boundend.",
    "[Nades] Use .boundclear to clear the preview.",
    "[Nades] Use .boundback to remove the latest point.",
    "[Nades] After shooting a point, type x+2, x-2, y+2, or z-1 to nudge the latest point; add an "
    "index like x-2 1 to nudge point 1."};
constexpr std::string_view kBoundaryInvalidImpact =
    "[Nades] Ignored invalid boundary impact point.";
constexpr std::string_view kBoundaryPointLimitText =
    "[Nades] Boundary capture reached the point limit. Type .boundend or .boundclear.";
constexpr std::string_view kBoundaryPointFailed =
    "[Nades] Boundary capture point allocation failed.";
constexpr std::string_view kBoundaryNotActive = "[Nades] Boundary capture is not active.";
constexpr std::string_view kBoundaryMinimumPoints =
    "[Nades] Boundary capture needs at least 3 points before .boundend.";
constexpr std::string_view kBoundaryValidationFailed =
    "[Nades] Boundary capture validation allocation failed.";
constexpr std::string_view kBoundaryTryActive =
    "[Nades] Boundary try is active. Type .boundclear to clear the movement limit.";
constexpr std::string_view kBoundaryTryUnavailable = "[Nades] Boundary try is unavailable.";
constexpr std::string_view kBoundaryNoPoints = "[Nades] Boundary capture has no points to remove.";
constexpr std::string_view kBoundaryNudgeInvalidDelta = "[Nades] Boundary nudge delta is invalid.";
constexpr std::string_view kBoundaryNudgeNoPoints =
    "[Nades] Shoot one boundary point before nudging the latest point.";
constexpr std::string_view kBoundaryNudgeInvalidAxis =
    "[Nades] Boundary nudge axis must be x, y, or z.";
constexpr std::string_view kBoundaryNudgeTooFar =
    "[Nades] Boundary nudge would move the point too far.";
// Put in front of error strings that come back from validation or from a failed try, which are
// sent as chat lines of their own.
constexpr std::string_view kCaptureReplyPrefix = "[Nades] ";

// Fallback for a preview that failed without giving a reason, so that callers testing for a
// non-empty error still have something to send.
constexpr std::string_view kBoundaryPreviewFailedText =
    "Nades boundary preview could not be rendered.";
// Becomes the {0} argument of kGuidePreviewFailed, which already carries the chat prefix.
constexpr std::string_view kGuidePreviewFailedText =
    "Nades Prefire guide preview could not be rendered.";
constexpr std::string_view kCaptureUnknownError = "unknown error";

// The preview draws the outline on the points; the try holds the player 1 unit inside.
constexpr training::TrainingBoundaryStyle kBoundaryPreviewStyle = {4.0F, 2, 36.0F, 72.0F};
constexpr training::TrainingBoundaryStyle kBoundaryTryStyle = {1.0F, 2, 36.0F, 72.0F};

// The one coordinate test for new and for nudged points, so a nudge cannot store a position that a
// shot would have been refused.
bool IsFinitePoint(const CapturedPoint& point) noexcept {
    return runtime::IsFiniteWorldPosition(point[0], point[1], point[2]);
}

// Copies the stored arrays into the boundary service's point type, keeping their order, since the
// order defines the polygon's edges. It can throw std::bad_alloc; the callers in this file run it
// under a handler.
std::vector<training::TrainingPoint> ToTrainingPoints(std::span<const CapturedPoint> points) {
    std::vector<training::TrainingPoint> out;
    out.reserve(points.size());
    for (const CapturedPoint& point : points) {
        out.push_back({point[0], point[1], point[2]});
    }
    return out;
}

// The one-point-per-shot rule: a new shot since the last point gives a point; the same shot
// none; with no shot seen at all, impacts are thinned by time.
bool ShotGivesPoint(const NadesPointCapture& capture, std::int64_t now) noexcept {
    // Example: with shotCount 3 and shotCountAtLastPoint 2 the impact gives a point, and
    // MarkPointAppended then stores 3. A second impact of the same bullet, say behind a thin wall,
    // finds 3 and 3 and falls through to the next test.
    if (capture.shotCount != capture.shotCountAtLastPoint) {
        return true;
    }
    // Equal counters above zero mean this shot has already given its point, however much time has
    // passed.
    if (capture.shotCount != 0) {
        return false;
    }
    // Reached only while no shot has been counted since Restart. A lastPointTime of 0 stands for
    // "no point yet" and accepts the first impact; later ones must come more than kImpactSpacingNs
    // after the last accepted point.
    return capture.lastPointTime == 0 ||
           now - capture.lastPointTime > BoundaryCapture::kImpactSpacingNs;
}

// Call it only once the point is really stored. A rejected impact then leaves the shot unused, and
// a later impact of the same shot can still give the point.
void MarkPointAppended(NadesPointCapture& capture, std::int64_t now) noexcept {
    capture.lastPointTime = now;
    if (capture.shotCount != 0) {
        capture.shotCountAtLastPoint = capture.shotCount;
    }
}

// One value for each way a nudge can end. Both nudge methods switch over all of them, so a new
// value needs a reply in each.
enum class NudgeOutcome { kInvalidDelta, kNoPoints, kIndexRange, kInvalidAxis, kTooFar, kMoved };

// The nudge's tests in their order; on kMoved `target` (0-based) and `moved` say what moves
// where.
NudgeOutcome PlanNudge(std::span<const CapturedPoint> points, char axis, float delta,
                       std::optional<std::uint64_t> index, std::size_t& target,
                       CapturedPoint& moved) noexcept {
    // NaN and infinity are refused before any arithmetic, and a zero delta is refused because it
    // would move nothing.
    if (!std::isfinite(delta) || delta == 0.0F) {
        return NudgeOutcome::kInvalidDelta;
    }
    if (points.empty()) {
        return NudgeOutcome::kNoPoints;
    }
    // The index is 1-based as the player types it. Zero has to be caught here, because the
    // subtraction below would wrap around on an unsigned value.
    if (index.has_value() && (*index == 0 || *index > points.size())) {
        return NudgeOutcome::kIndexRange;
    }
    // With three points, index 1 gives target 0, and no index gives target 2, the latest point.
    target = index.has_value() ? static_cast<std::size_t>(*index - 1) : points.size() - 1;
    // The change is made on a copy. The stored point stays as it was until the caller sees kMoved
    // and writes the copy back.
    moved = points[target];
    switch (runtime::AsciiLower(axis)) {
        case 'x':
            moved[0] += delta;
            break;
        case 'y':
            moved[1] += delta;
            break;
        case 'z':
            moved[2] += delta;
            break;
        default:
            return NudgeOutcome::kInvalidAxis;
    }
    // The range test comes after the addition, because a finite delta can still push a valid
    // coordinate out of range.
    return IsFinitePoint(moved) ? NudgeOutcome::kMoved : NudgeOutcome::kTooFar;
}

// "x+2.000", "z-1.000": the axis, its sign and the delta.
std::string NudgeChange(char axis, float delta) {
    // The axis is lowered here as in PlanNudge, so "X+2" is accepted and echoed as "x+2.000".
    std::string change(1, runtime::AsciiLower(axis));
    // Only the plus has to be added; a negative number brings its own minus sign.
    if (delta >= 0.0F) {
        change += '+';
    }
    change += FormatCoordinate(delta);
    return change;
}

// "X Y Z", each "%.3f": one guide point line.
std::string GuidePointLine(const CapturedPoint& point) {
    // Separated by single spaces without commas or brackets, unlike the boundary's JSON points.
    return FormatCoordinate(point[0]) + " " + FormatCoordinate(point[1]) + " " +
           FormatCoordinate(point[2]);
}

}  // namespace

// Indented by four spaces to sit inside the "points" array that PrintBoundaryJson opens. For (1,
// 2, 3) with a comma the line is `{ "x": 1.000, "y": 2.000, "z": 3.000 },` after the indent. The
// caller leaves the comma out on the last point, since JSON allows no trailing one.
std::string FormatBoundaryJsonPoint(const std::array<float, 3>& point, bool comma) {
    std::string line = "    { \"x\": " + FormatCoordinate(point[0]) +
                       ", \"y\": " + FormatCoordinate(point[1]) +
                       ", \"z\": " + FormatCoordinate(point[2]) + " }";
    if (comma) {
        line += ',';
    }
    return line;
}

// Keeps references only, so the context, the host and the guide entities must outlive this object.
BoundaryCapture::BoundaryCapture(NadesModuleContext& context, NadesFeatureHost& host,
                                 training::PreAimSceneEntities& guides) noexcept
    : ctx_(context), host_(host), guides_(guides) {}

// ---- Starting and ending ---------------------------------------------------------------------

void BoundaryCapture::StartBoundaryCapture(const players::PlayerRef& player) noexcept {
    // Players who may not capture are turned away without a reply and before any state changes.
    if (!MayCapture(player)) {
        return;
    }
    training::TrainingBoundaryService* service = ctx_.bindings.boundary;
    // Tested before anything is cleared, so a start that cannot work leaves a running capture and
    // its drawings as they are.
    if (service == nullptr) {
        Reply(player.slot, kBoundaryUnavailable);
        return;
    }
    host_.ClearCommandWallEdit("boundstart", false);
    // At most one of the two captures is active at a time. Otherwise one shot would add a point to
    // both.
    if (guideLine_.active) {
        ClearGuideLineCapture();
    }
    guides_.RemoveGuides();
    boundary_.points.clear();
    boundaryTry_ = false;
    // Removes what an earlier capture left in the service, be it a preview or an active try. Both
    // are registered under kBoundaryOwner, so one call covers either.
    service->ClearOwner(kBoundaryOwner);
    Restart(boundary_, player);
    for (const std::string_view line : kBoundaryStarted) {
        Reply(player.slot, line);
    }
}

void BoundaryCapture::StartGuideLineCapture(const players::PlayerRef& player) noexcept {
    if (!MayCapture(player)) {
        return;
    }
    host_.ClearCommandWallEdit("linestart", false);
    // Also lifts a boundary try that is still holding a player, not only an unfinished boundary
    // capture.
    ClearBoundaryCapture();
    ClearGuideLineCapture();
    guides_.RemoveGuides();
    Restart(guideLine_, player);
    ReplyLocalized(player.slot, kGuideStarted);
}

// Ends the capture in stages: ownership, point count, polygon validation, the optional try, then
// the printing. A refusal at an early stage returns with the capture still active and its points
// kept, so the player can add, remove or nudge points and end it again.
void BoundaryCapture::EndBoundaryCapture(const players::PlayerRef& player,
                                         bool try_boundary) noexcept {
    if (!Owns(boundary_, player)) {
        Reply(player.slot, kBoundaryNotActive);
        return;
    }
    if (boundary_.points.size() < training::kTrainingBoundaryMinPoints) {
        Reply(player.slot, kBoundaryMinimumPoints);
        return;
    }
    std::vector<Point> points;
    std::string error;
    try {
        // The copy is made inside the handler because this method is noexcept, and an escaping
        // std::bad_alloc would end the process.
        points = boundary_.points;
        // Validation comes before the try and the output, so a polygon it refuses is neither used
        // as a limit nor printed. The reason goes to the player with the chat prefix.
        if (!training::ValidateTrainingBoundaryPolygon(ToTrainingPoints(points), error)) {
            Reply(player.slot, std::string(kCaptureReplyPrefix) + error);
            return;
        }
    } catch (const std::bad_alloc&) {
        Reply(player.slot, kBoundaryValidationFailed);
        return;
    }
    bool tried = false;
    bool printing = false;
    try {
        if (try_boundary) {
            tried = ActivateBoundaryTry(player, points);
        }
        // Runs for a plain end and after a failed try. A failed try may have replaced the outline
        // and then cleared it, so the preview is drawn again from the points still held.
        if (!tried && !RenderBoundaryPreview(error) && !error.empty()) {
            Reply(player.slot, error);
        }
        if (try_boundary && !tried) {
            return;  // the capture stays with its points for another try
        }
        // Marks the point of no return for the handler below: from here on, running out of memory
        // loses output but still ends the capture.
        printing = true;
        PrintBoundaryJson(player, points);
        if (tried) {
            Reply(player.slot, kBoundaryTryActive);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: a try that could not be made leaves the capture as it was; once the
        // printing began the capture ends all the same.
        if (!printing) {
            return;
        }
    }
    // Only the capture ends here. The service is not cleared, so the preview outline or the active
    // try stays until a later clear or start.
    boundary_.points.clear();
    boundary_.active = false;
}

void BoundaryCapture::EndGuideLineCapture(const players::PlayerRef& player) noexcept {
    if (!Owns(guideLine_, player)) {
        ReplyLocalized(player.slot, kGuideNotActive);
        return;
    }
    // Checked before printing; with too few points the capture stays active and the player can go
    // on shooting.
    if (guideLine_.points.size() < training::kTrainingGuideLineMinPoints) {
        ReplyLocalized(player.slot, kGuideMinimumPoints);
        return;
    }
    try {
        PrintGuideLineOutput(player, guideLine_.points);
    } catch (const std::bad_alloc&) {
        // Out of memory while printing: the capture ends all the same.
    }
    // Drops the points but not the drawn beams, which stay up until a later start removes them.
    ClearGuideLineCapture();
}

// Ends the capture, the preview and the try together, whoever owns them; there is no ownership
// test here, so callers decide who may use it. It can be called with nothing active.
void BoundaryCapture::ClearBoundaryCapture() noexcept {
    boundary_.points.clear();
    boundary_.active = false;
    boundaryTry_ = false;
    if (ctx_.bindings.boundary != nullptr) {
        ctx_.bindings.boundary->ClearOwner(kBoundaryOwner);
    }
}

void BoundaryCapture::ClearGuideLineCapture() noexcept {
    guideLine_.points.clear();
    guideLine_.active = false;
}

// Forgets all state, including owners and shot counters, without calling the boundary service or
// the guide entities. Use ClearBoundaryCapture where the drawn outline or the movement limit has
// to go too.
void BoundaryCapture::Reset() noexcept {
    boundary_ = NadesPointCapture{};
    guideLine_ = NadesPointCapture{};
    boundaryTry_ = false;
}

// ---- Points ----------------------------------------------------------------------------------

void BoundaryCapture::OnCaptureWeaponFire(const events::WeaponFireEvent& event) noexcept {
    if (!ctx_.status.active || event.playerSlot < 0) {
        return;
    }
    // Matching by slot is enough for counting. Whether the slot still holds the session that
    // started the capture is checked in ResolveOwner, before a point is added.
    if (boundary_.active && event.playerSlot == boundary_.owner.slot) {
        ++boundary_.shotCount;
    }
    if (guideLine_.active && event.playerSlot == guideLine_.owner.slot) {
        ++guideLine_.shotCount;
    }
}

void BoundaryCapture::OnCaptureBulletImpact(const events::PositionEvent& event) noexcept {
    // The test for a missing player service is required here, because ResolveOwner dereferences
    // that pointer without checking it.
    if (!ctx_.status.active || ctx_.bindings.players == nullptr ||
        (!boundary_.active && !guideLine_.active) || event.playerSlot < 0) {
        return;
    }
    const Point position = {event.x, event.y, event.z};
    try {
        if (boundary_.active && event.playerSlot == boundary_.owner.slot) {
            // The owner is resolved again on every impact, so shots by someone who has since taken
            // over the slot add nothing.
            if (const std::optional<players::PlayerRef> owner = ResolveOwner(boundary_)) {
                AddBoundaryPoint(*owner, position);
            }
        }
        if (guideLine_.active && event.playerSlot == guideLine_.owner.slot) {
            if (const std::optional<players::PlayerRef> owner = ResolveOwner(guideLine_)) {
                AddGuidePoint(*owner, position);
            }
        }
    } catch (const std::bad_alloc&) {
        // Out of memory in a reply: the point, if appended, stays.
    }
}

void BoundaryCapture::AddBoundaryPoint(const players::PlayerRef& player, const Point& position) {
    // An unusable position is reported before the shot rule runs and does not use up the shot.
    if (!IsFinitePoint(position)) {
        Reply(player.slot, kBoundaryInvalidImpact);
        return;
    }
    const std::int64_t now = os::SteadyNowNs();
    if (!ShotGivesPoint(boundary_, now)) {
        return;
    }
    // Tested after the shot rule, so the extra impacts of a shot that has just filled the capture
    // do not bring up the limit message.
    if (boundary_.points.size() >= kBoundaryPointLimit) {
        Reply(player.slot, kBoundaryPointLimitText);
        return;
    }
    try {
        boundary_.points.push_back(position);
    } catch (const std::bad_alloc&) {
        Reply(player.slot, kBoundaryPointFailed);
        return;
    }
    // Comes right after the append and before the preview and replies, which can fail. The point
    // counts as taken from its shot even if nothing can be drawn or said about it.
    MarkPointAppended(boundary_, now);
    std::string error;
    if (!RenderBoundaryPreview(error) && !error.empty()) {
        Reply(player.slot, error);
    }
    Reply(player.slot,
          "[Nades] Boundary point " + std::to_string(boundary_.points.size()) + " captured.");
}

void BoundaryCapture::AddGuidePoint(const players::PlayerRef& player, const Point& position) {
    const std::int64_t now = os::SteadyNowNs();
    if (!ShotGivesPoint(guideLine_, now)) {
        return;
    }
    if (guideLine_.points.size() >= kGuidePointLimit) {
        ReplyLocalized(player.slot, kGuidePointLimitText);
        return;
    }
    // The lift raises the point above the surface that was hit. The lifted position is the one
    // tested, stored, drawn and printed, so it must not be added again when the output is used.
    const Point point = {position[0], position[1], position[2] + kGuideLift};
    if (!IsFinitePoint(point)) {
        ReplyLocalized(player.slot, kGuideInvalidPoint);
        return;
    }
    try {
        guideLine_.points.push_back(point);
    } catch (const std::bad_alloc&) {
        ReplyLocalized(player.slot, kGuidePointFailed);
        return;
    }
    MarkPointAppended(guideLine_, now);
    const std::size_t count = guideLine_.points.size();
    const std::string number = std::to_string(count);
    const std::string_view numbers[] = {number};
    // A single point has nothing to connect to, so it is confirmed without a beam.
    if (count == 1) {
        ReplyLocalized(player.slot, kGuidePointAdded, numbers);
        return;
    }
    std::string error;
    // Only the new beam is made and the earlier ones stay: the third point adds the segment from
    // points[1] to points[2]. Removing or nudging a point goes through RefreshGuidePreview and the
    // whole line instead.
    const training::GuideSegment segment = {guideLine_.points[count - 2],
                                            guideLine_.points[count - 1]};
    if (guides_.CreateGuideSegment(segment, error)) {
        ReplyLocalized(player.slot, kGuideSegmentAdded, numbers);
        return;
    }
    const std::string_view reason[] = {error.empty() ? kCaptureUnknownError
                                                     : std::string_view(error)};
    // A beam that cannot be made does not undo the point. The player is told of the failure and
    // then that the point itself was saved.
    ReplyLocalized(player.slot, kGuidePreviewFailed, reason);
    ReplyLocalized(player.slot, kGuidePointAdded, numbers);
}

void BoundaryCapture::RemoveLastBoundaryPoint(const players::PlayerRef& player) noexcept {
    if (!Owns(boundary_, player)) {
        Reply(player.slot, kBoundaryNotActive);
        return;
    }
    if (boundary_.points.empty()) {
        Reply(player.slot, kBoundaryNoPoints);
        return;
    }
    // Taken before the pop, when the count equals the 1-based number of the last point. The shot
    // counters are left alone, so further impacts of the same shot cannot bring the point back.
    const std::size_t removed = boundary_.points.size();
    boundary_.points.pop_back();
    try {
        if (boundary_.points.size() >= 2) {
            std::string error;
            if (!RenderBoundaryPreview(error) && !error.empty()) {
                Reply(player.slot, error);
            }
        } else {
            // With fewer than two points RenderBoundaryPreview returns without touching the
            // service, so the old outline has to be cleared here or it would stay visible.
            boundaryTry_ = false;
            if (ctx_.bindings.boundary != nullptr) {
                ctx_.bindings.boundary->ClearOwner(kBoundaryOwner);
            }
        }
        Reply(player.slot, "[Nades] Boundary point " + std::to_string(removed) + " removed. " +
                               std::to_string(boundary_.points.size()) + " point(s) remain.");
    } catch (const std::bad_alloc&) {
        // Out of memory in a reply: the point is gone all the same.
    }
}

void BoundaryCapture::RemoveLastGuidePoint(const players::PlayerRef& player) noexcept {
    if (!Owns(guideLine_, player)) {
        ReplyLocalized(player.slot, kGuidePointNotActive);
        return;
    }
    if (guideLine_.points.empty()) {
        ReplyLocalized(player.slot, kGuideBackNoPoints);
        return;
    }
    const std::size_t removed = guideLine_.points.size();
    guideLine_.points.pop_back();
    try {
        // Rebuilds the line from the remaining points, or removes the beams when fewer than two
        // are left.
        RefreshGuidePreview(player.slot);
        const std::string before = std::to_string(removed);
        const std::string after = std::to_string(guideLine_.points.size());
        const std::string_view arguments[] = {before, after};
        ReplyLocalized(player.slot, kGuidePointRemoved, arguments);
    } catch (const std::bad_alloc&) {
        // Out of memory in a reply: the point is gone all the same.
    }
}

// ---- Nudges ----------------------------------------------------------------------------------

bool BoundaryCapture::NudgeBoundaryPoint(const players::PlayerRef& player, char axis, float delta,
                                         std::optional<std::uint64_t> index) noexcept {
    // False means only that this player owns no active boundary capture. Once ownership holds the
    // method returns true, even for a refused nudge, because the input has been dealt with and
    // answered.
    if (!Owns(boundary_, player)) {
        return false;
    }
    try {
        std::size_t target = 0;
        Point moved{};
        switch (PlanNudge(boundary_.points, axis, delta, index, target, moved)) {
            case NudgeOutcome::kInvalidDelta:
                Reply(player.slot, kBoundaryNudgeInvalidDelta);
                return true;
            case NudgeOutcome::kNoPoints:
                Reply(player.slot, kBoundaryNudgeNoPoints);
                return true;
            case NudgeOutcome::kIndexRange:
                Reply(player.slot, "[Nades] Boundary point index must be 1-" +
                                       std::to_string(boundary_.points.size()) + ".");
                return true;
            case NudgeOutcome::kInvalidAxis:
                Reply(player.slot, kBoundaryNudgeInvalidAxis);
                return true;
            case NudgeOutcome::kTooFar:
                Reply(player.slot, kBoundaryNudgeTooFar);
                return true;
            case NudgeOutcome::kMoved:
                break;
        }
        // The only write to the stored points, reached after every test has passed. With a single
        // point the redraw that follows draws nothing and reports no error.
        boundary_.points[target] = moved;
        std::string error;
        if (!RenderBoundaryPreview(error) && !error.empty()) {
            Reply(player.slot, error);
        }
        Reply(player.slot, "[Nades] Boundary point " + std::to_string(target + 1) + " nudged " +
                               NudgeChange(axis, delta) + " -> (" + FormatCoordinate(moved[0]) +
                               ", " + FormatCoordinate(moved[1]) + ", " +
                               FormatCoordinate(moved[2]) + ").");
    } catch (const std::bad_alloc&) {
        // Out of memory in a reply: the nudge was the owner's all the same.
    }
    return true;
}

bool BoundaryCapture::NudgeGuidePoint(const players::PlayerRef& player, char axis, float delta,
                                      std::optional<std::uint64_t> index) noexcept {
    // Same contract as NudgeBoundaryPoint: false without ownership, true for a nudge that was
    // handled or refused.
    if (!Owns(guideLine_, player)) {
        return false;
    }
    try {
        std::size_t target = 0;
        Point moved{};
        const std::int32_t slot = player.slot;
        switch (PlanNudge(guideLine_.points, axis, delta, index, target, moved)) {
            case NudgeOutcome::kInvalidDelta:
                ReplyLocalized(slot, kGuideNudgeInvalidDelta);
                return true;
            case NudgeOutcome::kNoPoints:
                ReplyLocalized(slot, kGuideNudgeNoPoints);
                return true;
            case NudgeOutcome::kIndexRange: {
                const std::string count = std::to_string(guideLine_.points.size());
                const std::string_view arguments[] = {count};
                ReplyLocalized(slot, kGuideNudgeIndexRange, arguments);
                return true;
            }
            case NudgeOutcome::kInvalidAxis:
                ReplyLocalized(slot, kGuideNudgeInvalidAxis);
                return true;
            case NudgeOutcome::kTooFar:
                ReplyLocalized(slot, kGuideNudgeTooFar);
                return true;
            case NudgeOutcome::kMoved:
                break;
        }
        guideLine_.points[target] = moved;
        // A moved point can belong to two beams, the one before it and the one after, so the whole
        // line is rebuilt.
        RefreshGuidePreview(slot);
        const std::string number = std::to_string(target + 1);
        const std::string change = NudgeChange(axis, delta);
        const std::string x = FormatCoordinate(moved[0]);
        const std::string y = FormatCoordinate(moved[1]);
        const std::string z = FormatCoordinate(moved[2]);
        // The array holds views into the strings above, which must stay alive until the reply has
        // been sent.
        const std::string_view arguments[] = {number, change, x, y, z};
        ReplyLocalized(slot, kGuidePointNudged, arguments);
    } catch (const std::bad_alloc&) {
        // Out of memory in a reply: the nudge was the owner's all the same.
    }
    return true;
}

// ---- Previews, the try and the output --------------------------------------------------------

bool BoundaryCapture::RenderBoundaryPreview(std::string& error) noexcept {
    error.clear();
    training::TrainingBoundaryService* service = ctx_.bindings.boundary;
    const std::size_t count = boundary_.points.size();
    // Having nothing to draw counts as success. A false return therefore means a real failure, and
    // callers can report it without checking the point count first.
    if (!boundary_.active || service == nullptr || count < 2) {
        return true;
    }
    try {
        const std::vector<training::TrainingPoint> points = ToTrainingPoints(boundary_.points);
        // Two points make a single edge and pass false for count > 2; from three points on it is
        // true. The flag before it is false here and true in the try.
        if (service->ActivatePolygon(kBoundaryOwner, points, kBoundaryPreviewStyle, false,
                                     count > 2, error)) {
            return true;
        }
    } catch (const std::bad_alloc&) {
        // Drops any partial text, so the fallback below supplies the message.
        error.clear();
    }
    if (error.empty()) {
        runtime::AssignErrorView(error, kBoundaryPreviewFailedText);
    }
    return false;
}

// Redraws the guide line from all stored points and tells the player if that fails. Building the
// message can throw std::bad_alloc, which both callers catch.
void BoundaryCapture::RefreshGuidePreview(std::int32_t slot) {
    if (guideLine_.points.size() < 2) {
        guides_.RemoveGuides();
        return;
    }
    std::string error;
    if (guides_.BuildGuideLine(guideLine_.points, error)) {
        return;
    }
    if (error.empty()) {
        error = kGuidePreviewFailedText;
    }
    const std::string_view arguments[] = {error};
    ReplyLocalized(slot, kGuidePreviewFailed, arguments);
}

// Puts the limit in place and moves the player inside it, as one step that either completes or is
// undone. On failure the player has been told why, boundaryTry_ is false and the caller redraws
// the preview. The points must already be validated.
bool BoundaryCapture::ActivateBoundaryTry(const players::PlayerRef& player,
                                          std::span<const Point> points) {
    boundaryTry_ = false;
    training::TrainingBoundaryService* service = ctx_.bindings.boundary;
    players::PlayerService* players = ctx_.bindings.players;
    if (service == nullptr || players == nullptr) {
        Reply(player.slot, kBoundaryTryUnavailable);
        return false;
    }
    std::string error;
    bool limit_active = false;
    // The steps run in a lambda so that each failure can return early and still reach the shared
    // clean-up below, with its reason in `error`.
    const bool done = [&] {
        if (!host_.BindInputToMovementServices(player, error)) {
            return false;
        }
        if (!service->ActivatePolygon(kBoundaryOwner, ToTrainingPoints(points), kBoundaryTryStyle,
                                      true, true, error)) {
            return false;
        }
        // Set only after the polygon is active. A failure before this has no limit to undo; a
        // failure after it must clear the limit, or the player would stay confined by a try
        // reported as failed.
        limit_active = true;
        players::PlayerVector angles{};
        // Read so that the teleport can hand back the player's own view direction instead of
        // turning him.
        if (!players->GetEyeAngles(player, angles, error)) {
            return false;
        }
        // A point inside the polygon: the vertex mean of a concave one can lie outside it, and
        // the player would start outside his own limit.
        // A validated polygon always has one; the vertex mean stands in for safety's sake.
        std::optional<Point> inside = PolygonInteriorPoint(points);
        if (!inside.has_value()) {
            inside = Point{};
            for (const Point& point : points) {
                // Adds each coordinate divided by the point count, which sums to the mean: corners
                // (0,0), (4,0), (4,4) and (0,4) give (2,2).
                for (std::size_t i = 0; i < 3; ++i) {
                    (*inside)[i] += point[i] / static_cast<float>(points.size());
                }
            }
        }
        return players->Teleport(players::IdentityOf(player), *inside, angles,
                                 players::PlayerVector{}, error);
    }();
    if (done) {
        boundaryTry_ = true;
        return true;
    }
    if (limit_active) {
        service->ClearOwner(kBoundaryOwner);
    }
    Reply(player.slot, std::string(kCaptureReplyPrefix) + error);
    return false;
}

// Sends the same lines to chat and to the log. The result is a "boundary" member without enclosing
// braces, to be pasted into an existing JSON object. The begin and end markers in the log only
// frame the block and are not part of the data.
void BoundaryCapture::PrintBoundaryJson(const players::PlayerRef& player,
                                        std::span<const Point> points) {
    constexpr std::string_view kHead[] = {"\"boundary\": {", "  \"type\": \"polygon\",",
                                          "  \"points\": ["};
    constexpr std::string_view kTail[] = {"  ]", "}"};
    Reply(player.slot, "[Nades] Boundary JSON:");
    runtime::Log::Printf("[VORELIX] Nades boundary JSON begin\n");
    for (const std::string_view line : kHead) {
        Reply(player.slot, line);
        // A string_view need not end in a null character, so its length is passed along with the
        // pointer.
        runtime::Log::Printf("%.*s\n", static_cast<int>(line.size()), line.data());
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const std::string line = FormatBoundaryJsonPoint(points[i], i + 1 < points.size());
        Reply(player.slot, line);
        runtime::Log::Printf("%s\n", line.c_str());
    }
    for (const std::string_view line : kTail) {
        Reply(player.slot, line);
        runtime::Log::Printf("%.*s\n", static_cast<int>(line.size()), line.data());
    }
    runtime::Log::Printf("[VORELIX] Nades boundary JSON end\n");
}

// The data lines go to chat and log alike, while the header and the paste hint are localized and
// go to chat only.
void BoundaryCapture::PrintGuideLineOutput(const players::PlayerRef& player,
                                           std::span<const Point> points) {
    ReplyLocalized(player.slot, kGuideOutputHeader);
    runtime::Log::Printf("[VORELIX] Nades Prefire guide line begin\n");
    for (const Point& point : points) {
        const std::string line = GuidePointLine(point);
        Reply(player.slot, line);
        runtime::Log::Printf("%s\n", line.c_str());
    }
    ReplyLocalized(player.slot, kGuideOutputHint);
    runtime::Log::Printf("[VORELIX] Nades Prefire guide line end\n");
}

// ---- Helpers ---------------------------------------------------------------------------------

bool BoundaryCapture::Owns(const NadesPointCapture& capture,
                           const players::PlayerRef& player) noexcept {
    // Compares slot and session id, so a new player in the same slot does not inherit the capture.
    // An inactive capture has no owner, even though its old identity is still stored.
    return capture.active && capture.owner.IsComplete() &&
           players::PlayerRef{capture.owner.slot, capture.owner.sessionId} == player;
}

bool BoundaryCapture::MayCapture(const players::PlayerRef& player) const noexcept {
    const players::PlayerService* players = ctx_.bindings.players;
    // Bots are excluded, and a missing player service counts as a refusal.
    return player.IsComplete() && players != nullptr && !players->IsBot(player);
}

// Gives the capture's owner as a current player, or nothing when he is gone, is no longer valid,
// is not human or has another session. The player service must be bound, and error texts are
// dropped because a stale owner is simply ignored.
std::optional<players::PlayerRef> BoundaryCapture::ResolveOwner(
    const NadesPointCapture& capture) noexcept {
    players::PlayerService& players = *ctx_.bindings.players;
    std::string ignored;
    const std::optional<players::PlayerRef> owner =
        players.ResolvePlayerObject(capture.owner, ignored);
    if (!owner.has_value()) {
        return std::nullopt;
    }
    void* pawn = nullptr;
    bool valid = false;
    // The call's own result and the `valid` flag are tested separately, because the check can fail
    // to run or can run and answer no.
    if (!players.CheckPlayerValidity(capture.owner, pawn, valid, ignored) || !valid ||
        !players.IsHuman(*owner) ||
        !(*owner == players::PlayerRef{capture.owner.slot, capture.owner.sessionId})) {
        return std::nullopt;
    }
    return owner;
}

// Starts a capture for `owner` from zero. Both shot counters must be reset together: a leftover
// difference would let an impact without a new shot pass as one. A lastPointTime of 0 lets the
// first impact through.
void BoundaryCapture::Restart(NadesPointCapture& capture,
                              const players::PlayerRef& owner) noexcept {
    capture.owner = players::IdentityOf(owner);
    capture.points.clear();
    capture.lastPointTime = 0;
    capture.shotCount = 0;
    capture.shotCountAtLastPoint = 0;
    capture.active = true;
}

void BoundaryCapture::Reply(std::int32_t slot, std::string_view text) noexcept {
    ctx_.messages.SendChatMessage(slot, text);
}

void BoundaryCapture::ReplyLocalized(std::int32_t slot, const NadesReplyText& text,
                                     std::span<const std::string_view> arguments) noexcept {
    // The locale is read from the module status at each send, so a changed locale applies from the
    // next message on.
    ctx_.messages.SendLocalizedChat(slot, ctx_.status.locale, text, arguments);
}

}  // namespace vorelix::nades
