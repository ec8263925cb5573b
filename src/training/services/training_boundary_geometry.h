#pragma once
// The horizontal geometry with which the boundary service keeps a player inside a polygon: the
// inside test (with a band of 0.25 units along the outline counted as inside), the closest
// points on a segment and on the outline, and the trims of a planar velocity that keep the
// look-ahead position (position + velocity x seconds) inside.
//
// Only x and y are read; a polygon of n points has its edges from point i to point (i + 1)
// modulo n, in either winding. Arithmetic is in float, except the polygon's winding sum, which
// is summed in double. A degenerate polygon or velocity gives not-inside, no change or the query
// point, never a failure. Pure functions: nothing is allocated, nothing throws; any thread.

#include <span>

#include "content/scenario/training_boundary_shape.h"

namespace vorelix::training {

// A point of the horizontal plane.
struct TrainingHorizontalPoint {
    float x = 0.0F;
    float y = 0.0F;
};

// True when `p` lies within 0.25 units of an edge (an edge shorter than about 0.03 units counts
// as its first point), else by the even-odd rule; false for fewer than 3 points.
bool IsInsidePolygonOrNearEdge(std::span<const TrainingPoint> polygon,
                               const TrainingPoint& p) noexcept;

// The point of segment ab nearest to `p` (a itself for a segment shorter than about 0.03
// units), with p's height.
TrainingPoint ClosestPointOnSegment(const TrainingPoint& p, const TrainingPoint& a,
                                    const TrainingPoint& b) noexcept;

// The point of the outline nearest to `p`, with p's height; on a tie the earlier edge's; `p`
// itself for an empty polygon.
TrainingPoint ClosestPointOnPolygonBoundary(std::span<const TrainingPoint> polygon,
                                            const TrainingPoint& p) noexcept;

// In up to four passes, while the look-ahead position p + v x dt lies outside, removes from
// (vx, vy) its part that leaves through the edge nearest that position (the edge's inward
// normal by the polygon's winding; toward `anchor` when the polygon has no winding). A
// component of at most 0.001 left after a pass becomes exactly 0. True when a component changed
// by more than 0.001.
bool SlideVelocityAlongPolygon(std::span<const TrainingPoint> polygon, const TrainingPoint& p,
                               TrainingHorizontalPoint anchor, float dt, float& vx,
                               float& vy) noexcept;

// Keeps the look-ahead position p + v x dt inside. From an inside `p`: the velocity slid along
// the outline, then, when its look-ahead is still outside, scaled to the largest fraction found
// inside by ten bisection tests (0 when none is). From an outside `p`: a move that does not lead
// farther from the outline is left alone; one that does is slid, and stopped when its slid
// look-ahead still lies farther out than `p`. A dt of at most 0.001, or a velocity with both
// components at most 0.001, is left alone. True when a component changed by more than 0.001.
bool ConstrainPointToPolygon(std::span<const TrainingPoint> polygon, const TrainingPoint& p,
                             TrainingHorizontalPoint anchor, float dt, float& vx,
                             float& vy) noexcept;

}  // namespace vorelix::training
