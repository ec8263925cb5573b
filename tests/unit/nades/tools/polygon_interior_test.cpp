// The point a tried boundary puts its player at: the area centroid of a polygon that holds it,
// an ear's centroid where a concave outline leaves the centroid outside, either winding, and no
// point for what has no inside.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "nades/tools/polygon_interior.h"

namespace vorelix::nades {
namespace {

using Polygon = std::vector<std::array<float, 3>>;

// Even-odd test of the horizontal position, independent of the code under test.
bool Inside(const Polygon& polygon, float x, float y) {
    bool inside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const auto& a = polygon[i];
        const auto& b = polygon[j];
        if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) {
            inside = !inside;
        }
    }
    return inside;
}

Polygon Reversed(Polygon polygon) {
    return Polygon(polygon.rbegin(), polygon.rend());
}

TEST(PolygonInteriorTest, CentroidWhenInsideElseAnEarsCentroid) {
    // A U open to the top: its area centroid (15, 13.57) lies in the notch, outside.
    const Polygon u = {{0, 0, 0},   {30, 0, 0},  {30, 30, 30}, {20, 30, 30},
                       {20, 10, 0}, {10, 10, 0}, {10, 30, 30}, {0, 30, 30}};
    const struct {
        const char* name;
        Polygon polygon;
        std::array<float, 3> expected;
    } cases[] = {
        {"square", {{0, 0, 10}, {100, 0, 10}, {100, 100, 20}, {0, 100, 20}}, {50, 50, 15}},
        {"triangle far from the origin",
         {{10000, 10000, 0}, {10300, 10000, 0}, {10000, 10300, 30}},
         {10100, 10100, 10}},
        // An L: 20x20 with its top-right 10x10 cut; the centroid (8.33, 8.33) is inside.
        {"L",
         {{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {10, 10, 0}, {10, 20, 0}, {0, 20, 0}},
         {25.0F / 3.0F, 25.0F / 3.0F, 0}},
        // The largest ear is the corner (30, 30) with its neighbours (30, 0) and (20, 30); the
        // height is the mean of those three corners.
        {"U", u, {80.0F / 3.0F, 20, 20}},
        // An arrowhead pointing at +x with its centroid in the open wedge; the tip holds the
        // notch in its triangle, so the ear is a lower arm's corner (0, 0).
        {"arrowhead",
         {{0, 0, 8}, {100, 50, 8}, {0, 100, 8}, {90, 50, 8}},
         {190.0F / 3.0F, 100.0F / 3.0F, 8}},
    };
    for (const auto& c : cases) {
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (reversed ? " clockwise" : ""));
            const Polygon polygon = reversed ? Reversed(c.polygon) : c.polygon;
            const std::optional<std::array<float, 3>> point = PolygonInteriorPoint(polygon);
            ASSERT_TRUE(point.has_value());
            EXPECT_TRUE(Inside(polygon, (*point)[0], (*point)[1]))
                << (*point)[0] << " " << (*point)[1];
            // Reversed, an ear of the same size may come first: any point inside will do.
            if (!reversed) {
                EXPECT_NEAR((*point)[0], c.expected[0], 1e-3);
                EXPECT_NEAR((*point)[1], c.expected[1], 1e-3);
                EXPECT_NEAR((*point)[2], c.expected[2], 1e-3);
            }
        }
    }
}

TEST(PolygonInteriorTest, NoPointWithoutAnInside) {
    const Polygon cases[] = {
        {},
        {{0, 0, 0}, {10, 0, 0}},
        {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}},
        {{5, 5, 0}, {5, 5, 0}, {5, 5, 0}, {5, 5, 0}},
    };
    for (const Polygon& polygon : cases) {
        EXPECT_FALSE(PolygonInteriorPoint(polygon).has_value()) << polygon.size();
    }
}

}  // namespace
}  // namespace vorelix::nades
