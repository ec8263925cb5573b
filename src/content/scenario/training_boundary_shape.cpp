/*
 * Reads and checks the ground shapes drawn in scenario files, and translates team names.
 * ReadOptionalTrainingBoundary handles an absent member and passes a present one to
 * ParseTrainingBoundary, which reads the points, drops a repeated closing point and leaves the
 * geometry to ValidateTrainingBoundaryPolygon. Guide lines share the point reader but get no
 * geometric checks. The shape functions keep no state: they clear the error first, return false
 * with one sentence at the first problem, and the reading functions leave an empty result on
 * failure. All geometry works on x and y; z is only checked as a coordinate.
 */
#include "content/scenario/training_boundary_shape.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "runtime/assign_error.h"
#include "runtime/text_trim.h"

namespace vorelix::training {
namespace {

constexpr std::string_view kBoundaryNotObject = "Training boundary must be a JSON object.";
constexpr std::string_view kBoundaryType = "Training boundary type must be polygon.";
constexpr std::string_view kBoundaryPointsArray =
    "Training boundary polygon points must be an array.";
constexpr std::string_view kBoundaryCount =
    "Training boundary polygon point count is outside the supported range.";
constexpr std::string_view kBoundaryPointObject =
    "Training boundary polygon point must be an object.";
constexpr std::string_view kBoundaryAllocation = "Training boundary polygon allocation failed.";
constexpr std::string_view kBoundaryCoordinate =
    "Training boundary polygon contains an invalid coordinate.";
constexpr std::string_view kBoundaryDegenerateEdge =
    "Training boundary polygon contains a degenerate edge.";
constexpr std::string_view kBoundaryArea = "Training boundary polygon area is too small.";
constexpr std::string_view kBoundaryCrossing = "Training boundary polygon edges must not cross.";
constexpr std::string_view kGuideLineCount = "Training guide line requires 2-129 points.";
constexpr std::string_view kGuideLinePointObject = "Training guide line point must be an object.";
constexpr std::string_view kGuideLineAllocation = "Training guide line allocation failed.";

// The subjects of the point-field sentence: subject + " point field '" + name + "' must be a
// finite number.".
constexpr std::string_view kBoundarySubject = "Training boundary";
constexpr std::string_view kGuideLineSubject = "Training guide line";

// A closing point this near the first (horizontally) is the ring's repetition of it.
constexpr float kClosingDistanceSquared = 0.0001F;
constexpr float kMinEdgeLengthSquared = 1.0F;
constexpr float kMinArea = 1.0F;
// SegmentsCross uses this both as a distance between bounding boxes and as a threshold on cross
// products, which scale with the segment lengths.
constexpr float kCrossingTolerance = 0.01F;

// Returns false so that a caller can record the sentence and leave in one statement.
bool Fail(std::string& error, std::string_view message) noexcept {
    runtime::AssignErrorView(error, message);
    return false;
}

bool FailField(std::string& error, std::string_view subject, std::string_view field) noexcept {
    runtime::AssignErrorJoined(error, subject, " point field '", field,
                               "' must be a finite number.");
    return false;
}

// The double overload tests a JSON number before it is narrowed to float, so an oversized value is
// refused instead of being converted. The limit itself is allowed, on both sides of zero.
bool IsFiniteCoordinate(double value) noexcept {
    return std::isfinite(value) && std::fabs(value) <= kTrainingCoordinateLimit;
}

// For points already held as float, which reach ValidateTrainingBoundaryPolygon without
// necessarily coming from JSON.
bool IsFiniteCoordinate(float value) noexcept {
    return std::isfinite(value) && std::fabs(value) <= static_cast<float>(kTrainingCoordinateLimit);
}

// Reads "x", "y" and "z" of a point object (first member with each key).
bool ReadPoint(const json::JsonValue& value, std::string_view subject, TrainingPoint& point,
               std::string& error) noexcept {
    static constexpr std::string_view kFields[] = {"x", "y", "z"};
    // Must stay in the same order as kFields, since one index selects both the key and its
    // destination.
    float* const targets[] = {&point.x, &point.y, &point.z};
    for (std::size_t i = 0; i < 3; ++i) {
        const json::JsonValue* member = value.FindMember(kFields[i]);
        if (member == nullptr || member->type != json::JsonType::Number ||
            !IsFiniteCoordinate(member->number)) {
            // An earlier field may already be written at this point; both callers drop the point
            // when this returns false.
            return FailField(error, subject, kFields[i]);
        }
        *targets[i] = static_cast<float>(member->number);
    }
    return true;
}

// A holder that is not an object also counts as having no such member. When this returns false,
// member is not null and may be dereferenced.
bool IsAbsentOrNull(const json::JsonValue& object, std::string_view key,
                    const json::JsonValue*& member) noexcept {
    member = object.type == json::JsonType::Object ? object.FindMember(key) : nullptr;
    return member == nullptr || member->type == json::JsonType::Null;
}

// The z part of the cross product: positive when v points to the left of u, negative to the right,
// zero when parallel. For u (1, 0) and v (0, 1) it is 1.
float Cross(float ux, float uy, float vx, float vy) noexcept {
    return ux * vy - uy * vx;
}

// The crossing rule of two segments AB and CD, with touching and collinear overlap within the
// tolerance counted as crossing.
bool SegmentsCross(const TrainingPoint& a, const TrainingPoint& b, const TrainingPoint& c,
                   const TrainingPoint& d) noexcept {
    const float t = kCrossingTolerance;
    // Boxes more than the tolerance apart in x or y cannot meet. The test is also needed for
    // correctness: segments (0,0)-(1,0) and (5,0)-(6,0) lie on one line, so all four products
    // below are 0 and would count as touching. Here 1 + 0.01 is less than 5, which rules them out.
    if (std::min(std::max(a.x, b.x), std::max(c.x, d.x)) + t <
            std::max(std::min(a.x, b.x), std::min(c.x, d.x)) ||
        std::min(std::max(a.y, b.y), std::max(c.y, d.y)) + t <
            std::max(std::min(a.y, b.y), std::min(c.y, d.y))) {
        return false;
    }
    // True when the two ends lie on opposite sides of a line, or when either end is practically on
    // it.
    const auto straddles = [t](float d1, float d2) {
        return (d1 > t && d2 < -t) || (d1 < -t && d2 > t) || std::fabs(d1) <= t ||
               std::fabs(d2) <= t;
    };
    // d1 and d2 place C and D relative to line AB; d3 and d4 place A and B relative to line CD.
    // For AB (0,0)-(2,2) and CD (0,2)-(2,0) they are 4, -4, -4 and 4, so the segments cross.
    const float d1 = Cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
    const float d2 = Cross(b.x - a.x, b.y - a.y, d.x - a.x, d.y - a.y);
    const float d3 = Cross(d.x - c.x, d.y - c.y, a.x - c.x, a.y - c.y);
    const float d4 = Cross(d.x - c.x, d.y - c.y, b.x - c.x, b.y - c.y);
    // Both directions are required: a segment can straddle the other's endless line and still pass
    // beyond its end.
    return straddles(d1, d2) && straddles(d3, d4);
}

}  // namespace

// The length is tested before the characters are indexed, so empty text is simply no team.
// Surrounding spaces are not trimmed and make the text unknown.
std::optional<TrainingTeam> ParseTrainingTeam(std::string_view text) noexcept {
    if (text.size() == 1 && (text[0] == 'T' || text[0] == 't')) {
        return TrainingTeam::kT;
    }
    if (text.size() == 2 && (text[0] == 'C' || text[0] == 'c') &&
        (text[1] == 'T' || text[1] == 't')) {
        return TrainingTeam::kCT;
    }
    return std::nullopt;
}

std::string_view TrainingTeamName(TrainingTeam team) noexcept {
    switch (team) {
        case TrainingTeam::kT:
            return "T";
        case TrainingTeam::kCT:
            return "CT";
    }
    // Reached only by a value outside the enumeration, as each team returns above.
    return "";
}

std::string_view TrainingBotModelForTeam(TrainingTeam team) noexcept {
    switch (team) {
        case TrainingTeam::kT:
            return "agents/models/tm_phoenix/tm_phoenix.vmdl";
        case TrainingTeam::kCT:
            return "agents/models/ctm_sas/ctm_sas.vmdl";
    }
    return "";
}

bool ParseTrainingBoundary(const json::JsonValue& value, TrainingPointList& points,
                           std::string& error) noexcept {
    points.clear();
    error.clear();
    // For failures that still need a sentence; it empties the list too, so points read before a
    // bad one do not escape.
    const auto fail = [&](std::string_view message) noexcept {
        points.clear();
        return Fail(error, message);
    };
    // 1-2. An object.
    if (value.type != json::JsonType::Object) {
        return fail(kBoundaryNotObject);
    }
    // 3. "type": "polygon" in any letter case.
    const json::JsonValue* type = value.FindMember("type");
    if (type == nullptr || type->type != json::JsonType::String ||
        !runtime::EqualsIgnoreCase(type->text, "polygon")) {
        return fail(kBoundaryType);
    }
    // 4-5. "points": an array of 3 to 17.
    const json::JsonValue* list = value.FindMember("points");
    if (list == nullptr || list->type != json::JsonType::Array) {
        return fail(kBoundaryPointsArray);
    }
    // This is the raw count, which may include a closing repetition of the first point. The limit
    // for the polygon itself is applied later, after that point has been dropped.
    if (list->items.size() < kTrainingBoundaryMinPoints ||
        list->items.size() > kTrainingBoundaryMaxJsonPoints) {
        return fail(kBoundaryCount);
    }
    // The function is noexcept, so a failed allocation has to become an ordinary error here.
    try {
        points.reserve(list->items.size());
    } catch (const std::bad_alloc&) {
        return fail(kBoundaryAllocation);
    }
    // 6. Each an object with finite "x", "y", "z" (the reserve above keeps these appends from
    // allocating).
    for (const json::JsonValue& item : list->items) {
        if (item.type != json::JsonType::Object) {
            return fail(kBoundaryPointObject);
        }
        TrainingPoint point;
        // ReadPoint has already written a sentence naming the field, so the list is cleared by
        // hand instead of through fail, which would overwrite it.
        if (!ReadPoint(item, kBoundarySubject, point, error)) {
            points.clear();
            return false;
        }
        points.push_back(point);
    }
    // 7. A closing point repeating the first is dropped.
    if (points.size() > kTrainingBoundaryMinPoints) {
        // Only lists longer than the minimum get here, so a triangle is never cut to two points. A
        // last point 0.005 away gives 0.000025 and is dropped; one 0.02 away gives 0.0004, stays,
        // and is then refused as too short an edge.
        const float dx = points.back().x - points.front().x;
        const float dy = points.back().y - points.front().y;
        if (dx * dx + dy * dy < kClosingDistanceSquared) {
            points.pop_back();
        }
    }
    // 8. The polygon rules.
    if (!ValidateTrainingBoundaryPolygon(points, error)) {
        points.clear();
        return false;
    }
    return true;
}

// Expects an open ring: the last point joins the first by itself, so a list that repeats its first
// point at the end fails on a zero-length edge. The count is checked first because the later steps
// index neighbours.
bool ValidateTrainingBoundaryPolygon(const TrainingPointList& points, std::string& error) noexcept {
    error.clear();
    const std::size_t n = points.size();
    // 1. Count.
    if (n < kTrainingBoundaryMinPoints || n > kTrainingBoundaryMaxPoints) {
        return Fail(error, kBoundaryCount);
    }
    // 2. Each point finite, then its edge to the next at least one unit long.
    for (std::size_t i = 0; i < n; ++i) {
        const TrainingPoint& a = points[i];
        if (!IsFiniteCoordinate(a.x) || !IsFiniteCoordinate(a.y) || !IsFiniteCoordinate(a.z)) {
            return Fail(error, kBoundaryCoordinate);
        }
        // The remainder wraps the last point round to the first, which closes the ring.
        const TrainingPoint& b = points[(i + 1) % n];
        // Height is left out, so two neighbours that differ only in z count as the same place.
        const float dx = b.x - a.x;
        const float dy = b.y - a.y;
        // A non-finite next point gives a NaN length here; it is reported at its own turn.
        if (!(dx * dx + dy * dy >= kMinEdgeLengthSquared) && IsFiniteCoordinate(b.x) &&
            IsFiniteCoordinate(b.y)) {
            return Fail(error, kBoundaryDegenerateEdge);
        }
    }
    // 3. Area, summed in double precision.
    double twiceArea = 0.0;
    // The shoelace sum: the square (0,0), (2,0), (2,2), (0,2) adds 0, 4, 4 and 0, giving 8 and so
    // an area of 4. The opposite winding gives -8.
    for (std::size_t j = 0; j < n; ++j) {
        const TrainingPoint& a = points[j];
        const TrainingPoint& b = points[(j + 1) % n];
        twiceArea += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    // The absolute value accepts either winding. This catches flat shapes whose edges are long
    // enough, such as (0,0), (1,0), (2,0) with area 0.
    if (std::fabs(static_cast<float>(0.5 * twiceArea)) < kMinArea) {
        return Fail(error, kBoundaryArea);
    }
    // 4. No two non-adjacent edges cross (edge k from point k to k+1).
    for (std::size_t k = 0; k < n; ++k) {
        // Starting at k + 2 skips the next edge, which shares a point with edge k and would count
        // as touching. With four points only the pairs 0-2 and 1-3 are compared; a triangle has
        // none.
        for (std::size_t l = k + 2; l < n; ++l) {
            if (k == 0 && l == n - 1) {
                continue;  // the last edge meets the first at point 0
            }
            // k + 1 needs no wrapping because l is at least k + 2 and below n; only l can be the
            // last edge.
            if (SegmentsCross(points[k], points[k + 1], points[l], points[(l + 1) % n])) {
                return Fail(error, kBoundaryCrossing);
            }
        }
    }
    return true;
}

bool ReadOptionalTrainingBoundary(const json::JsonValue& object, std::string_view key,
                                  std::optional<TrainingPointList>& boundary,
                                  std::string& error) noexcept {
    boundary.reset();
    error.clear();
    const json::JsonValue* member = nullptr;
    if (IsAbsentOrNull(object, key, member)) {
        return true;
    }
    // Parsed into a local first, so the optional holds a value only for a boundary that passed
    // every check. On failure it stays empty, as for an absent one, and the return value tells the
    // two apart.
    TrainingPointList points;
    if (!ParseTrainingBoundary(*member, points, error)) {
        return false;
    }
    boundary.emplace(std::move(points));
    return true;
}

bool ReadOptionalGuideLine(const json::JsonValue& object, std::string_view key,
                           TrainingPointList& points, std::string& error) noexcept {
    points.clear();
    error.clear();
    const json::JsonValue* member = nullptr;
    if (IsAbsentOrNull(object, key, member)) {
        return true;
    }
    // Null means no guide line, but an empty array is an error. The line is open, so a last point
    // equal to the first is kept, and it may cross itself.
    if (member->type != json::JsonType::Array ||
        member->items.size() < kTrainingGuideLineMinPoints ||
        member->items.size() > kTrainingGuideLineMaxPoints) {
        return Fail(error, kGuideLineCount);
    }
    try {
        points.reserve(member->items.size());
    } catch (const std::bad_alloc&) {
        return Fail(error, kGuideLineAllocation);
    }
    for (const json::JsonValue& item : member->items) {
        TrainingPoint point;
        if (item.type != json::JsonType::Object) {
            points.clear();
            return Fail(error, kGuideLinePointObject);
        }
        if (!ReadPoint(item, kGuideLineSubject, point, error)) {
            points.clear();
            return false;
        }
        // The capacity was reserved above, so this append does not allocate inside a noexcept
        // function.
        points.push_back(point);
    }
    return true;
}

}  // namespace vorelix::training
