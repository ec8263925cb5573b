// The lineup data values: what a default item, interaction and data answer hold, that copies
// are deep and independent while a move takes the texts and lists over, the interaction's reason
// list and pose check, and the canonical data source names.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nades/tools/nades_lineup_data.h"

namespace vorelix::nades {
namespace {

// Fills a text, a list, an optional struct and optionals nested inside another optional, so the
// copy and move checks meet each kind of storage. Each call builds a separate value, and two
// results compare equal, which the move check relies on.
NadesItem FullItem() {
    NadesItem item;
    item.id = "lineup-1";
    item.mapId = "de_mirage";
    item.type = "smoke";
    item.sourceType = "pro";
    item.pos = "setpos 1 2 3;setang 4 5 6";
    item.translations.push_back({"en", "Window", "From spawn", "Jump throw", "Window"});
    // Filled by position: a member added or reordered in the struct shifts these texts. The first
    // one is the version that the copy test reads back as "v2".
    item.throwAnalysis = NadesItemThrowAnalysis{"v2", "run", "", "", "", "", "", "left", true};
    NadesDebugPointSelection interaction;
    interaction.point = NadesInteractionPoint{};
    interaction.point->feetPosition = {1, 2, 3};
    interaction.point->sourceSampleIndex = 12;
    interaction.nearPose = NadesNearThrowPose{};
    interaction.nearPose->sourceKind = "published-ground-probe";
    interaction.reasons = {"near-throw-ground"};
    item.interaction = interaction;
    item.origin = {10, 20, 30};
    item.angle = {-5, 90, 0};
    return item;
}

TEST(NadesLineupDataTest, DefaultsAreEmptyFalseZeroAndAbsent) {
    // A const object without an initializer compiles only if the type sets its own defaults, so
    // this also keeps the member defaults in place.
    const NadesItem item;
    EXPECT_TRUE(item.id.empty() && item.type.empty() && item.pos.empty() &&
                item.sourceType.empty() && item.translations.empty());
    EXPECT_FALSE(item.needJump || item.interactionReady || item.positionFromWorldCoordinates ||
                 item.replayIsCloud);
    EXPECT_FALSE(item.throwAnalysis.has_value());
    EXPECT_FALSE(item.interaction.has_value());
    EXPECT_EQ(item.origin, NadesVector3{});
    EXPECT_EQ(item.angle, (NadesAngles{0, 0, 0}));

    const NadesDebugPointSelection interaction;
    EXPECT_EQ(interaction.version, "single-interaction-point-v3");
    EXPECT_EQ(interaction.referenceTimeSource, "unknown");
    EXPECT_FALSE(interaction.point || interaction.nearPose || interaction.referenceTime);
    EXPECT_TRUE(interaction.reasons.empty());
    const NadesInteractionPoint point;
    EXPECT_TRUE(point.reference);
    EXPECT_EQ(point.sourceKind, "raw-sample");
    EXPECT_TRUE(point.method.empty());
    EXPECT_FALSE(point.crouching || point.duckAmount || point.sourceTick ||
                 point.sourceSampleIndex || point.groundEntityHandle);
    EXPECT_TRUE(NadesNearThrowPose{}.sourceKind.empty());

    const NadesDataResponse response;
    EXPECT_FALSE(response.success || response.retryable || response.hasData);
    EXPECT_FALSE(response.round.has_value());
    EXPECT_FALSE(response.data.hasSummary);
    EXPECT_EQ(response.data.summary, NadesDataSummary{});
    EXPECT_TRUE(response.data.clusters.empty());
}

TEST(NadesLineupDataTest, CopiesAreDeepAndAMoveTakesTheTextsAndLists) {
    const NadesItem source = FullItem();
    NadesItem copy = source;
    EXPECT_EQ(copy, source);
    // Stops the test here if an optional is empty, since the edits below dereference all three.
    ASSERT_TRUE(copy.interaction && copy.interaction->point && copy.throwAnalysis);
    // The four edits reach a number two optionals deep, a list's length, a text in an optional and
    // a text in a list element. Storage shared at any of these levels would show up in source.
    copy.interaction->point->feetPosition.x = 99;
    copy.interaction->reasons.push_back("changed");
    copy.throwAnalysis->version = "changed";
    copy.translations[0].menuName = "changed";
    EXPECT_EQ(source.interaction->point->feetPosition.x, 1);
    EXPECT_EQ(source.interaction->reasons.size(), 1U);
    EXPECT_EQ(source.throwAnalysis->version, "v2");
    EXPECT_EQ(source.translations[0].menuName, "Window");

    NadesCluster cluster;
    cluster.items.push_back(FullItem());
    // The list keeps its one element after the move, now emptied. The last check needs that
    // element with its empty id.
    NadesItem moved = std::move(cluster.items[0]);
    EXPECT_EQ(moved, source);
    EXPECT_TRUE(cluster.items[0].id.empty());
    EXPECT_TRUE(cluster.items[0].pos.empty());
    EXPECT_TRUE(cluster.items[0].translations.empty());

    NadesDataPayload payload;
    payload.clusters.push_back(cluster);
    const NadesDataPayload payloadCopy = payload;
    // payloadCopy was taken while the id was empty, so it must still be empty after this edit
    // three levels down in the original.
    payload.clusters[0].items[0].id = "changed";
    EXPECT_TRUE(payloadCopy.clusters[0].items[0].id.empty());
}

TEST(NadesLineupDataTest, InteractionReasonsAreKeptOnceInOrder) {
    NadesDebugPointSelection selection;
    // Traced: b and a are added, the second b is skipped, c is added and the second a is skipped,
    // giving b, a, c. The first occurrence fixes the place, and nothing is sorted.
    for (const std::string_view reason : {"b", "a", "b", "c", "a"}) {
        selection.AddReason(reason);
    }
    EXPECT_EQ(selection.reasons, (std::vector<std::string>{"b", "a", "c"}));
}

TEST(NadesLineupDataTest, InteractionPoseIsFiniteOnlyWithAllSixNumbers) {
    NadesInteractionPoint point;
    // The starting pose has to pass, so that each later refusal comes from the one number
    // replaced. The large -1e7 shows that size alone does not fail the check.
    point.feetPosition = {-1e7, 2, 3};
    point.viewAngles = {89, -180, 0};
    EXPECT_TRUE(point.HasFinitePose());
    using Setter = void (*)(NadesInteractionPoint&, double);
    const Setter setters[] = {
        [](NadesInteractionPoint& p, double v) { p.feetPosition.x = v; },
        [](NadesInteractionPoint& p, double v) { p.feetPosition.y = v; },
        [](NadesInteractionPoint& p, double v) { p.feetPosition.z = v; },
        [](NadesInteractionPoint& p, double v) { p.viewAngles.pitch = v; },
        [](NadesInteractionPoint& p, double v) { p.viewAngles.yaw = v; },
        [](NadesInteractionPoint& p, double v) { p.viewAngles.roll = v; },
    };
    for (const Setter set : setters) {
        // Six setters times three values make 18 poses, each a fresh copy with one bad number. NaN
        // needs its own turn because every ordering comparison with it is false, so a plain limit
        // test could miss it.
        for (const double bad :
             {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::quiet_NaN()}) {
            NadesInteractionPoint broken = point;
            set(broken, bad);
            EXPECT_FALSE(broken.HasFinitePose());
        }
    }
}

TEST(NadesLineupDataTest, DataSourceNames) {
    // Outer whitespace, including \v and \f, is dropped and case is ignored, then the whole word
    // must match. So "m y" and "myself" do not become "mine", and whatever matches nothing, blank
    // text included, falls back to "official".
    const struct {
        std::string_view text;
        std::string_view source;
    } cases[] = {
        {" My ", "mine"},    {"MY", "mine"},      {"mine", "mine"},         {"\tMine\r\n", "mine"},
        {"PRO", "pro"},      {"\v\fpro ", "pro"}, {"Official", "official"}, {"", "official"},
        {"all", "official"}, {"m y", "official"}, {"myself", "official"},   {" \t ", "official"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeDataSource(c.text), c.source) << c.text;
    }
    // Only an absent text takes the default: a present empty one stays empty.
    EXPECT_EQ(DataSourceOrOfficial(std::nullopt), "official");
    EXPECT_EQ(DataSourceOrOfficial(std::string()), "");
    // Nothing is trimmed or lower-cased here: " My " comes back as it is, while
    // NormalizeDataSource turns it into "mine". A caller that wants a canonical name has to
    // normalize the result as well.
    EXPECT_EQ(DataSourceOrOfficial(std::string(" My ")), " My ");
    EXPECT_EQ(OptionalTextOrEmpty(std::nullopt), "");
    EXPECT_EQ(OptionalTextOrEmpty(std::string("m-1")), "m-1");
}

}  // namespace
}  // namespace vorelix::nades
