#include "nades/tools/polygon_interior.h"

#include <cmath>
#include <cstddef>

namespace vorelix::nades {
namespace {

struct InteriorPoint2 {
    double x = 0.0;
    double y = 0.0;
};

InteriorPoint2 InteriorCorner(std::span<const std::array<float, 3>> points,
                              std::size_t i) noexcept {
    return {static_cast<double>(points[i][0]), static_cast<double>(points[i][1])};
}

// Twice the signed area of the triangle a, b, c: positive when it turns left.
double InteriorCross(const InteriorPoint2& a, const InteriorPoint2& b,
                     const InteriorPoint2& c) noexcept {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Even-odd rule; a point on an edge may count either way, which only matters for a centroid
// that lies on the outline, and that one is tested again as not strictly inside below.
bool InteriorContains(std::span<const std::array<float, 3>> points,
                      const InteriorPoint2& p) noexcept {
    bool inside = false;
    const std::size_t n = points.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const InteriorPoint2 a = InteriorCorner(points, i);
        const InteriorPoint2 b = InteriorCorner(points, j);
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

// The distance from p to the segment a-b.
double InteriorSegmentDistance(const InteriorPoint2& p, const InteriorPoint2& a,
                               const InteriorPoint2& b) noexcept {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Inside and off every edge by more than a rounding error of the polygon's size.
bool InteriorStrictlyInside(std::span<const std::array<float, 3>> points, const InteriorPoint2& p,
                            double tolerance) noexcept {
    if (!InteriorContains(points, p)) {
        return false;
    }
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (InteriorSegmentDistance(p, InteriorCorner(points, i),
                                    InteriorCorner(points, (i + 1) % n)) <= tolerance) {
            return false;
        }
    }
    return true;
}

// p inside the triangle a, b, c (turning the way `sign` says) or on its outline.
bool InteriorInTriangle(const InteriorPoint2& p, const InteriorPoint2& a, const InteriorPoint2& b,
                        const InteriorPoint2& c, double sign) noexcept {
    return sign * InteriorCross(a, b, p) >= 0.0 && sign * InteriorCross(b, c, p) >= 0.0 &&
           sign * InteriorCross(c, a, p) >= 0.0;
}

}  // namespace

std::optional<std::array<float, 3>> PolygonInteriorPoint(
    std::span<const std::array<float, 3>> points) noexcept {
    const std::size_t n = points.size();
    if (n < 3) {
        return std::nullopt;
    }
    // The area centroid (shoelace), about the first corner to keep the products small.
    const InteriorPoint2 origin = InteriorCorner(points, 0);
    double area2 = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double extent = 0.0;
    double z_sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const InteriorPoint2 a = InteriorCorner(points, i);
        const InteriorPoint2 b = InteriorCorner(points, (i + 1) % n);
        const double ax = a.x - origin.x;
        const double ay = a.y - origin.y;
        const double bx = b.x - origin.x;
        const double by = b.y - origin.y;
        const double cross = ax * by - bx * ay;
        area2 += cross;
        cx += (ax + bx) * cross;
        cy += (ay + by) * cross;
        extent = std::fmax(extent, std::fmax(std::fabs(ax), std::fabs(ay)));
        z_sum += static_cast<double>(points[i][2]);
    }
    if (!std::isfinite(area2) || area2 == 0.0) {
        return std::nullopt;
    }
    const double tolerance = extent * 1e-9;
    const InteriorPoint2 centroid = {origin.x + cx / (3.0 * area2), origin.y + cy / (3.0 * area2)};
    if (InteriorStrictlyInside(points, centroid, tolerance)) {
        return std::array<float, 3>{static_cast<float>(centroid.x), static_cast<float>(centroid.y),
                                    static_cast<float>(z_sum / static_cast<double>(n))};
    }
    // The largest ear: a corner turning the polygon's way whose triangle holds no other corner.
    const double sign = area2 > 0.0 ? 1.0 : -1.0;
    double best_area = 0.0;
    std::optional<std::array<float, 3>> best;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t prev = (i + n - 1) % n;
        const std::size_t next = (i + 1) % n;
        const InteriorPoint2 a = InteriorCorner(points, prev);
        const InteriorPoint2 b = InteriorCorner(points, i);
        const InteriorPoint2 c = InteriorCorner(points, next);
        const double turn = sign * InteriorCross(a, b, c);
        if (turn <= best_area) {
            continue;
        }
        bool ear = true;
        for (std::size_t k = 0; k < n && ear; ++k) {
            if (k != prev && k != i && k != next &&
                InteriorInTriangle(InteriorCorner(points, k), a, b, c, sign)) {
                ear = false;
            }
        }
        if (!ear) {
            continue;
        }
        best_area = turn;
        const double z = (static_cast<double>(points[prev][2]) + static_cast<double>(points[i][2]) +
                          static_cast<double>(points[next][2])) /
                         3.0;
        best = std::array<float, 3>{static_cast<float>((a.x + b.x + c.x) / 3.0),
                                    static_cast<float>((a.y + b.y + c.y) / 3.0),
                                    static_cast<float>(z)};
    }
    return best;
}

}  // namespace vorelix::nades
