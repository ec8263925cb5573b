// The boundary geometry over a square, a U whose notch the bisection has to stop short of, a
// diamond and a five-pointed star, each row in both windings: the band along the outline, the
// even-odd rule at vertices and in the star's core, the closest points, the slide through one
// edge and into a corner, the bisection's fraction, and a point outside that moves in, along or
// out.

#include "training/services/training_boundary_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vorelix::training {
namespace {

using Polygon = std::vector<TrainingPoint>;

// Counter-clockwise.
const Polygon kSquare = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
// Two arms 100 wide joined at the bottom; the notch between them spans x 100 to 200 above y 10.
const Polygon kU = {{0, 0, 0},    {300, 0, 0},  {300, 100, 0}, {200, 100, 0},
                    {200, 10, 0}, {100, 10, 0}, {100, 100, 0}, {0, 100, 0}};
const Polygon kDiamond = {{0, -50, 0}, {50, 0, 0}, {0, 50, 0}, {-50, 0, 0}};
// The five points of a pentagram in drawing order: its outline crosses itself, and the
// pentagon in its core is covered twice.
const Polygon kStar = {{0, 100, 0}, {59, -81, 0}, {-95, 31, 0}, {95, 31, 0}, {-59, -81, 0}};

Polygon Reversed(const Polygon& polygon) {
    return Polygon(polygon.rbegin(), polygon.rend());
}

// The same outline with every edge cut in `parts` pieces.
Polygon Subdivided(const Polygon& polygon, int parts) {
    Polygon out;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const TrainingPoint& a = polygon[i];
        const TrainingPoint& b = polygon[(i + 1) % polygon.size()];
        for (int k = 0; k < parts; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(parts);
            out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, 0});
        }
    }
    return out;
}
// The U in 24 corners: more than the bisection's edge table holds.
const Polygon kManyCornerU = Subdivided(kU, 3);

