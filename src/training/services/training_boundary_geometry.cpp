#include "training/services/training_boundary_geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

[[gnu::always_inline]] inline float HorizontalDistanceSquared(const TrainingPoint& a,
                                                              const TrainingPoint& b) noexcept {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

[[gnu::always_inline]] inline TrainingPoint LookAheadPoint(const TrainingPoint& p, float dt,
                                                           float vx, float vy) noexcept {
    return {p.x + vx * dt, p.y + vy * dt, p.z};
}

// The squared horizontal distance from `p` to the outline.
float DistanceSquaredToOutline(std::span<const TrainingPoint> polygon,
                               const TrainingPoint& p) noexcept {
    return HorizontalDistanceSquared(p, ClosestPointOnPolygonBoundary(polygon, p));
}

// The box of edge ab widened by the band and by a margin far above the rounding of the nearest
// point below: a point beyond it cannot be near, and is turned away without the division.
struct EdgeBox {
    float minX;
    float maxX;
    float minY;
    float maxY;
};

constexpr float kBandMargin = 0.5F;
constexpr float kRoundingMargin = 1e-6F;

[[gnu::always_inline]] inline EdgeBox WidenedEdgeBox(const TrainingPoint& a,
                                                     const TrainingPoint& b) noexcept {
    const float marginX = kBandMargin + kRoundingMargin * (std::fabs(a.x) + std::fabs(b.x));
    const float marginY = kBandMargin + kRoundingMargin * (std::fabs(a.y) + std::fabs(b.y));
    return {std::min(a.x, b.x) - marginX, std::max(a.x, b.x) + marginX,
            std::min(a.y, b.y) - marginY, std::max(a.y, b.y) + marginY};
}

[[gnu::always_inline]] inline bool IsClearOfBox(const EdgeBox& box,
                                                const TrainingPoint& p) noexcept {
    return p.x < box.minX || p.x > box.maxX || p.y < box.minY || p.y > box.maxY;
}

// As IsClearOfBox over WidenedEdgeBox(a, b), its y bounds worked out only when x does not tell.
[[gnu::always_inline]] inline bool IsClearOfEdgeBox(const TrainingPoint& a, const TrainingPoint& b,
                                                    const TrainingPoint& p) noexcept {
    const float marginX = kBandMargin + kRoundingMargin * (std::fabs(a.x) + std::fabs(b.x));
    const float marginY = kBandMargin + kRoundingMargin * (std::fabs(a.y) + std::fabs(b.y));
    return p.x < std::min(a.x, b.x) - marginX || p.x > std::max(a.x, b.x) + marginX ||
           p.y < std::min(a.y, b.y) - marginY || p.y > std::max(a.y, b.y) + marginY;
}

// Whether `p`, inside edge ab's widened box, is near the edge.
[[gnu::always_inline]] inline bool IsNearEdgeWithinBox(const TrainingPoint& a,
                                                       const TrainingPoint& b,
                                                       const TrainingPoint& p) noexcept {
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

// Whether the ray from `p` toward +x crosses the edge from `before` to `current` (the even-odd
// count).
[[gnu::always_inline]] inline bool IsCrossedByRay(const TrainingPoint& before,
                                                  const TrainingPoint& current,
                                                  const TrainingPoint& p) noexcept {
    return (current.y > p.y) != (before.y > p.y) &&
           p.x < (before.x - current.x) * (p.y - current.y) / (before.y - current.y) + current.x;
}

bool ChangedBeyondEpsilon(float before, float after) noexcept {
    return std::fabs(after - before) > kGeometryEpsilon;
}

// The inside test of many points within one box, over the edges that can tell those points
// apart. An edge whose widened box misses the box is near none of them. Of those, one with both
// ends above the box's top or both at or below its bottom is crossed by none of their rays; one
// that lies wholly left of the box is crossed by none either, and one wholly right of it with an
// end above the top and the other at or below the bottom by every one of them. For such edges
// the crossing's x lies within the edge's widened box (its rounding is a few units in the last
// place of the coordinates, far inside the margin), so their verdicts hold exactly; coordinates
// beyond kBoundedCoordinate, where the crossing's product could overflow, keep their edge. Every
// remaining edge is walked as the whole test walks it, so the answer is the whole test's for
// every point of the box.
class EdgesAcrossBox {
  public:
    // Selects the edges for the box spanned by `from` and `to`. False for a corner or box that
    // is not finite, or more corners than a valid polygon has; test over the whole polygon then.
    bool Select(std::span<const TrainingPoint> polygon, const TrainingPoint& from,
                const TrainingPoint& to) noexcept {
        const std::size_t n = polygon.size();
        count_ = 0;
        crossedByAll_ = false;
        if (n > kept_.size() || !std::isfinite(from.x) || !std::isfinite(from.y) ||
            !std::isfinite(to.x) || !std::isfinite(to.y)) {
            return false;
        }
        if (n < 3) {
            return true;  // no edge: never inside, as for the whole polygon
        }
        const float lowX = std::min(from.x, to.x);
        const float highX = std::max(from.x, to.x);
        const float lowY = std::min(from.y, to.y);
        const float highY = std::max(from.y, to.y);
        for (std::size_t j = 0, previous = n - 1; j < n; previous = j++) {
            const TrainingPoint& current = polygon[j];
            const TrainingPoint& before = polygon[previous];
            const bool aboveAll = current.y > highY && before.y > highY;
            const bool belowAll = current.y <= lowY && before.y <= lowY;
            if ((aboveAll || belowAll) && IsClearInY(before, current, lowY, highY)) {
                continue;  // the common case, told without the x bounds
            }
            const EdgeBox box = WidenedEdgeBox(before, current);
            const bool boxLeft = lowX > box.maxX;
            const bool boxRight = highX < box.minX;
            const bool mayBeNear = !(boxLeft || boxRight || highY < box.minY || lowY > box.maxY);
            if (!mayBeNear && (aboveAll || belowAll)) {
                continue;
            }
            if (!mayBeNear && IsBounded(before) && IsBounded(current)) {
                if (boxLeft) {
                    continue;
                }
                const bool spansAll = (current.y > highY && before.y <= lowY) ||
                                      (before.y > highY && current.y <= lowY);
                if (boxRight && spansAll) {
                    crossedByAll_ = !crossedByAll_;
                    continue;
                }
            }
            kept_[count_++] = {&before, &current, box};
        }
        return true;
    }

    // The inside test of a point within the selected box.
    [[gnu::always_inline]] bool IsInside(const TrainingPoint& p) const noexcept {
        bool inside = crossedByAll_;
        for (std::size_t k = 0; k < count_; ++k) {
            const KeptEdge& edge = kept_[k];
            if (!IsClearOfBox(edge.box, p) && IsNearEdgeWithinBox(*edge.before, *edge.current, p)) {
                return true;
            }
            if (IsCrossedByRay(*edge.before, *edge.current, p)) {
                inside = !inside;
            }
        }
        return inside;
    }

  private:
    static constexpr float kBoundedCoordinate = 1e18F;

    // Whether the heights lowY to highY all lie beyond edge ab's widened box.
    [[gnu::always_inline]] static bool IsClearInY(const TrainingPoint& a, const TrainingPoint& b,
                                                  float lowY, float highY) noexcept {
        const float marginY = kBandMargin + kRoundingMargin * (std::fabs(a.y) + std::fabs(b.y));
        return highY < std::min(a.y, b.y) - marginY || lowY > std::max(a.y, b.y) + marginY;
    }

    static bool IsBounded(const TrainingPoint& corner) noexcept {
        return std::fabs(corner.x) <= kBoundedCoordinate &&
               std::fabs(corner.y) <= kBoundedCoordinate;
    }

    struct KeptEdge {
        const TrainingPoint* before;
        const TrainingPoint* current;
        EdgeBox box;
    };

    // Filled up to count_ by Select; left unset past it, as nothing reads there.
    std::array<KeptEdge, kTrainingBoundaryMaxPoints> kept_;
    std::size_t count_ = 0;
    bool crossedByAll_ = false;
};

// How a slide ended: with its last look-ahead found inside, found outside, or not tested.
enum class SlideEnd { kInside, kOutside, kUntested };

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
        const TrainingPoint& before = polygon[previous];
        const TrainingPoint& current = polygon[j];
        if (!IsClearOfEdgeBox(before, current, p) && IsNearEdgeWithinBox(before, current, p)) {
            return true;
        }
        if (IsCrossedByRay(before, current, p)) {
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

// The slide, told whether its first look-ahead is already known to lie outside, and telling how
// its last look-ahead was found: the constraint's own tests of the same positions are not
// repeated.
bool Slide(std::span<const TrainingPoint> polygon, const TrainingPoint& p,
           TrainingHorizontalPoint anchor, float dt, float& vx, float& vy,
           bool firstLookAheadOutside, SlideEnd& end) noexcept {
    const std::size_t n = polygon.size();
    bool changed = false;
    end = SlideEnd::kUntested;
    for (int pass = 0; pass < kSlidePasses; ++pass) {
        // 1. Nothing to do while the look-ahead stays inside.
        const TrainingPoint next = LookAheadPoint(p, dt, vx, vy);
        if ((pass > 0 || !firstLookAheadOutside) && IsInsidePolygonOrNearEdge(polygon, next)) {
            end = SlideEnd::kInside;
            break;
        }
        // From here a pass that stops leaves the velocity whose look-ahead was found outside.
        end = SlideEnd::kOutside;
        // 2. The edge nearest the look-ahead (the earlier one on a tie), with its closest point
        // taken as ClosestPointOnSegment takes it. The same walk sums the polygon's winding,
        // Σ (x_j·y_{j+1} − x_{j+1}·y_j) in double, positive for a counter-clockwise polygon.
        double windingSum = 0.0;
        bool found = false;
        float bestDistance = 0.0F;
        TrainingPoint q;
        TrainingPoint edge;
        for (std::size_t i = 0; i < n; ++i) {
            const TrainingPoint& a = polygon[i];
            const TrainingPoint& b = polygon[NextIndex(i, n)];
            windingSum += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
            const float dx = b.x - a.x;
            const float dy = b.y - a.y;
            const float lengthSquared = dx * dx + dy * dy;
            if (lengthSquared <= kDegenerateEdgeLengthSquared) {
                continue;
            }
            const float t =
                std::clamp(((next.x - a.x) * dx + (next.y - a.y) * dy) / lengthSquared, 0.0F, 1.0F);
            const TrainingPoint candidate{a.x + t * dx, a.y + t * dy, next.z};
            const float distance = HorizontalDistanceSquared(next, candidate);
            if (!found || distance < bestDistance) {
                found = true;
                bestDistance = distance;
                q = candidate;
                edge = {dx, dy, 0.0F};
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
        const auto winding = static_cast<float>(windingSum);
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
        end = SlideEnd::kUntested;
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
    SlideEnd end = SlideEnd::kUntested;
    return Slide(polygon, p, anchor, dt, vx, vy, false, end);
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
        // tested. Every position tested lies in the box spanned by p and the slid look-ahead (a
        // fraction of at most 1 gives a step no longer than the whole, and rounding keeps that
        // order), so the edges that can decide them are picked once.
        SlideEnd end = SlideEnd::kUntested;
        Slide(polygon, p, anchor, dt, vx, vy, true, end);
        if (end == SlideEnd::kInside) {
            return ChangedBeyondEpsilon(inX, vx) || ChangedBeyondEpsilon(inY, vy);
        }
        const TrainingPoint slid = LookAheadPoint(p, dt, vx, vy);
        EdgesAcrossBox edges;
        const bool selected = edges.Select(polygon, p, slid);
        const auto isInside = [&](const TrainingPoint& position) noexcept {
            return selected ? edges.IsInside(position)
                            : IsInsidePolygonOrNearEdge(polygon, position);
        };
        if (end == SlideEnd::kOutside || !isInside(slid)) {
            const auto insideAt = [&](float s) noexcept {
                return isInside(LookAheadPoint(p, dt, s * vx, s * vy));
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
        const float fromNext = DistanceSquaredToOutline(polygon, next);
        if (fromHere >= fromNext) {
            return false;
        }
        SlideEnd end = SlideEnd::kUntested;
        Slide(polygon, p, anchor, dt, vx, vy, true, end);
        // A velocity the slide left as it was keeps the look-ahead just measured.
        const bool unchanged = vx == inX && vy == inY;
        if ((unchanged
                 ? fromNext
                 : DistanceSquaredToOutline(polygon, LookAheadPoint(p, dt, vx, vy))) > fromHere) {
            vx = 0.0F;
            vy = 0.0F;
        }
    }
    // 5.
    return ChangedBeyondEpsilon(inX, vx) || ChangedBeyondEpsilon(inY, vy);
}

}  // namespace vorelix::training
