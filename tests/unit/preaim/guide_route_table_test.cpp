// The guide route table: lengths and running lengths, skipped short pairs, points that are not
// world positions failing the whole table; sampling at phase 0, at the end of the route, with a
// phase past one spacing or below 0, and every refusal; the dot count's bounds; and a dot's
// segment raised above the route.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "preaim/guide_route_table.h"

namespace vorelix::preaim {
namespace {

using training::GuideSegment;
using training::Vec3;

// Comparisons such as `value > limit` are false for NaN, so a range check has to be written to
// refuse it; the rows with this value prove that.
constexpr float kGuideRouteNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kGuideRouteInf = std::numeric_limits<float>::infinity();
// Wide enough for expected values written to three decimals: 100 / 3 against 33.333 differs by
// about 0.0003.
constexpr double kGuideRouteTolerance = 1e-3;

// Used for points and for directions. The name is a std::string so that the case name can be
// printed with the axis that differs.
void ExpectGuideVec3Near(const Vec3& actual, const Vec3& expected, const std::string& name) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(actual[axis], expected[axis], kGuideRouteTolerance) << name << " axis " << axis;
    }
}

// A running length is the distance from the route's start to the end of that segment, so 5
// followed by 12 gives {5, 17}. Pairs too short to have a useful direction are left out: 0.0005 is
// dropped and 0.002 kept. A bad point empties the whole table, even after good segments. A lone
// point forms no pair, so even a NaN there leaves the table ok. The world limit of 1e7 is itself
// allowed.
TEST(GuideRouteTableTest, BuildKeepsLongSegmentsWithRunningLengths) {
    struct Case {
        const char* name;
        std::vector<Vec3> points;
        bool ok;
        std::vector<GuideSegment> segments;
        std::vector<double> cumulative;
    };
    const Case cases[] = {
        {"no point", {}, true, {}, {}},
        {"one point", {{1, 2, 3}}, true, {}, {}},
        {"one point, not finite: nothing to draw", {{kGuideRouteNaN, 0, 0}}, true, {}, {}},
        {"one segment", {{0, 0, 0}, {100, 0, 0}}, true, {{{0, 0, 0}, {100, 0, 0}}}, {100}},
        {"3-4-5 then up 12",
         {{0, 0, 0}, {3, 4, 0}, {3, 4, 12}},
         true,
         {{{0, 0, 0}, {3, 4, 0}}, {{3, 4, 0}, {3, 4, 12}}},
         {5, 17}},
        {"equal points skipped",
         {{0, 0, 0}, {0, 0, 0}, {10, 0, 0}, {10, 0, 0}},
         true,
         {{{0, 0, 0}, {10, 0, 0}}},
         {10}},
        // The next segment starts at the skipped pair's second point.
        {"a pair of 0.0005 skipped",
         {{0, 0, 0}, {0.0005F, 0, 0}, {10, 0, 0}},
         true,
         {{{0.0005F, 0, 0}, {10, 0, 0}}},
         {10 - static_cast<double>(0.0005F)}},
        {"a pair of 0.002 kept",
         {{0, 0, 0}, {0, 0.002F, 0}},
         true,
         {{{0, 0, 0}, {0, 0.002F, 0}}},
         {static_cast<double>(0.002F)}},
        {"only equal points", {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}, true, {}, {}},
        {"NaN in the middle", {{0, 0, 0}, {kGuideRouteNaN, 0, 0}, {10, 0, 0}}, false, {}, {}},
        {"NaN in the last point after good segments",
         {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {20, 0, kGuideRouteNaN}},
         false,
         {},
         {}},
        {"infinity", {{0, 0, 0}, {0, kGuideRouteInf, 0}}, false, {}, {}},
        {"beyond the world limit", {{0, 0, 0}, {0, 0, 2e7F}}, false, {}, {}},
        {"at the world limit",
         {{-1e7F, 0, 0}, {1e7F, 0, 0}},
         true,
         {{{-1e7F, 0, 0}, {1e7F, 0, 0}}},
         {2e7}},
    };
    for (const Case& c : cases) {
        const GuideRouteTable table = BuildGuideRouteTable(c.points);
        EXPECT_EQ(table.ok, c.ok) << c.name;
        // The sizes are asserted before the loop, since a shorter table would otherwise be read
        // past its end.
        ASSERT_EQ(table.segments.size(), c.segments.size()) << c.name;
        for (std::size_t k = 0; k < c.segments.size(); ++k) {
            // Compared exactly: end points are taken over from the input, not calculated.
            EXPECT_EQ(table.segments[k].start, c.segments[k].start) << c.name << " " << k;
            EXPECT_EQ(table.segments[k].end, c.segments[k].end) << c.name << " " << k;
        }
        ASSERT_EQ(table.cumulative.size(), c.cumulative.size()) << c.name;
        for (std::size_t k = 0; k < c.cumulative.size(); ++k) {
            // This is finer than a float can hold near 10, where neighbouring values are about
            // 1e-6 apart, so the lengths have to be worked out and summed in double.
            EXPECT_NEAR(table.cumulative[k], c.cumulative[k], 1e-9) << c.name << " " << k;
        }
        // The total must agree with the last running length, and is 0 when no segment was kept or
        // the table failed.
        EXPECT_DOUBLE_EQ(table.total, c.cumulative.empty() ? 0.0 : c.cumulative.back()) << c.name;
    }
}

