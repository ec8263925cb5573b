/*
 * Turns a polyline into a table of measured segments and places evenly spaced dots along it. The
 * table is built first and the other steps read it: the dot count supplies n, and the sampler
 * turns a dot's index and the phase into a distance, wraps it into the route and interpolates
 * within the segment it falls in. The point and heading found there then become a short raised
 * segment. No state is kept between calls, and sampling leaves the table unchanged.
 */
#include "preaim/guide_route_table.h"

#include <algorithm>
#include <cmath>

#include "runtime/world_position.h"

namespace vorelix::preaim {
namespace {

bool IsGuideWorldPoint(const training::Vec3& point) noexcept {
    return runtime::IsFiniteWorldPosition(point[0], point[1], point[2]);
}

// Each first operand is widened to double, so the subtraction itself runs in double and does not
// round to float.
double GuideSegmentLength(const training::Vec3& from, const training::Vec3& to) noexcept {
    return std::hypot(static_cast<double>(to[0]) - from[0], static_cast<double>(to[1]) - from[1],
                      static_cast<double>(to[2]) - from[2]);
}

}  // namespace

GuideRouteTable BuildGuideRouteTable(std::span<const training::Vec3> points) {
    GuideRouteTable table;
    if (points.size() < 2) {
        return table;
    }
    // Returns a fresh table and not the partly filled one, so a refused route never carries the
    // segments gathered before the bad point.
    const auto failed = [] {
        GuideRouteTable refused;
        refused.ok = false;
        return refused;
    };
    for (std::size_t i = 1; i < points.size(); ++i) {
        const training::Vec3& from = points[i - 1];
        const training::Vec3& to = points[i];
        if (!IsGuideWorldPoint(from) || !IsGuideWorldPoint(to)) {
            return failed();
        }
        const double length = GuideSegmentLength(from, to);
        if (!std::isfinite(length)) {
            return failed();
        }
        // Skipping these keeps every stored length above zero, which the division by `length` in
        // SampleGuideRoute relies on.
        if (length <= kMinGuideSegmentLength) {
            continue;
        }
        const double total = table.total + length;
        if (!std::isfinite(total)) {
            return failed();
        }
        table.segments.push_back({from, to});
        table.cumulative.push_back(total);
        table.total = total;
    }
    return table;
}

std::optional<training::Vec3> SampleGuideRoute(const GuideRouteTable& table, std::uint64_t i,
                                               std::uint64_t n, double phase,
                                               training::Vec3* direction) noexcept {
    // The total is tested as !(total > 0), which also turns away NaN. Equal sizes make one index
    // valid for both vectors.
    if (n == 0 || i >= n || !(table.total > 0.0) || table.segments.empty() ||
        table.cumulative.size() != table.segments.size() || !std::isfinite(phase)) {
        return std::nullopt;
    }
    const double spacing = table.total / static_cast<double>(n);
    // fmod keeps the sign of the phase, so a negative shift is moved up by one spacing. With total
    // 480 and n 10 the spacing is 48: phase 100 gives shift 4, and phase -10 gives 38.
    double shift = std::fmod(phase, spacing);
    if (shift < 0.0) {
        shift += spacing;
    }
    const double distance = static_cast<double>(i) * spacing + shift;
    if (!std::isfinite(distance)) {
        return std::nullopt;
    }
    // Rounding can bring a shift up to a full spacing, which would put the last dot at the route's
    // very end; this wraps it to the start.
    double along = std::fmod(distance, table.total);
    if (along < 0.0) {
        along += table.total;
    }
    // The first segment whose running length passes `along`; the last one when none does.
    const auto found =
        std::upper_bound(table.cumulative.begin(), table.cumulative.end() - 1, along);
    // The search leaves out the last entry, so k is a valid index even when nothing matches. With
    // running lengths 100 and 250, a distance of 100 gives k 1, start 100 and fraction 0: a dot on
    // a joint belongs to the next segment.
    const auto k = static_cast<std::size_t>(found - table.cumulative.begin());
    const double start = k == 0 ? 0.0 : table.cumulative[k - 1];
    const double length = table.cumulative[k] - start;
    const training::GuideSegment& segment = table.segments[k];
    const double fraction = (along - start) / length;
    training::Vec3 point{};
    training::Vec3 heading{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double delta = static_cast<double>(segment.end[axis]) - segment.start[axis];
        heading[axis] = static_cast<float>(delta / length);
        point[axis] = static_cast<float>(segment.start[axis] + delta * fraction);
    }
    if (direction != nullptr) {
        *direction = heading;
    }
    return point;
}

std::uint64_t GuideDotCount(const GuideRouteTable& table) noexcept {
    if (table.segments.empty() || !(table.total > 0.0)) {
        return 0;
    }
    const double wanted = std::ceil(table.total / kGuideDotSpacing);
    // The negated test sends NaN and oversized values to the cap before the integer cast, which is
    // undefined for them. A total of 100 gives 3 dots, and 30 gives 1, raised to 2.
    if (!(wanted < static_cast<double>(kMaxGuideDots))) {
        return kMaxGuideDots;
    }
    return std::max(kMinGuideDots, static_cast<std::uint64_t>(wanted));
}

training::GuideSegment GuideDotSegment(const training::Vec3& point,
                                       const training::Vec3& direction) noexcept {
    const training::Vec3 raised = {point[0], point[1], point[2] + kGuideDotRaise};
    return {raised, {raised[0] + direction[0], raised[1] + direction[1], raised[2] + direction[2]}};
}

}  // namespace vorelix::preaim
