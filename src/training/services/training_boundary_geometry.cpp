#include "training/services/training_boundary_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace vorelix::training {
namespace {

// An edge (or a velocity component) at or under these is treated as none.
constexpr float kDegenerateEdgeLengthSquared = 0.001F;
constexpr float kGeometryEpsilon = 0.001F;
// The band along the outline that counts as inside: 0.25 units, squared.
constexpr float kNearEdgeDistanceSquared = 0.0625F;
// How far past an edge's ends (as a fraction of the edge) the band reaches before the clamp.
constexpr float kNearEdgeParameterSlack = 0.25F;
constexpr int kSlidePasses = 4;
// The bisection's tests after the first at one half.
constexpr int kBisectionSteps = 9;

// The end of edge i (a compare, where a modulo would cost a division on every edge).
std::size_t NextIndex(std::size_t i, std::size_t n) noexcept {
    return i + 1 < n ? i + 1 : 0;
}

float HorizontalDistanceSquared(const TrainingPoint& a, const TrainingPoint& b) noexcept {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

TrainingPoint LookAheadPoint(const TrainingPoint& p, float dt, float vx, float vy) noexcept {
    return {p.x + vx * dt, p.y + vy * dt, p.z};
}

// The squared horizontal distance from `p` to the outline.
float DistanceSquaredToOutline(std::span<const TrainingPoint> polygon,
                               const TrainingPoint& p) noexcept {
    return HorizontalDistanceSquared(p, ClosestPointOnPolygonBoundary(polygon, p));
}

// Σ (x_j·y_{j+1} − x_{j+1}·y_j), summed in double: positive for a counter-clockwise polygon.
float WindingSum(std::span<const TrainingPoint> polygon) noexcept {
    const std::size_t n = polygon.size();
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        const TrainingPoint& a = polygon[j];
        const TrainingPoint& b = polygon[NextIndex(j, n)];
        sum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return static_cast<float>(sum);
}

// True when `p` lies beyond the box of edge ab widened by the band and by a margin far above the
// rounding of the nearest point below: such a point cannot be near, and is turned away without
// the division.
bool IsClearOfEdgeBox(const TrainingPoint& a, const TrainingPoint& b,
                      const TrainingPoint& p) noexcept {
    constexpr float kBandMargin = 0.5F;
    constexpr float kRoundingMargin = 1e-6F;
    const float marginX = kBandMargin + kRoundingMargin * (std::fabs(a.x) + std::fabs(b.x));
    const float marginY = kBandMargin + kRoundingMargin * (std::fabs(a.y) + std::fabs(b.y));
    return p.x < std::min(a.x, b.x) - marginX || p.x > std::max(a.x, b.x) + marginX ||
           p.y < std::min(a.y, b.y) - marginY || p.y > std::max(a.y, b.y) + marginY;
}

bool IsNearEdge(const TrainingPoint& a, const TrainingPoint& b, const TrainingPoint& p) noexcept {
    if (IsClearOfEdgeBox(a, b, p)) {
        return false;
    }
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float lengthSquared = dx * dx + dy * dy;
    if (lengthSquared <= kDegenerateEdgeLengthSquared) {
        return HorizontalDistanceSquared(p, a) <= kNearEdgeDistanceSquared;
    }
    float t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared;
    if (t < -kNearEdgeParameterSlack || t > 1.0F + kNearEdgeParameterSlack) {
        return false;
    }
    t = std::clamp(t, 0.0F, 1.0F);
    const TrainingPoint c{a.x + t * dx, a.y + t * dy, 0.0F};
    return HorizontalDistanceSquared(p, c) <= kNearEdgeDistanceSquared;
}

bool ChangedBeyondEpsilon(float before, float after) noexcept {
    return std::fabs(after - before) > kGeometryEpsilon;
}

}  // namespace

bool IsInsidePolygonOrNearEdge(std::span<const TrainingPoint> polygon,
                               const TrainingPoint& p) noexcept {
    const std::size_t n = polygon.size();
    if (n < 3) {
        return false;
    }
    // One walk over the edges for both rules: any edge near gives inside whatever the count,
    // and the even-odd count (a ray from p toward +x crosses the outline an odd number of times
    // from inside) decides otherwise.
    bool inside = false;
    for (std::size_t j = 0, previous = n - 1; j < n; previous = j++) {
        const TrainingPoint& current = polygon[j];
        const TrainingPoint& before = polygon[previous];
        if (IsNearEdge(before, current, p)) {
            return true;
        }
        if ((current.y > p.y) != (before.y > p.y) &&
            p.x < (before.x - current.x) * (p.y - current.y) / (before.y - current.y) + current.x) {
            inside = !inside;
        }
    }
    return inside;
}

TrainingPoint ClosestPointOnSegment(const TrainingPoint& p, const TrainingPoint& a,
                                    const TrainingPoint& b) noexcept {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float lengthSquared = dx * dx + dy * dy;
    if (lengthSquared <= kDegenerateEdgeLengthSquared) {
        return {a.x, a.y, p.z};
    }
    const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared, 0.0F, 1.0F);
    return {a.x + t * dx, a.y + t * dy, p.z};
}