// Spacing is total / n. Dot i sits at i * spacing plus the phase wrapped into [0, spacing), so a
// dot moves only within its own gap and the last one cannot pass the end. With total 100, n 3 and
// phase 60, the spacing is 33.33 and the wrapped phase 26.67: dot 0 is at 26.67 and dot 2 at
// 93.33. Phase -10 wraps to 23.33.
TEST(GuideRouteTableTest, SampleSpacesDotsAlongTheRouteShiftedByThePhase) {
    // 100 along x, then 100 along y: total 200.
    const std::vector<Vec3> corner = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}};
    const std::vector<Vec3> straight = {{0, 0, 0}, {100, 0, 0}};
    // The cases hold pointers to these tables, so both must stay alive until the loop is done.
    const GuideRouteTable corner_table = BuildGuideRouteTable(corner);
    const GuideRouteTable straight_table = BuildGuideRouteTable(straight);
    struct Case {
        const char* name;
        const GuideRouteTable* table;
        std::uint64_t i;
        std::uint64_t n;
        double phase;
        Vec3 point;
        Vec3 direction;
    };
    // On the corner route the spacing is 200 / 4 = 50 and dot 3 starts at 150. Phase 49.5 puts it
    // at 199.5, which is 99.5 up the second segment; phase 50.5 wraps to 0.5 and puts it at 150.5,
    // back at 50.5 up that segment.
    const Case cases[] = {
        {"dot 0 at the start", &straight_table, 0, 3, 0.0, {0, 0, 0}, {1, 0, 0}},
        {"dot 1 of 3 at phase 0", &straight_table, 1, 3, 0.0, {33.333F, 0, 0}, {1, 0, 0}},
        {"dot 2 of 3 at phase 0", &straight_table, 2, 3, 0.0, {66.667F, 0, 0}, {1, 0, 0}},
        // One second of motion: 60 units, 26.67 past one spacing of 33.33.
        {"dot 0 after a second", &straight_table, 0, 3, 60.0, {26.667F, 0, 0}, {1, 0, 0}},
        {"dot 2 after a second", &straight_table, 2, 3, 60.0, {93.333F, 0, 0}, {1, 0, 0}},
        {"a negative phase wraps back", &straight_table, 0, 3, -10.0, {23.333F, 0, 0}, {1, 0, 0}},
        {"a phase of whole spacings", &straight_table, 1, 4, 100.0, {25, 0, 0}, {1, 0, 0}},
        {"a huge phase", &straight_table, 0, 2, 1e12 + 25.0, {25, 0, 0}, {1, 0, 0}},
        // On the corner the dot takes the segment that starts there.
        {"dot on the corner", &corner_table, 2, 4, 0.0, {100, 0, 0}, {0, 1, 0}},
        {"dot on the second segment", &corner_table, 3, 4, 0.0, {100, 50, 0}, {0, 1, 0}},
        {"last dot near the end", &corner_table, 3, 4, 49.5, {100, 99.5F, 0}, {0, 1, 0}},
        {"last dot past the end wraps", &corner_table, 3, 4, 50.5, {100, 50.5F, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        Vec3 direction{};
        const std::optional<Vec3> point = SampleGuideRoute(*c.table, c.i, c.n, c.phase, &direction);
        // Asserted, not only expected, because the next line dereferences the optional.
        ASSERT_TRUE(point.has_value()) << c.name;
        ExpectGuideVec3Near(*point, c.point, c.name);
        ExpectGuideVec3Near(direction, c.direction, c.name);
        // Without a direction the point is the same.
        EXPECT_EQ(SampleGuideRoute(*c.table, c.i, c.n, c.phase), point) << c.name;
    }
}

// A refusal returns no point and must also leave the caller's direction as it was, so a caller may
// keep an earlier value across a failed sample.
TEST(GuideRouteTableTest, SampleRefusesAndLeavesTheDirection) {
    const std::vector<Vec3> straight = {{0, 0, 0}, {100, 0, 0}};
    const std::vector<Vec3> same = {{4, 4, 4}, {4, 4, 4}};
    const GuideRouteTable table = BuildGuideRouteTable(straight);
    // Equal points build a table that is ok but has no segment and total 0. Its spacing would be
    // 0, which a phase cannot be wrapped into.
    const GuideRouteTable zero_length = BuildGuideRouteTable(same);
    // A copy of the good table with a second running length for its single segment. Its total is
    // still 100, so only the mismatch between the two lists can cause the refusal.
    GuideRouteTable uneven = table;
    uneven.cumulative.push_back(200);
    const GuideRouteTable empty;
    struct Case {
        const char* name;
        const GuideRouteTable* table;
        std::uint64_t i;
        std::uint64_t n;
        double phase;
    };
    const Case cases[] = {
        {"i equals n", &table, 3, 3, 0.0},
        {"i past n", &table, 7, 3, 0.0},
        {"no dot", &table, 0, 0, 0.0},
        {"infinite phase", &table, 0, 3, std::numeric_limits<double>::infinity()},
        {"NaN phase", &table, 0, 3, std::numeric_limits<double>::quiet_NaN()},
        {"total 0", &zero_length, 0, 2, 0.0},
        {"empty table", &empty, 0, 2, 0.0},
        {"running lengths not one per segment", &uneven, 0, 2, 0.0},
    };
    for (const Case& c : cases) {
        // Arbitrary values that no unit direction could equal, so any write to the output shows.
        Vec3 direction = {7, 8, 9};
        EXPECT_FALSE(SampleGuideRoute(*c.table, c.i, c.n, c.phase, &direction)) << c.name;
        EXPECT_EQ(direction, (Vec3{7, 8, 9})) << c.name;
    }
}

// The count is the length divided by 48, rounded up, then held within 2 and 256. 96 gives exactly
// 2 and 97 already 3; 12240 gives 255 and 12241 gives 256; 20000 would give 417 and is cut to 256.
// A length of 40 would give 1 and is raised to 2.
TEST(GuideRouteTableTest, DotCountIsOnePerFortyEightUnitsWithinTwoAndTwoHundredFiftySix) {
    struct Case {
        float length;
        std::uint64_t dots;
    };
    const Case cases[] = {{40, 2},      {96, 2},      {97, 3},      {100, 3},
                          {12240, 255}, {12241, 256}, {20000, 256}, {0.5F, 2}};
    for (const Case& c : cases) {
        const std::vector<Vec3> points = {{0, 0, 0}, {0, c.length, 0}};
        EXPECT_EQ(GuideDotCount(BuildGuideRouteTable(points)), c.dots) << c.length;
    }
    // The lower bound of 2 does not apply to a route without length: it gets 0 dots, a count the
    // sampler refuses as well.
    const std::vector<Vec3> same = {{1, 1, 1}, {1, 1, 1}};
    EXPECT_EQ(GuideDotCount(BuildGuideRouteTable(same)), 0u);
    EXPECT_EQ(GuideDotCount(GuideRouteTable{}), 0u);
}

// Runs the three steps in the order they depend on each other: the count sets the spacing, the
// sample gives a point and direction, and these two make the segment.
TEST(GuideRouteTableTest, DotSegmentRisesOneUnitAndPointsAlongTheRoute) {
    // (0,0,0) to (100,0,0): three dots; dot 1 at phase 0 sits at (33.33, 0, 1).
    const std::vector<Vec3> straight = {{0, 0, 0}, {100, 0, 0}};
    const GuideRouteTable table = BuildGuideRouteTable(straight);
    const std::uint64_t dots = GuideDotCount(table);
    // The expected positions hold only for three dots, so another count stops the test here.
    ASSERT_EQ(dots, 3u);
    Vec3 direction{};
    const std::optional<Vec3> point = SampleGuideRoute(table, 1, dots, 0.0, &direction);
    ASSERT_TRUE(point);
    // The start is the point raised by 1 in z, and the end lies one unit further along the
    // direction: x goes from 33.333 to 34.333 while z stays at 1.
    const GuideSegment seed = GuideDotSegment(*point, direction);
    ExpectGuideVec3Near(seed.start, {33.333F, 0, 1}, "seed start");
    ExpectGuideVec3Near(seed.end, {34.333F, 0, 1}, "seed end");
}

}  // namespace
}  // namespace vorelix::preaim