std::string Name(const TrainingPoint& p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

void ExpectPoint(const TrainingPoint& actual, const TrainingPoint& expected,
                 const std::string& context) {
    EXPECT_FLOAT_EQ(actual.x, expected.x) << context;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << context;
    EXPECT_EQ(actual.z, expected.z) << context;
}

TEST(TrainingBoundaryGeometryTest, InsideCountsTheBandAlongTheOutlineAndFollowsTheEvenOddRule) {
    const struct {
        const Polygon* polygon;
        TrainingPoint p;
        bool inside;
    } cases[] = {
        {&kSquare, {50, 50, 0}, true},
        {&kSquare, {50, -0.2F, 0}, true},   // within the band
        {&kSquare, {50, -0.3F, 0}, false},  // beyond it
        {&kSquare, {100.24F, 50, 0}, true},
        {&kSquare, {-0.15F, -0.15F, 0}, true},  // 0.21 from the corner
        {&kSquare, {-0.2F, -0.2F, 0}, false},   // 0.28 from the corner
        {&kSquare, {150, 50, 0}, false},
        {&kSquare, {50, 50, 1000}, true},  // height is not read
        // The rays from these pass exactly through a vertex.
        {&kDiamond, {-10, 0, 0}, true},
        {&kDiamond, {-60, 0, 0}, false},
        {&kDiamond, {60, 0, 0}, false},
        {&kDiamond, {0, 30, 0}, true},
        {&kU, {150, 50, 0}, false},  // in the notch
        {&kU, {50, 50, 0}, true},
        {&kU, {250, 50, 0}, true},
        {&kU, {150, 5, 0}, true},
        {&kStar, {0, 0, 0}, false},  // covered twice
        {&kStar, {0, 80, 0}, true},  // a tip, covered once
    };
    for (const auto& c : cases) {
        for (const Polygon& polygon : {*c.polygon, Reversed(*c.polygon)}) {
            EXPECT_EQ(IsInsidePolygonOrNearEdge(polygon, c.p), c.inside) << Name(c.p);
        }
    }
    // Too few points; and a polygon shrunk to one point is its point's band.
    const Polygon line = {{0, 0, 0}, {100, 0, 0}};
    EXPECT_FALSE(IsInsidePolygonOrNearEdge(line, {50, 0, 0}));
    EXPECT_FALSE(IsInsidePolygonOrNearEdge({}, {0, 0, 0}));
    const Polygon dot = {{5, 5, 0}, {5, 5, 0}, {5, 5, 0}};
    EXPECT_TRUE(IsInsidePolygonOrNearEdge(dot, {5.2F, 5, 0}));
    EXPECT_FALSE(IsInsidePolygonOrNearEdge(dot, {5.3F, 5, 0}));
}

TEST(TrainingBoundaryGeometryTest, ClosestPointsClampToTheEdgesAndKeepTheQueryHeight) {
    const TrainingPoint a{0, 0, 7};
    const TrainingPoint b{100, 0, 9};
    const struct {
        TrainingPoint p;
        TrainingPoint a;
        TrainingPoint b;
        TrainingPoint closest;
    } segments[] = {
        {{30, 40, 3}, a, b, {30, 0, 3}},
        {{-30, 40, 3}, a, b, {0, 0, 3}},
        {{130, -40, 3}, a, b, {100, 0, 3}},
        {{130, -40, 3}, a, {0.02F, 0.02F, 9}, {0, 0, 3}},  // too short: its first point
    };
    for (const auto& c : segments) {
        ExpectPoint(ClosestPointOnSegment(c.p, c.a, c.b), c.closest, Name(c.p));
    }

    EXPECT_EQ(ClosestPointOnPolygonBoundary({}, {1, 2, 3}), (TrainingPoint{1, 2, 3}));
    EXPECT_EQ(ClosestPointOnPolygonBoundary(kSquare, {130, 150, 4}), (TrainingPoint{100, 100, 4}));
    ExpectPoint(ClosestPointOnPolygonBoundary(kSquare, {90, 60, 4}), {100, 60, 4}, "(90, 60)");
    // All four edges tie: the first in order wins.
    EXPECT_EQ(ClosestPointOnPolygonBoundary(kSquare, {50, 50, 4}), (TrainingPoint{50, 0, 4}));
    EXPECT_EQ(ClosestPointOnPolygonBoundary(Reversed(kSquare), {50, 50, 4}),
              (TrainingPoint{50, 100, 4}));
}

TEST(TrainingBoundaryGeometryTest, SlideRemovesThePartThatLeavesThroughTheNearestEdge) {
    const struct {
        std::string_view name;
        TrainingPoint p;
        float vx, vy;
        float slidX, slidY;
        bool changed;
    } cases[] = {
        {"straight out", {50, 90, 0}, 0, 100, 0, 0, true},
        {"diagonal out keeps the part along the edge", {50, 90, 0}, 100, 100, 100, 0, true},
        {"into a corner, one edge a pass", {90, 90, 0}, 100, 100, 0, 0, true},
        {"leaving by a hair", {50, 100.3F, 0}, 30, 0.0005F, 30, 0.0005F, false},
        {"look-ahead inside", {50, 50, 0}, 100, 100, 100, 100, false},
    };
    for (const auto& c : cases) {
        for (const Polygon& polygon : {kSquare, Reversed(kSquare)}) {
            float vx = c.vx;
            float vy = c.vy;
            EXPECT_EQ(SlideVelocityAlongPolygon(polygon, c.p, {50, 50}, 0.2F, vx, vy), c.changed)
                << c.name;
            EXPECT_FLOAT_EQ(vx, c.slidX) << c.name;
            EXPECT_FLOAT_EQ(vy, c.slidY) << c.name;
        }
    }
    // A lone edge drawn there and back has no winding: its normal points to the anchor, and
    // an anchor on the edge gives none.
    const Polygon edge = {{0, 0, 0}, {100, 0, 0}, {0, 0, 0}};
    float vx = 0;
    float vy = -10;
    EXPECT_TRUE(SlideVelocityAlongPolygon(edge, {50, 0, 0}, {50, 20}, 1, vx, vy));
    EXPECT_FLOAT_EQ(vy, 0);
    vy = -10;
    EXPECT_FALSE(SlideVelocityAlongPolygon(edge, {50, 0, 0}, {50, 0}, 1, vx, vy));
    EXPECT_FLOAT_EQ(vy, -10);
}

TEST(TrainingBoundaryGeometryTest, ConstrainKeepsTheLookAheadInsideAndLeavesInwardMovesAlone) {
    constexpr float kDt = 0.2F;
    const struct {
        std::string_view name;
        const Polygon* polygon;
        TrainingPoint p;
        float dt, vx, vy;
        float keptX, keptY;
        bool changed;
    } cases[] = {
        {"no look-ahead time", &kSquare, {50, 90, 0}, 0.001F, 0, 1e6F, 0, 1e6F, false},
        {"no velocity", &kU, {100.24F, 50, 0}, 100, 0.001F, -0.001F, 0.001F, -0.001F, false},
        {"look-ahead inside", &kSquare, {50, 90, 0}, kDt, 10, 50, 10, 50, false},
        {"inside, straight out", &kSquare, {50, 90, 0}, kDt, 0, 100, 0, 0, true},
        {"inside, diagonal out", &kSquare, {50, 90, 0}, kDt, 100, 100, 100, 0, true},
        // The notch's nearest wall faces the move: nothing to slide. Ten tests in 1/1024ths
        // keep 421/1024 of it (50 + 50.158 ends within the band of x 100.25; nine tests would
        // keep 210/512, eleven 843/2048).
        {"bisection", &kU, {50, 50, 0}, 1, 122, 0, 50.158203125F, 0, true},
        {"bisection over 24 corners",
         &kManyCornerU,
         {50, 50, 0},
         1,
         122,
         0,
         50.158203125F,
         0,
         true},
        {"no fraction inside", &kU, {100.24F, 50, 0}, 1, 50, 0, 0, 0, true},
        {"outside, moving in", &kSquare, {150, 50, 0}, kDt, -100, 10, -100, 10, false},
        {"outside, moving along", &kSquare, {150, 50, 0}, kDt, 0, 100, 0, 100, false},
        {"outside, out and along", &kSquare, {150, 50, 0}, kDt, 100, 100, 0, 100, true},
        // Slid along the right edge it still ends farther from the corner than it started.
        {"outside the corner, out", &kSquare, {150, 150, 0}, kDt, 100, 20, 0, 0, true},
    };
    for (const auto& c : cases) {
        for (const Polygon& polygon : {*c.polygon, Reversed(*c.polygon)}) {
            float vx = c.vx;
            float vy = c.vy;
            EXPECT_EQ(ConstrainPointToPolygon(polygon, c.p, {50, 50}, c.dt, vx, vy), c.changed)
                << c.name;
            EXPECT_FLOAT_EQ(vx, c.keptX) << c.name;
            EXPECT_FLOAT_EQ(vy, c.keptY) << c.name;
            if (c.changed && IsInsidePolygonOrNearEdge(polygon, c.p)) {
                EXPECT_TRUE(IsInsidePolygonOrNearEdge(
                    polygon, {c.p.x + vx * c.dt, c.p.y + vy * c.dt, c.p.z}))
                    << c.name;
            }
        }
    }
}

}  // namespace
}  // namespace vorelix::training
