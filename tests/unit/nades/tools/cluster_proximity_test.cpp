// Where the training player stands relative to the lineup spots: the point of a cluster, the
// choice of the active cluster by touched triggers or by the nearest spot, and whether the player
// still stands on the lineup he was put on.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "nades/tools/cluster_proximity.h"

namespace vorelix::nades {
namespace {

// Sets only the center and leaves the items empty, so a test that needs the fallback to an item
// must add items itself.
NadesCluster ProximityCluster(double x, double y, double z) {
    NadesCluster cluster;
    cluster.center = {x, y, z};
    return cluster;
}

// A cluster whose spot point (center z - 64) is (x, y, z).
NadesCluster SpotAt(double x, double y, double z) {
    // Adding 64 cancels the lowering in ClusterProximityPoint: SpotAt(0, 0, 0) has its center at z
    // 64, which also keeps it from counting as a zero center.
    return ProximityCluster(x, y, z + 64.0);
}

// The flag marks that a choice was made; index 0 alone could not, since it is a valid cluster.
NadesClusterSelection Chosen(std::uint64_t index) {
    return {index, true};
}

constexpr NadesClusterSelection kNoCluster{};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A center of exactly zero counts as not set, so the first item's origin stands in for it; without
// items the zero center is used after all. Either way the point is lowered by 64, as in 100 - 64 =
// 36 for the first item. The second item must have no influence.
TEST(ClusterProximityTest, PointIsTheCenterOrTheFirstItemsOriginLowered) {
    NadesItem first;
    first.origin = {10, 20, 100};
    NadesItem second;
    second.origin = {500, 500, 500};
    NadesCluster at_origin_with_items;
    at_origin_with_items.items = {first, second};
    // One coordinate other than zero is enough to keep the center: the result is 5 - 64 = -59, not
    // the item's 36.
    NadesCluster off_origin_with_items = ProximityCluster(0, 0, 5);
    off_origin_with_items.items = {first};

    const struct {
        std::string_view name;
        NadesCluster cluster;
        NadesFloatVector3 point;
    } cases[] = {
        {"center", ProximityCluster(100, -200, 300), {100, -200, 236}},
        {"zero center takes the first item", at_origin_with_items, {10, 20, 36}},
        {"zero center without items", ProximityCluster(0, 0, 0), {0, 0, -64}},
        {"a center off the origin is kept", off_origin_with_items, {0, 0, -59}},
        // The 64 comes off before the conversion to float: 64 + 2^-20 as a float is 64.
        {"lowered in double", ProximityCluster(0, 0, 64.00000095367431640625), {0, 0, 0x1p-20F}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClusterProximityPoint(c.cluster), c.point) << c.name;
    }
}

// Distance across and height are limited separately, and both limits are inclusive. The diagonal
// row is 33.9 * sqrt(2), about 47.9 across, so it lies just inside 48.
TEST(ClusterProximityTest, NearestSpotWithin48AcrossAnd72InHeight) {
    const std::vector<NadesCluster> one = {SpotAt(0, 0, 0)};
    // Seen from (0, 5, 0) both spots are about 11.2 away, so a later spot must be strictly nearer
    // to replace an earlier one.
    const std::vector<NadesCluster> two_equal = {SpotAt(-10, 0, 0), SpotAt(10, 0, 0)};
    const std::vector<NadesCluster> nearer_later = {SpotAt(40, 0, 0), SpotAt(-30, 0, 0)};
    // The player in one row stands exactly on the second point and still gets no cluster. The good
    // spot is reported as index 2, its place in the full list, not its place among the usable
    // points.
    const std::vector<NadesCluster> bad_points = {
        ProximityCluster(std::numeric_limits<double>::quiet_NaN(), 0, 64),
        SpotAt(2e7, 0, 0),
        SpotAt(30, 0, 0),
    };
    const struct {
        std::string_view name;
        const std::vector<NadesCluster>* clusters;
        NadesFloatVector3 position;
        NadesClusterSelection expected;
    } cases[] = {
        {"on the spot", &one, {0, 0, 0}, Chosen(0)},
        {"48 across", &one, {48, 0, 0}, Chosen(0)},
        {"48.1 across", &one, {48.1F, 0, 0}, kNoCluster},
        {"diagonal inside", &one, {33.9F, -33.9F, 0}, Chosen(0)},
        {"72 above", &one, {0, 0, 72}, Chosen(0)},
        {"72 below", &one, {0, 0, -72}, Chosen(0)},
        {"72.5 above", &one, {0, 0, 72.5F}, kNoCluster},
        {"player position not a number", &one, {0, 0, kNaN}, kNoCluster},
        {"a tie goes to the first in list order", &two_equal, {0, 5, 0}, Chosen(0)},
        {"the nearer wins though later", &nearer_later, {0, 0, 0}, Chosen(1)},
        {"points that are not world points are skipped", &bad_points, {2e7F, 0, 0}, kNoCluster},
        {"a good point after bad ones", &bad_points, {0, 0, 0}, Chosen(2)},
    };
    for (const auto& c : cases) {
        // Nothing touched and no active cluster is the state in which the search by distance runs.
        // Its find must not be added to the touched list, as the last check of the loop confirms.
        std::vector<std::uint64_t> touched;
        EXPECT_EQ(ChooseActiveCluster(*c.clusters, touched, false, c.position), c.expected)
            << c.name;
        EXPECT_TRUE(touched.empty()) << c.name;
    }
}

// The player stands exactly on the spot, where the search by distance would choose cluster 0. With
// a cluster already active that search is not run, so an empty touched list ends the selection.
TEST(ClusterProximityTest, ActiveClusterIsDroppedOnceNoTriggerIsTouched) {
    const std::vector<NadesCluster> clusters = {SpotAt(0, 0, 0)};
    std::vector<std::uint64_t> touched;
    EXPECT_EQ(ChooseActiveCluster(clusters, touched, true, {0, 0, 0}), kNoCluster);
}

// Once the list has entries, only the listed clusters compete. Their distance across has no limit,
// but the height limit of 72 still holds. If none qualifies there is no fallback to the search by
// distance, which would have found cluster 2.
TEST(ClusterProximityTest, TouchedTriggersDecideAtAnyDistance) {
    // Cluster 2 lies within 48 units of the player but is never touched.
    const std::vector<NadesCluster> clusters = {
        SpotAt(-1000, 0, 0),  SpotAt(1000, 0, 0),
        SpotAt(0, 10, 0),     SpotAt(500, 0, 72),
        SpotAt(600, 0, 72.5), SpotAt(200, 0, std::numeric_limits<double>::infinity()),
    };
    const struct {
        std::string_view name;
        // The order matters for ties: from the origin, clusters 0 and 1 are both 1000 away and the
        // one listed first wins. From x = 300 they are 1300 and 700 away, so cluster 1 wins in
        // spite of its later place. Index 6 is the first one past the six clusters.
        std::vector<std::uint64_t> touched;
        bool active;
        NadesFloatVector3 position;
        NadesClusterSelection expected;
        // The list is both input and output. It is emptied as a whole when no entry qualifies and
        // otherwise left as it was, so {99, 3} keeps even the index that was skipped.
        std::vector<std::uint64_t> touchedAfter;
    } cases[] = {
        {"equal distance, first touched wins", {1, 0}, false, {0, 0, 0}, Chosen(1), {1, 0}},
        {"equal distance, other order", {0, 1}, true, {0, 0, 0}, Chosen(0), {0, 1}},
        {"the nearer touched wins", {0, 1}, true, {300, 0, 0}, Chosen(1), {0, 1}},
        {"72 above qualifies", {3}, false, {0, 0, 0}, Chosen(3), {3}},
        {"72.5 above empties the list", {4}, true, {0, 0, 0}, kNoCluster, {}},
        {"non-finite point and too high, cluster 2 not considered",
         {5, 4},
         false,
         {0, 0, 0},
         kNoCluster,
         {}},
        {"indices beyond the list are skipped", {99, 3}, false, {0, 0, 0}, Chosen(3), {99, 3}},
        {"only indices beyond the list", {6, 99}, false, {0, 0, 0}, kNoCluster, {}},
        {"player position not a number", {0}, false, {kNaN, 0, 0}, kNoCluster, {}},
    };
    for (const auto& c : cases) {
        // The call may empty the list, so it works on a copy of the constant row.
        std::vector<std::uint64_t> touched = c.touched;
        EXPECT_EQ(ChooseActiveCluster(clusters, touched, c.active, c.position), c.expected)
            << c.name;
        EXPECT_EQ(touched, c.touchedAfter) << c.name;
    }
}

// These limits are wider than the 48 and 72 used to choose a spot, and are inclusive too. In the
// diagonal row the player is 90.5 off on both axes, about 127.99 across.
TEST(ClusterProximityTest, OnLineupWithin128AcrossAnd80InHeight) {
    const NadesFloatVector3 lineup{100, 200, 300};
    // The two edge rows are 10 and 20 units from this lineup, well within 128, so only the world
    // limit of 10000000 separates them. Whole numbers of this size are still exact as floats.
    const NadesFloatVector3 world_edge{9999990, 0, 0};
    const struct {
        std::string_view name;
        NadesFloatVector3 lineup;
        NadesFloatVector3 position;
        bool on;
    } cases[] = {
        {"on the spot", lineup, {100, 200, 300}, true},
        {"128 across", lineup, {228, 200, 300}, true},
        {"128.1 across", lineup, {100, 71.9F, 300}, false},
        {"diagonal inside", lineup, {190.5F, 290.5F, 300}, true},
        {"80 above", lineup, {100, 200, 380}, true},
        {"80 below", lineup, {100, 200, 220}, true},
        {"80.5 below", lineup, {100, 200, 219.5F}, false},
        {"not a number", lineup, {kNaN, 200, 300}, false},
        {"infinite", lineup, {100, kInf, 300}, false},
        {"at the world's edge", world_edge, {10000000, 0, 0}, true},
        {"beyond the world's edge", world_edge, {10000010, 0, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsOnLineupPosition(c.lineup, c.position), c.on) << c.name;
    }
}

}  // namespace
}  // namespace vorelix::nades