TrainingPoint ClosestPointOnPolygonBoundary(std::span<const TrainingPoint> polygon,
                                            const TrainingPoint& p) noexcept {
    const std::size_t n = polygon.size();
    TrainingPoint best = p;
    float bestDistance = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < n; ++i) {
        const TrainingPoint candidate =
            ClosestPointOnSegment(p, polygon[i], polygon[NextIndex(i, n)]);
        const float distance = HorizontalDistanceSquared(p, candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

namespace {

// The slide, told whether its first look-ahead is already known to lie outside, and telling
// whether it ended on a look-ahead found inside: the constraint's own tests of the same
// positions are not repeated.
bool Slide(std::span<const TrainingPoint> polygon, const TrainingPoint& p,
           TrainingHorizontalPoint anchor, float dt, float& vx, float& vy,
           bool firstLookAheadOutside, bool& endedInside) noexcept {
    const std::size_t n = polygon.size();
    const float winding = WindingSum(polygon);
    bool changed = false;
    endedInside = false;
    for (int pass = 0; pass < kSlidePasses; ++pass) {
        // 1. Nothing to do while the look-ahead stays inside.
        const TrainingPoint next = LookAheadPoint(p, dt, vx, vy);
        if ((pass > 0 || !firstLookAheadOutside) && IsInsidePolygonOrNearEdge(polygon, next)) {
            endedInside = true;
            break;
        }
        // 2. The edge nearest the look-ahead (the earlier one on a tie).
        bool found = false;
        float bestDistance = 0.0F;
        TrainingPoint q;
        TrainingPoint edge;
        for (std::size_t i = 0; i < n; ++i) {
            const TrainingPoint& a = polygon[i];
            const TrainingPoint& b = polygon[NextIndex(i, n)];
            if (HorizontalDistanceSquared(a, b) <= kDegenerateEdgeLengthSquared) {
                continue;
            }
            const TrainingPoint candidate = ClosestPointOnSegment(next, a, b);
            const float distance = HorizontalDistanceSquared(next, candidate);
            if (!found || distance < bestDistance) {
                found = true;
                bestDistance = distance;
                q = candidate;
                edge = {b.x - a.x, b.y - a.y, 0.0F};
            }
        }
        if (!found) {
            break;
        }
        // 3-4. The edge's inward normal.
        const float length = std::sqrt(edge.x * edge.x + edge.y * edge.y);
        if (!(length > kGeometryEpsilon)) {
            break;
        }
        float mx = 0.0F;
        float my = 0.0F;
        if (std::fabs(winding) > kGeometryEpsilon) {
            mx = (winding > 0.0F ? -edge.y : edge.y) / length;
            my = (winding > 0.0F ? edge.x : -edge.x) / length;
        } else {
            const float ax = anchor.x - q.x;
            const float ay = anchor.y - q.y;
            const float toAnchor = std::sqrt(ax * ax + ay * ay);
            if (!(toAnchor > kGeometryEpsilon)) {
                break;
            }
            mx = ax / toAnchor;
            my = ay / toAnchor;
        }
        // 5. A velocity that does not leave through this edge stays.
        const float along = vx * mx + vy * my;
        if (!(along < -kGeometryEpsilon)) {
            break;
        }
        // 6-7. Its outward part removed.
        const float beforeX = vx;
        const float beforeY = vy;
        vx -= along * mx;
        vy -= along * my;
        if (std::fabs(vx) <= kGeometryEpsilon) {
            vx = 0.0F;
        }
        if (std::fabs(vy) <= kGeometryEpsilon) {
            vy = 0.0F;
        }
        changed = changed || ChangedBeyondEpsilon(beforeX, vx) || ChangedBeyondEpsilon(beforeY, vy);
        // 8. Another pass only for a velocity left.
        if (!(std::fabs(vx) > kGeometryEpsilon || std::fabs(vy) > kGeometryEpsilon)) {
            break;
        }
    }
    return changed;
}

}  // namespace

bool SlideVelocityAlongPolygon(std::span<const TrainingPoint> polygon, const TrainingPoint& p,
                               TrainingHorizontalPoint anchor, float dt, float& vx,
                               float& vy) noexcept {
    bool endedInside = false;
    return Slide(polygon, p, anchor, dt, vx, vy, false, endedInside);
}

bool ConstrainPointToPolygon(std::span<const TrainingPoint> polygon, const TrainingPoint& p,
                             TrainingHorizontalPoint anchor, float dt, float& vx,
                             float& vy) noexcept {
    // 1. No look-ahead, or no velocity.
    if (!(dt > kGeometryEpsilon) ||
        (std::fabs(vx) <= kGeometryEpsilon && std::fabs(vy) <= kGeometryEpsilon)) {
        return false;
    }
    // 2. A look-ahead inside.
    const TrainingPoint next = LookAheadPoint(p, dt, vx, vy);
    if (IsInsidePolygonOrNearEdge(polygon, next)) {
        return false;
    }
    const float inX = vx;
    const float inY = vy;
    if (IsInsidePolygonOrNearEdge(polygon, p)) {
        // 3. From inside: slide, then keep the largest fraction of the slid velocity found
        // inside. Each fraction is tested as the velocity it gives, so the one kept is the one
        // tested.
        bool slidInside = false;
        Slide(polygon, p, anchor, dt, vx, vy, true, slidInside);
        if (!slidInside && !IsInsidePolygonOrNearEdge(polygon, LookAheadPoint(p, dt, vx, vy))) {
            const auto insideAt = [&](float s) noexcept {
                return IsInsidePolygonOrNearEdge(polygon, LookAheadPoint(p, dt, s * vx, s * vy));
            };
            float low = 0.0F;
            float high = 1.0F;
            if (insideAt(0.5F)) {
                low = 0.5F;
            } else {
                high = 0.5F;
            }
            for (int step = 0; step < kBisectionSteps; ++step) {
                const float middle = 0.5F * (low + high);
                if (insideAt(middle)) {
                    low = middle;
                } else {
                    high = middle;
                }
            }
            if (low > 0.0F) {
                vx *= low;
                vy *= low;
            } else {
                vx = 0.0F;
                vy = 0.0F;
            }
        }
    } else {
        // 4. From outside: only a move that leads farther from the outline is trimmed.
        const float fromHere = DistanceSquaredToOutline(polygon, p) + kGeometryEpsilon;
        if (fromHere >= DistanceSquaredToOutline(polygon, next)) {
            return false;
        }
        bool slidInside = false;
        Slide(polygon, p, anchor, dt, vx, vy, true, slidInside);
        if (DistanceSquaredToOutline(polygon, LookAheadPoint(p, dt, vx, vy)) > fromHere) {
            vx = 0.0F;
            vy = 0.0F;
        }
    }
    // 5.
    return ChangedBeyondEpsilon(inX, vx) || ChangedBeyondEpsilon(inY, vy);
}

}  // namespace vorelix::training
