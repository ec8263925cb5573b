// The Prefire target selection and bot target cycle: how many targets a run uses in each mode,
// the bounded range, the sampler's rotation through every target, the hand-out order with
// returned targets first, and the progress percentage.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "preaim/preaim_bot_cycle.h"
#include "training/drills/bounded_candidate_sampler.h"

namespace vorelix::preaim {
namespace {

struct CycleSelectionCase {
    const char* name;
    std::uint64_t targets;
    std::uint32_t bots;
    float ratio;
    std::uint64_t fullMode;
    std::size_t selected;
    std::uint64_t active;
};

TEST(PreAimBotCycleSettingsTest, SelectsTheShareOfTargetsOfEachMode) {
    const CycleSelectionCase cases[] = {
        {"quarter of ten truncates 2.5", 10, 4, 0.25F, 0, 2, 2},
        {"a share below one is raised to one", 10, 4, 0.05F, 0, 1, 1},
        {"ratio zero still uses one", 10, 4, 0.0F, 0, 1, 1},
        {"a single target whatever the ratio", 1, 4, 0.0F, 0, 1, 1},
        {"full mode takes all, bots capped", 12, 5, 0.1F, 1, 12, 5},
        {"ratio one takes all", 6, 64, 1.0F, 0, 6, 6},
        {"no targets", 0, 4, 0.5F, 0, 0, 0},
        {"no bots", 8, 0, 0.5F, 1, 0, 0},
    };
    std::mt19937_64 engine(7);
    for (const CycleSelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        PreAimTargetSelection selection;
        selection.targets = {99};
        std::string error = "old";
        ASSERT_TRUE(PreAimBotCycleSettings::Validate(c.targets, c.bots, c.ratio, c.fullMode, 1,
                                                     selection, error, nullptr, engine));
        EXPECT_TRUE(error.empty());
        EXPECT_EQ(selection.targets.size(), c.selected);
        EXPECT_EQ(selection.activeBotCount, c.active);
        EXPECT_TRUE(std::is_sorted(selection.targets.begin(), selection.targets.end()));
        EXPECT_EQ(
            std::set<std::uint64_t>(selection.targets.begin(), selection.targets.end()).size(),
            selection.targets.size());
        for (const std::uint64_t target : selection.targets) {
            EXPECT_LT(target, c.targets);
        }
    }
}

TEST(PreAimBotCycleSettingsTest, RefusesSettingsOutsideTheBoundedRange) {
    const struct {
        const char* name;
        std::uint64_t targets;
        std::uint32_t bots;
        float ratio;
        std::uint64_t fullMode;
    } cases[] = {
        {"65 bots", 10, 65, 0.5F, 0},
        {"4097 targets", 4097, 4, 0.5F, 0},
        {"ratio 1.5", 10, 4, 1.5F, 0},
        {"negative ratio", 10, 4, -0.1F, 0},
        {"NaN ratio", 10, 4, std::numeric_limits<float>::quiet_NaN(), 0},
        {"infinite ratio", 10, 4, std::numeric_limits<float>::infinity(), 0},
        {"mode 2", 10, 4, 0.5F, 2},
    };
    std::mt19937_64 engine(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreAimTargetSelection selection;
        selection.targets = {1, 2};
        selection.activeBotCount = 2;
        std::string error;
        EXPECT_FALSE(PreAimBotCycleSettings::Validate(c.targets, c.bots, c.ratio, c.fullMode, 1,
                                                      selection, error, nullptr, engine));
        EXPECT_EQ(error, kPreAimCycleSettingsRangeText);
        EXPECT_TRUE(selection.targets.empty());
        EXPECT_EQ(selection.activeBotCount, 0U);
    }
}

TEST(PreAimBotCycleSettingsTest, TheSamplerRotatesThroughEveryTargetBeforeARepeat) {
    training::BoundedCandidateSampler sampler;
    std::mt19937_64 engine(7);
    std::set<std::uint64_t> seen;
    for (int plan = 0; plan < 4; ++plan) {
        PreAimTargetSelection selection;
        std::string error;
        ASSERT_TRUE(PreAimBotCycleSettings::Validate(8, 4, 0.25F, 0, 11, selection, error, &sampler,
                                                     engine))
            << error;
        ASSERT_EQ(selection.targets.size(), 2U);
        for (const std::uint64_t target : selection.targets) {
            EXPECT_TRUE(seen.insert(target).second) << "target " << target << " came twice";
        }
    }
    EXPECT_EQ(seen.size(), 8U);
    // The fifth plan starts a fresh pass over all eight (and keeps the sampler's pool).
    PreAimTargetSelection fifth;
    std::string error;
    ASSERT_TRUE(
        PreAimBotCycleSettings::Validate(8, 4, 0.25F, 0, 11, fifth, error, &sampler, engine));
    EXPECT_EQ(fifth.targets.size(), 2U);
    EXPECT_EQ(sampler.Count(), 8U);
}

TEST(PreAimBotCycleTest, HandsOutReturnedTargetsLastInFirstOutBeforeNewOnes) {
    PreAimBotCycle cycle;
    std::string error;
    ASSERT_TRUE(cycle.Reset({4, 7, 9}, error));
    EXPECT_FALSE(cycle.Return(4)) << "not issued yet";
    EXPECT_EQ(cycle.Next(), std::optional<std::uint64_t>(4));
    EXPECT_EQ(cycle.Next(), std::optional<std::uint64_t>(7));
    EXPECT_FALSE(cycle.Return(9)) << "never issued";
    EXPECT_TRUE(cycle.Return(4));
    EXPECT_FALSE(cycle.Return(4)) << "already returned";
    EXPECT_TRUE(cycle.Return(7));
    EXPECT_EQ(cycle.Next(), std::optional<std::uint64_t>(7));
    EXPECT_EQ(cycle.Next(), std::optional<std::uint64_t>(4));
    EXPECT_EQ(cycle.Next(), std::optional<std::uint64_t>(9));
    EXPECT_EQ(cycle.Next(), std::nullopt);

    ASSERT_TRUE(cycle.Reset(cycle.Order(), error));  // its own order: kept, counts reset
    EXPECT_EQ(cycle.Order(), (std::vector<std::uint64_t>{4, 7, 9}));
    EXPECT_EQ(cycle.NextIndex(), 0U);
    EXPECT_TRUE(cycle.Returned().empty());
}

TEST(PreAimBotCycleTest, ProgressRunsFromThirtyToAHundred) {
    const struct {
        std::size_t targets;
        int completed;
        std::int32_t percent;
    } cases[] = {
        {0, 0, 100}, {4, 0, 30}, {4, 1, 48}, {4, 2, 65}, {4, 4, 100}, {3, 1, 53}, {4, 9, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.completed << " of " << c.targets);
        PreAimBotCycle cycle;
        std::string error;
        std::vector<std::uint64_t> order(c.targets);
        for (std::size_t i = 0; i < c.targets; ++i) {
            order[i] = i;
        }
        ASSERT_TRUE(cycle.Reset(order, error));
        for (int i = 0; i < c.completed; ++i) {
            cycle.CountCompleted();
        }
        EXPECT_EQ(cycle.ProgressPercent(), c.percent);
        EXPECT_LE(cycle.Completed(), c.targets);
    }
}

}  // namespace
}  // namespace vorelix::preaim
