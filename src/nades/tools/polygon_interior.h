#pragma once
// A point inside a simple polygon in the horizontal plane, where a player tried inside his own
// boundary can stand. The vertex mean of a concave polygon can lie outside it, so the point is
// the polygon's area centroid when that lies inside, else the centroid of its largest ear (a
// triangle of three consecutive corners that no other corner touches, which lies inside the
// polygon by construction). Heights play no part in the test: the point's z is the mean height
// of the corners its x and y came from.
//
// Pure function; any thread. Nothing throws; arithmetic in doubles.

#include <array>
#include <optional>
#include <span>

namespace vorelix::nades {

// None for fewer than 3 points, a polygon without area, or one whose corners make no ear (a
// self-crossing one may not).
std::optional<std::array<float, 3>> PolygonInteriorPoint(
    std::span<const std::array<float, 3>> points) noexcept;

}  // namespace vorelix::nades
