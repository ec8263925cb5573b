// The interaction points of loaded lineups turned into poses: one point applied to one lineup, the
// recentering of a spot, and the regrouping run that validates missing points, keeps lineups that
// did not move in place, moves the others to the spot they now stand at and sets pending ones
// apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "nades/tools/interaction_preparation.h"

namespace vorelix::nades {
namespace {

constexpr double kPrepNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::string_view kNeedsValidation = "Nades interaction still needs ground validation.";
// Expected as the pending reason when the validator refuses with an empty error; a non-empty error
// is used in its place.
constexpr std::string_view kDefaultPending = "Ground interaction validation is pending.";

// The pose text does not match the origin and angle set below it, so a rewritten text can be told
// from the one the lineup came with. No interaction is set: such a lineup needs no point and
// counts as neither ready nor pending.
NadesItem PlainLineup(std::string id, double x, double y, double z) {
    NadesItem item;
    item.id = std::move(id);
    item.pos = "setpos 1 2 3;setang 0 0 0";
    item.origin = {x, y, z};
    item.angle = {5, 90, 0};
    return item;
}

// A lineup whose ground point was derived from its origin (64 units lower) and is in place.
NadesItem PlacedLineup(std::string id, double x, double y, double z) {
    NadesItem item = PlainLineup(std::move(id), x, y, z);
    NadesInteractionPoint point;
    // Applying the point adds the 64 back: z = 100 gives feet at 36 and an origin at 100 again, up
    // to rounding. As the angles are copied from the item too, the applied pose equals the old
    // one, and that keeps the lineup in place.
    point.feetPosition = {x, y, z - 64.0};
    point.viewAngles = item.angle;
    item.interaction.emplace();
    item.interaction->point = point;
    return item;
}

// A lineup whose ground point is still to be probed; the test validator finds it at `ground`.
NadesItem ProbeLineup(std::string id, const NadesVector3& origin, const NadesVector3& ground) {
    NadesItem item = PlainLineup(std::move(id), origin.x, origin.y, origin.z);
    NadesNearThrowPose near;
    // The lineup ends up 64 above this height, not at it: a ground of {1020, 10, 60} gives an
    // origin of {1020, 10, 124}.
    near.nearPosition = ground;
    near.viewAngles = {1, 2, 3};
    item.interaction.emplace();
    item.interaction->nearPose = near;
    return item;
}

// A lineup with an interaction that carries neither a point nor a pose to probe from.
NadesItem NoPointLineup(std::string id, double x, double y, double z) {
    NadesItem item = PlainLineup(std::move(id), x, y, z);
    // GroundAtNearPose refuses such a lineup, so it ends up pending even when a validator is
    // given.
    item.interaction.emplace();
    return item;
}

// Center and angle match none of the lineups, which shows whether a spot was recentered: {-1, -1,
// -1} and {9, 9, 9} remain when it was left alone.
NadesCluster LineupSpot(std::vector<NadesItem> items) {
    NadesCluster cluster;
    cluster.center = {-1, -1, -1};
    cluster.centerAngle = {9, 9, 9};
    cluster.items = std::move(items);
    return cluster;
}

// Puts the point at the selection's near pose, as a ground probe from there would.
bool GroundAtNearPose(NadesDebugPointSelection& selection, std::string& error) {
    if (!selection.nearPose.has_value()) {
        error = "no near pose";
        return false;
    }
    NadesInteractionPoint point;
    point.feetPosition = selection.nearPose->nearPosition;
    point.viewAngles = selection.nearPose->viewAngles;
    selection.point = point;
    return true;
}

// Gives one row per spot, in order. A spot without lineups would show as an empty row, so
// comparing with the expected rows also checks that emptied spots are gone.
std::vector<std::vector<std::string>> LineupIds(const std::vector<NadesCluster>& clusters) {
    std::vector<std::vector<std::string>> ids;
    for (const NadesCluster& cluster : clusters) {
        auto& row = ids.emplace_back();
        for (const NadesItem& item : cluster.items) {
            row.push_back(item.id);
        }
    }
    return ids;
}

// Returns the first lineup with this id, or null. The pointer leads into the vectors of clusters,
// so another regrouping run can leave it dangling; look the lineup up again afterwards.
const NadesItem* FindPreparedLineup(const std::vector<NadesCluster>& clusters,
                                    std::string_view id) {
    for (const NadesCluster& cluster : clusters) {
        for (const NadesItem& item : cluster.items) {
            if (item.id == id) {
                return &item;
            }
        }
    }
    return nullptr;
}

// Three outcomes of one call: a point with a non-finite number fails, an interaction without a
// point fails, and a lineup without an interaction succeeds with nothing to do. A failure must
// leave the pose as it was, so the caller can go on using the item.
TEST(InteractionPreparationTest, ApplyingAPointRewritesThePoseOrFailsUntouched) {
    NadesItem no_point = PlainLineup("a", 1, 2, 3);
    no_point.interaction.emplace();
    const struct {
        std::string_view name;
        NadesVector3 feet;
        NadesAngles angles;
        std::string_view error;
    } failures[] = {
        {"x not a number",
         {kPrepNaN, 0, 0},
         {0, 0, 0},
         "Nades interaction contains a non-finite pose."},
        {"z infinite",
         {0, 0, std::numeric_limits<double>::infinity()},
         {0, 0, 0},
         "Nades interaction contains a non-finite pose."},
        {"roll not a number",
         {0, 0, 0},
         {0, 0, kPrepNaN},
         "Nades interaction contains a non-finite pose."},
    };
    for (const auto& c : failures) {
        NadesItem item = no_point;
        item.interaction->point.emplace();
        item.interaction->point->feetPosition = c.feet;
        item.interaction->point->viewAngles = c.angles;
        std::string error = "stale";
        EXPECT_FALSE(ApplyInteractionPointToItem(item, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // The point holds a NaN, so the pose is compared without it.
        EXPECT_EQ(item.pos, no_point.pos) << c.name;
        EXPECT_EQ(item.origin, no_point.origin) << c.name;
        EXPECT_EQ(item.angle, no_point.angle) << c.name;
        EXPECT_FALSE(item.positionFromWorldCoordinates) << c.name;
        EXPECT_FALSE(item.interactionReady) << c.name;
    }

    NadesItem item = no_point;
    std::string error;
    EXPECT_FALSE(ApplyInteractionPointToItem(item, error));
    EXPECT_EQ(error, kNeedsValidation);
    EXPECT_EQ(item, no_point);

    NadesItem plain = PlainLineup("b", 1, 2, 3);
    // Success has to empty the error too, otherwise a caller that reuses one string would see the
    // text of an earlier failure.
    error = "stale";
    EXPECT_TRUE(ApplyInteractionPointToItem(plain, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(plain, PlainLineup("b", 1, 2, 3));
}

TEST(InteractionPreparationTest, AppliedPosePrints17SignificantDigits) {
    const struct {
        NadesVector3 feet;
        NadesAngles angles;
        std::string_view pos;
    } cases[] = {
        {{10, -20.5, 36}, {0, 90, 0}, "setpos 10 -20.5 100;setang 0 90 0"},
        {{0.1, 1e20, -64},
         {-0.0, 0.5, 180},
         "setpos 0.10000000000000001 1e+20 0;setang -0 0.5 180"},
        {{-12.34, 36.13, 1.5e-7},
         {12.345678901234567, -179.99, 1},
         "setpos -12.34 36.130000000000003 64.000000150000005;"
         "setang 12.345678901234567 -179.99000000000001 1"},
    };
    for (const auto& c : cases) {
        NadesItem item = PlainLineup("a", 1, 2, 3);
        item.interaction.emplace();
        item.interaction->point.emplace();
        item.interaction->point->feetPosition = c.feet;
        item.interaction->point->viewAngles = c.angles;
        std::string error;
        ASSERT_TRUE(ApplyInteractionPointToItem(item, error)) << c.pos;
        EXPECT_EQ(item.pos, c.pos);
        EXPECT_EQ(item.origin, (NadesVector3{c.feet.x, c.feet.y, c.feet.z + 64.0})) << c.pos;
        EXPECT_EQ(item.angle, c.angles) << c.pos;
        EXPECT_TRUE(item.positionFromWorldCoordinates) << c.pos;
        EXPECT_TRUE(item.interactionReady) << c.pos;
    }
}

// The center is copied from a lineup, not set to the mean. For x of 0, 10 and 100 the mean is
// 36.7, and b at 10 is nearest with 26.7 against 36.7 and 63.3. For b and a the mean is 5 and both
// are 5 away, so the first in the list wins.
TEST(InteractionPreparationTest, RecenteringTakesTheItemNearestTheMean) {
    NadesItem a = PlainLineup("a", 0, 0, 0);
    a.angle = {1, 0, 0};
    NadesItem b = PlainLineup("b", 10, 0, 0);
    b.angle = {2, 0, 0};
    NadesItem c = PlainLineup("c", 100, 0, 0);
    c.angle = {3, 0, 0};
    // Above the mean across, but far from it in height.
    NadesItem high = PlainLineup("high", 0, 0, 20);
    // The three lineups average to {0, 0, 0}. Measured flat, high would win at distance 0; with
    // height it is 20 away, low about 20.2 and side 3.
    NadesItem side = PlainLineup("side", 3, 0, 0);
    side.angle = {4, 0, 0};
    NadesItem low = PlainLineup("low", -3, 0, -20);
    const struct {
        std::string_view name;
        std::vector<NadesItem> items;
        NadesVector3 center;
        NadesAngles angle;
    } cases[] = {
        {"nearest the mean", {a, b, c}, b.origin, b.angle},
        {"a tie keeps the earlier", {b, a}, b.origin, b.angle},
        {"distance counts height", {high, side, low}, side.origin, side.angle},
        {"one item", {c}, c.origin, c.angle},
        {"no items", {}, {-1, -1, -1}, {9, 9, 9}},
    };
    for (const auto& t : cases) {
        // An empty spot has no mean, so the values set by LineupSpot must come through unchanged.
        NadesCluster cluster = LineupSpot(t.items);
        RecenterNadesCluster(cluster);
        EXPECT_EQ(cluster.center, t.center) << t.name;
        EXPECT_EQ(cluster.centerAngle, t.angle) << t.name;
        EXPECT_EQ(cluster.items, t.items) << t.name;
    }
}

TEST(InteractionPreparationTest, RegroupingKeepsEveryItemOnce) {
    const GroundPointValidator no_validator;
    const GroundPointValidator probe = GroundAtNearPose;
    // The spot of "far1" and "far2", where a probed lineup may land.
    const NadesVector3 far_spot{1000, 0, 100};
    // New spots land in two different places: a pending lineup's spot goes right after the spot it
    // left, while a ready lineup that fits nowhere gets its spot at the end of the list. A spot
    // that loses its last lineup to another spot disappears.
    const struct {
        std::string_view name;
        std::vector<NadesCluster> clusters;
        const GroundPointValidator* validator;
        std::vector<std::vector<std::string>> groups;
        // Counts lineups whose point was applied, including those that did not move; plain lineups
        // without an interaction are left out.
        std::uint64_t ready;
        std::uint64_t pending;
    } cases[] = {
        {"no interactions",
         {LineupSpot({PlainLineup("a", 0, 0, 0), PlainLineup("b", 5, 0, 0)}),
          LineupSpot({PlainLineup("c", 500, 0, 0)})},
         &no_validator,
         {{"a", "b"}, {"c"}},
         0,
         0},
        {"a point derived from the origin stays in place",
         {LineupSpot({PlainLineup("a", 0, 0, 100), PlacedLineup("b", 5, 0, 100),
                      PlainLineup("c", 10, 0, 100)})},
         &no_validator,
         {{"a", "b", "c"}},
         1,
         0},
        {"missing points without a validator are set apart after their spot",
         {LineupSpot({ProbeLineup("p1", {0, 0, 0}, far_spot), PlainLineup("a", 0, 0, 0),
                      ProbeLineup("p2", {0, 0, 0}, far_spot)}),
          LineupSpot({PlainLineup("far1", 1000, 0, 100)})},
         &no_validator,
         {{"a"}, {"p1"}, {"p2"}, {"far1"}},
         0,
         2},
        {"a probed point within 48 across and 24 in height joins that spot",
         {LineupSpot({ProbeLineup("p", {0, 0, 100}, {1020, 10, 60})}),
          LineupSpot({PlainLineup("far1", 1000, 0, 100), PlainLineup("far2", 1040, 0, 100)})},
         &probe,
         {{"far1", "far2", "p"}},
         1,
         0},
        {"near nothing, it returns to its own spot when that is empty",
         {LineupSpot({ProbeLineup("p", {0, 0, 100}, {1049, 0, 36})}),
          LineupSpot({PlainLineup("far1", 1000, 0, 100)})},
         &probe,
         {{"p"}, {"far1"}},
         1,
         0},
        {"near nothing, it gets a spot of its own when its spot is not empty",
         {LineupSpot({ProbeLineup("p", {0, 0, 100}, {1000, 0, 61}), PlainLineup("a", 0, 0, 100)}),
          LineupSpot({PlainLineup("far1", 1000, 0, 100)})},
         &probe,
         {{"a"}, {"far1"}, {"p"}},
         1,
         0},
        {"the nearest spot wins; on a tie the earlier",
         {LineupSpot({PlainLineup("w", 970, 0, 100)}), LineupSpot({PlainLineup("e", 1030, 0, 100)}),
          LineupSpot({ProbeLineup("p", {0, 0, 0}, {1000, 0, 36}),
                      ProbeLineup("q", {0, 0, 0}, {1029, 0, 36})})},
         &probe,
         {{"w", "p"}, {"e", "q"}},
         2,
         0},
        {"48 across joins",
         {LineupSpot({ProbeLineup("p", {0, 0, 100}, {1048, 0, 36})}),
          LineupSpot({PlainLineup("far1", 1000, 0, 100)})},
         &probe,
         {{"far1", "p"}},
         1,
         0},
        {"a spot that holds a pending lineup takes no one",
         {LineupSpot({NoPointLineup("pending", 0, 0, 0)}),
          LineupSpot({ProbeLineup("q", {500, 0, 0}, {10, 0, -64}), PlainLineup("b", 500, 0, 0)})},
         &probe,
         {{"pending"}, {"b"}, {"q"}},
         1,
         1},
    };
    for (const auto& c : cases) {
        std::vector<NadesCluster> clusters = c.clusters;
        const InteractionPreparationResult result =
            ApplyLoadedInteractionPoints(clusters, *c.validator);
        // The loaded centers of {-1, -1, -1} are far from the lineups around x = 1000, and joining
        // still works, so nearness must not be measured against the stored center.
        EXPECT_EQ(LineupIds(clusters), c.groups) << c.name;
        EXPECT_EQ(result.readyCount, c.ready) << c.name;
        EXPECT_EQ(result.pendingCount, c.pending) << c.name;
        EXPECT_EQ(result.pendingMessages.size(), c.pending) << c.name;
    }
}

TEST(InteractionPreparationTest, RegroupedSpotsAreRecenteredOnlyWhenTheyChanged) {
    std::vector<NadesCluster> clusters = {
        LineupSpot({NoPointLineup("pending", 0, 0, 0), PlainLineup("a", 7, 0, 0)}),
        LineupSpot({PlainLineup("far1", 1000, 0, 100), PlainLineup("far2", 1040, 0, 100)}),
        LineupSpot({ProbeLineup("p", {0, 0, 100}, {1020, 10, 60})}),
        LineupSpot({PlacedLineup("kept", 3000, 0, 0)}),
    };
    // The lineup named "pending" fails here because it has no near pose, while p finds its ground.
    // One spot is added for the first and the one p leaves empty is dropped, so four spots go in
    // and four come out.
    ApplyLoadedInteractionPoints(clusters, GroundAtNearPose);
    ASSERT_EQ(LineupIds(clusters), (std::vector<std::vector<std::string>>{
                                       {"a"}, {"pending"}, {"far1", "far2", "p"}, {"kept"}}));
    // Lost an item: centered on what is left.
    EXPECT_EQ(clusters[0].center, (NadesVector3{7, 0, 0}));
    EXPECT_EQ(clusters[0].centerAngle, (NadesAngles{5, 90, 0}));
    // A pending lineup's own spot is centered on it.
    EXPECT_EQ(clusters[1].center, (NadesVector3{0, 0, 0}));
    // Gained an item: the mean is (1020, 3.3, 108), nearest the newcomer.
    EXPECT_EQ(clusters[2].center, (NadesVector3{1020, 10, 124}));
    // The newcomer is about 17.3 from that mean, far1 and far2 about 21.8. The angles are taken
    // from the same lineup as the position.
    EXPECT_EQ(clusters[2].centerAngle, (NadesAngles{1, 2, 3}));
    // Unchanged: the center stays as loaded.
    EXPECT_EQ(clusters[3].center, (NadesVector3{-1, -1, -1}));
    // Being ready is no reason to recenter: the point of "kept" was applied in this run, but its
    // pose did not move.
    EXPECT_EQ(clusters[3].centerAngle, (NadesAngles{9, 9, 9}));
}

TEST(InteractionPreparationTest, PendingLineupsCarryTheirReasonAndTheMarkerOnce) {
    int calls = 0;
    // Writes a point into its copy, then fails: the lineup must keep its own interaction.
    const GroundPointValidator refusing = [&calls](NadesDebugPointSelection& selection,
                                                   std::string& error) {
        selection.point.emplace();
        // The first call supplies a reason and later ones leave it empty, so one run covers both
        // the validator's own text and the default.
        error = calls++ == 0 ? "Ground probe is waiting for a real player Pawn." : "";
        return false;
    };
    NadesItem unnamed = NoPointLineup("", 30, 0, 0);
    // A reason that is already there must be kept, with the marker added behind it.
    unnamed.interaction->reasons = {"published-ground-probe"};
    std::vector<NadesCluster> clusters = {
        LineupSpot({NoPointLineup("first", 10, 0, 0), PlainLineup("a", 0, 0, 0), unnamed}),
    };
    const std::vector<NadesCluster> loaded = clusters;

    const InteractionPreparationResult result = ApplyLoadedInteractionPoints(clusters, refusing);
    EXPECT_EQ(result.readyCount, 0U);
    EXPECT_EQ(result.pendingCount, 2U);
    // Messages follow the order of the lineups and put the id before the reason. An empty id is
    // not replaced, so that message starts with the colon.
    EXPECT_EQ(result.pendingMessages,
              (std::vector<std::string>{"first: Ground probe is waiting for a real player Pawn.",
                                        ": Ground interaction validation is pending."}));
    ASSERT_EQ(LineupIds(clusters), (std::vector<std::vector<std::string>>{{"a"}, {"first"}, {""}}));
    const NadesItem& first = clusters[1].items[0];
    EXPECT_FALSE(first.interactionReady);
    EXPECT_FALSE(first.interaction->point.has_value());
    EXPECT_EQ(first.interactionPendingReason, "Ground probe is waiting for a real player Pawn.");
    EXPECT_EQ(first.interaction->reasons,
              std::vector<std::string>{std::string(kInteractionPendingMarker)});
    EXPECT_EQ(clusters[2].items[0].interaction->reasons,
              (std::vector<std::string>{"published-ground-probe",
                                        std::string(kInteractionPendingMarker)}));
    EXPECT_EQ(clusters[2].items[0].interactionPendingReason, kDefaultPending);
    EXPECT_EQ(clusters[2].center, loaded[0].items[2].origin);
    EXPECT_EQ(clusters[2].centerAngle, loaded[0].items[2].angle);

    // A second run while still pending changes nothing: no second marker, the same grouping.
    calls = 0;
    // The counter has to be back at 0 by now: otherwise the first lineup would get the default
    // reason and the comparison below would fail, although the grouping is the same.
    const std::vector<NadesCluster> after_first = clusters;
    ApplyLoadedInteractionPoints(clusters, refusing);
    EXPECT_EQ(clusters, after_first);
}

TEST(InteractionPreparationTest, APendingLineupBecomesReadyOnceItsPointIsFound) {
    std::vector<NadesCluster> clusters = {
        LineupSpot({ProbeLineup("p", {0, 0, 0}, {200, 0, 36}), PlainLineup("a", 0, 0, 0)}),
    };
    ApplyLoadedInteractionPoints(clusters, {});
    ASSERT_EQ(LineupIds(clusters), (std::vector<std::vector<std::string>>{{"a"}, {"p"}}));

    // The feet at {200, 0, 36} put p 200 away from a, beyond the 48 for joining. Its own spot is
    // empty once p is taken out, so p returns there and the grouping looks the same as before.
    const InteractionPreparationResult result =
        ApplyLoadedInteractionPoints(clusters, GroundAtNearPose);
    EXPECT_EQ(result.readyCount, 1U);
    EXPECT_EQ(result.pendingCount, 0U);
    EXPECT_EQ(LineupIds(clusters), (std::vector<std::vector<std::string>>{{"a"}, {"p"}}));
    const NadesItem* p = FindPreparedLineup(clusters, "p");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->interactionReady);
    // Reason and marker from the first run must both go, or the lineup would still read as
    // pending.
    EXPECT_EQ(p->interactionPendingReason, "");
    EXPECT_TRUE(p->interaction->reasons.empty());
    EXPECT_EQ(p->origin, (NadesVector3{200, 0, 100}));
    EXPECT_EQ(p->pos, "setpos 200 0 100;setang 1 2 3");
    // The spot kept its place in the list, but its center has to follow p to the new origin.
    EXPECT_EQ(clusters[1].center, p->origin);
}

// A throw must reach the caller and leave no half-done work. The order matters: "placed" comes
// before p and already has its point, so a run that wrote to the clusters as it went could have
// altered it by the time the probe throws.
TEST(InteractionPreparationTest, AFailingValidatorLeavesTheClustersAsLoaded) {
    std::vector<NadesCluster> clusters = {
        LineupSpot({PlacedLineup("placed", 0, 0, 0), ProbeLineup("p", {0, 0, 0}, {5, 0, -64})}),
    };
    const std::vector<NadesCluster> loaded = clusters;
    const GroundPointValidator throwing = [](NadesDebugPointSelection&, std::string&) -> bool {
        throw std::runtime_error("probe failed");
    };
    EXPECT_THROW(ApplyLoadedInteractionPoints(clusters, throwing), std::runtime_error);
    EXPECT_EQ(clusters, loaded);
}

// A point derived from a two-decimal height (z - 64) and applied back (+ 64) need not give the
// height bit for bit; the lineup must still keep its place in its spot.
TEST(InteractionPreparationTest, ALineupWhosePoseRoundTripsStaysInPlace) {
    // Just below 64 a double moves in steps of about 7e-15. 0.01 - 64 is rounded to such a step,
    // so adding 64 gives a value slightly off 0.01, and an exact comparison would treat that
    // lineup as moved.
    const double heights[] = {100.07, 36.13, -12.34, 0.01, -0.07, 12.34, 7.77, 1.23, -199.98};
    int inexact = 0;
    for (const double z : heights) {
        inexact += (z - 64.0) + 64.0 != z ? 1 : 0;
        std::vector<NadesCluster> clusters = {LineupSpot({
            PlainLineup("before", 0, 0, z),
            PlacedLineup("placed", 5, 5, z),
            PlainLineup("after", 10, 0, z),
        })};
        const InteractionPreparationResult result = ApplyLoadedInteractionPoints(clusters, {});
        EXPECT_EQ(result.readyCount, 1U) << z;
        // A lineup taken out and put back would come last, so the order tells whether it was left
        // in place.
        EXPECT_EQ(LineupIds(clusters),
                  (std::vector<std::vector<std::string>>{{"before", "placed", "after"}}))
            << z;
        EXPECT_EQ(clusters[0].center, (NadesVector3{-1, -1, -1})) << z;
    }
    // The table holds heights that do not round-trip exactly.
    EXPECT_GT(inexact, 0);
}

// The cases bracket the limit without pinning it: 0.0009 on one axis keeps the lineup in place and
// 0.002 does not, for position as well as for angles.
TEST(InteractionPreparationTest, ALineupWhosePoseMovedBeyondTheToleranceIsRegrouped) {
    const struct {
        std::string_view name;
        NadesVector3 feetShift;
        NadesAngles angleShift;
        bool stays;
    } cases[] = {
        {"unchanged", {0, 0, 0}, {0, 0, 0}, true},
        {"z within", {0, 0, 0.0009}, {0, 0, 0}, true},
        {"x within below", {-0.0009, 0, 0}, {0, 0, 0}, true},
        {"z beyond", {0, 0, 0.002}, {0, 0, 0}, false},
        {"y beyond", {0, -0.002, 0}, {0, 0, 0}, false},
        {"yaw within", {0, 0, 0}, {0, 0.0009, 0}, true},
        {"pitch beyond", {0, 0, 0}, {0.002, 0, 0}, false},
        {"roll beyond", {0, 0, 0}, {0, 0, -0.002}, false},
    };
    for (const auto& c : cases) {
        NadesItem placed = PlacedLineup("placed", 5, 5, 100);
        // The point has to be shifted before the spot is built, because the list below copies the
        // item and a later change would not reach the cluster. The item's own origin and angle
        // stay as they were, and the run measures the gap between the two.
        NadesInteractionPoint& point = *placed.interaction->point;
        point.feetPosition.x += c.feetShift.x;
        point.feetPosition.y += c.feetShift.y;
        point.feetPosition.z += c.feetShift.z;
        point.viewAngles.pitch += c.angleShift.pitch;
        point.viewAngles.yaw += c.angleShift.yaw;
        point.viewAngles.roll += c.angleShift.roll;
        // Both neighbours are about 7.1 away across, well within 48, so a moved lineup finds its
        // old spot again and just its place in the order changes.
        std::vector<NadesCluster> clusters = {LineupSpot({
            PlainLineup("before", 0, 0, 100),
            placed,
            PlainLineup("after", 10, 0, 100),
        })};
        ApplyLoadedInteractionPoints(clusters, {});
        // A moved lineup still near its spot rejoins it at the end.
        const std::vector<std::string> order =
            c.stays ? std::vector<std::string>{"before", "placed", "after"}
                    : std::vector<std::string>{"before", "after", "placed"};
        EXPECT_EQ(LineupIds(clusters), std::vector<std::vector<std::string>>{order}) << c.name;
    }
}

// An unchanged pose keeps a lineup in place only if nothing marks it as pending. The reason text
// or the marker alone is enough to send it through regrouping, where it rejoins the same spot at
// the end.
TEST(InteractionPreparationTest, ALineupNotYetPlacedIsRegroupedEvenWithTheSamePose) {
    const struct {
        std::string_view name;
        std::string_view pendingReason;
        std::vector<std::string> reasons;
    } cases[] = {
        {"pending reason", "Ground interaction validation is pending.", {}},
        {"pending marker", "", {std::string(kInteractionPendingMarker)}},
    };
    for (const auto& c : cases) {
        NadesItem placed = PlacedLineup("placed", 5, 5, 100);
        placed.interactionPendingReason = c.pendingReason;
        placed.interaction->reasons = c.reasons;
        std::vector<NadesCluster> clusters = {LineupSpot({
            PlainLineup("before", 0, 0, 100),
            placed,
            PlainLineup("after", 10, 0, 100),
        })};
        // The lineup already has its point, so no validator is needed to clear the pending state.
        ApplyLoadedInteractionPoints(clusters, {});
        EXPECT_EQ(LineupIds(clusters),
                  (std::vector<std::vector<std::string>>{{"before", "after", "placed"}}))
            << c.name;
        const NadesItem* item = FindPreparedLineup(clusters, "placed");
        ASSERT_NE(item, nullptr);
        // Both records have to be cleared; one left behind would have the lineup regrouped again
        // on the next run.
        EXPECT_EQ(item->interactionPendingReason, "") << c.name;
        EXPECT_TRUE(item->interaction->reasons.empty()) << c.name;
    }
}

}  // namespace
}  // namespace vorelix::nades
