#pragma once
// The geometry of a Prefire guide line: the route's polyline as a table of segments with their
// running lengths, and where dot i of n sits along it at a phase (a distance the whole row has
// travelled). Dot i sits i spacings (total / n) along the route, shifted by the phase modulo one
// spacing, and wraps from the last point to the first; as the phase grows every dot glides
// forward and jumps back one spacing, so the row reads as one steady flow.
//
// BuildGuideRouteTable fails (ok false, nothing else) when a point of a pair is not a world
// position (runtime::IsFiniteWorldPosition: NaN, infinite or far out): the module then logs the
// scene warning kGuideLineDegradedEvent with kGuideRouteInvalidCoordinatesText and makes no dot.
// Segments of 0.001 units or less are left out. Lengths are in double precision from the float
// points.
//
// Pure; any thread. Building lets std::bad_alloc pass; sampling neither throws nor allocates.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "training/services/pre_aim_scene_entities.h"

namespace vorelix::preaim {

inline constexpr std::string_view kGuideLineDegradedEvent = "guide-line-degraded";
inline constexpr std::string_view kGuideRouteInvalidCoordinatesText =
    "Prefire guide route contains invalid coordinates.";
inline constexpr std::string_view kGuideRouteNotSampledText =
    "Prefire guide route could not be sampled.";

// Dots aim to stand this many units apart along the route.
inline constexpr double kGuideDotSpacing = 48.0;
inline constexpr std::uint64_t kMinGuideDots = 2;
inline constexpr std::uint64_t kMaxGuideDots = 256;
// Segments this long or shorter are left out of the table.
inline constexpr double kMinGuideSegmentLength = 0.001;
// Dots float this many units above the route.
inline constexpr float kGuideDotRaise = 1.0F;
// The phase grows by this many units each second of motion.
inline constexpr double kGuideDotSpeed = 60.0;

struct GuideRouteTable {
    // The segments longer than kMinGuideSegmentLength, in route order.
    std::vector<training::GuideSegment> segments;
    // cumulative[k]: the length of segments 0..k; strictly increasing, one per segment.
    std::vector<double> cumulative;
    // The whole route's length: the last cumulative value, 0 without segments.
    double total = 0.0;
    // False when a point was not a world position or a length not finite; the table is then
    // empty.
    bool ok = true;
};

// The table of the route through `points`; fewer than two points give an empty table that is
// ok.
GuideRouteTable BuildGuideRouteTable(std::span<const training::Vec3> points);

// Where dot `i` of `n` sits at `phase`, and in `direction` (when given) the unit direction of
// the route there. Nothing unless n > 0, i < n, the table has a segment and a total above 0 (one
// cumulative value per segment), and the phase and the dot's distance are finite; `direction`
// is then left as it was.
std::optional<training::Vec3> SampleGuideRoute(const GuideRouteTable& table, std::uint64_t i,
                                               std::uint64_t n, double phase,
                                               training::Vec3* direction = nullptr) noexcept;

// How many dots a line over `table` has: ceil(total / kGuideDotSpacing) within
// kMinGuideDots..kMaxGuideDots; 0 when the table has no segment.
std::uint64_t GuideDotCount(const GuideRouteTable& table) noexcept;

// A dot drawn at `point` heading `direction`: from point raised by kGuideDotRaise to that plus
// the direction. The seed of a dot, the segment it is created with and the one its motion turns
// it along.
training::GuideSegment GuideDotSegment(const training::Vec3& point,
                                       const training::Vec3& direction) noexcept;

}  // namespace vorelix::preaim
