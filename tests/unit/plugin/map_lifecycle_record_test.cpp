/*
 * Checks the record that numbers map starts and ends, so that deferred work can tell whether the
 * map it belongs to is still running. Starts and ends both advance one generation counter, while
 * separate counters tally starts, shutdowns and ignored shutdowns. Generation 0 is reserved for a
 * record that has seen no map.
 */
#include <gtest/gtest.h>

#include <limits>

#include "plugin/map/map_lifecycle_record.h"

namespace vorelix::plugin {
namespace {

TEST(MapLifecycleRecord, StartsAndEndsMoveTheGenerationForward) {
    MapLifecycleRecord record;
    EXPECT_EQ(record.Start("de_dust2"), 1u);
    EXPECT_TRUE(record.active);
    EXPECT_EQ(record.mapName, "de_dust2");
    EXPECT_EQ(record.End(), 2u);
    EXPECT_FALSE(record.active);
    EXPECT_TRUE(record.mapName.empty());
    // An ignored shutdown is counted but leaves the generation alone, so work tied to the current
    // number is not invalidated.
    record.IgnoreShutdown();
    EXPECT_EQ(record.generation, 2u);
    // A start without an end in between is simply a new generation.
    EXPECT_EQ(record.Start("de_mirage"), 3u);
    // An empty name still counts as a start: three starts and one end give generation 4.
    EXPECT_EQ(record.Start(""), 4u);
    EXPECT_EQ(record.starts, 3u);
    EXPECT_EQ(record.shutdowns, 1u);
    EXPECT_EQ(record.ignoredShutdowns, 1u);

    record.Reset();
    EXPECT_FALSE(record.active);
    EXPECT_EQ(record.generation, 0u);
    EXPECT_EQ(record.starts + record.shutdowns + record.ignoredShutdowns, 0u);
}

TEST(MapLifecycleRecord, GenerationsSkipZeroWhenTheyWrap) {
    MapLifecycleRecord record;
    // Adding one to the largest value would give 0, the number of a fresh record, so the next
    // generation is 1.
    record.generation = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(record.Start("de_nuke"), 1u);
    record.generation = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(record.End(), 1u);
}

// What the put-in-server refresh asks when it runs: the map it was scheduled in still runs.
TEST(MapLifecycleRecord, OnlyTheRunningMapsGenerationIsCurrent) {
    MapLifecycleRecord record;
    // A fresh record's generation is 0 too, so equality alone is not enough: the map must also be
    // active.
    EXPECT_FALSE(record.IsCurrent(0)) << "no map";
    const std::uint64_t first = record.Start("de_dust2");
    EXPECT_TRUE(record.IsCurrent(first));
    const std::uint64_t ended = record.End();
    EXPECT_FALSE(record.IsCurrent(first));
    EXPECT_FALSE(record.IsCurrent(ended)) << "the end's generation is no running map";
    const std::uint64_t second = record.Start("de_dust2");
    EXPECT_FALSE(record.IsCurrent(first)) << "the same map started again is another map";
    EXPECT_TRUE(record.IsCurrent(second));
}

TEST(MapLifecycleRecord, TextOrUnknownNamesTheMapOrSaysUnknown) {
    MapLifecycleRecord record;
    EXPECT_EQ(TextOrUnknown(record), "unknown");
    record.Start("de_dust2");
    EXPECT_EQ(TextOrUnknown(record), "de_dust2");
    record.End();
    EXPECT_EQ(TextOrUnknown(record), "unknown");
}

}  // namespace
}  // namespace vorelix::plugin
