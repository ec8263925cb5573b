// The training order: its bounds, blocks that are permutations with no scene twice in a row
// across a boundary, the first scene, the commit rules with Previous, Reset, and one seed giving
// one walk (pinned against a reference computed apart from this code, so that the walk is the
// same with every standard library).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "training/drills/training_order.h"

namespace vorelix::training {
namespace {

constexpr const char* kOrderBoundsError =
    "Training order requires a bounded scene count and valid first scene.";
constexpr const char* kOrderNotInitialized = "Training order has not been initialized.";
constexpr const char* kOrderNoPrevious = "No previous training scene is available.";

// Peeks and commits `steps` scenes from where the order stands; the scenes in walk order.
std::vector<std::uint64_t> WalkTrainingOrder(TrainingOrder& order, std::size_t steps) {
    std::vector<std::uint64_t> scenes;
    std::string error;
    for (std::size_t i = 0; i < steps; ++i) {
        const TrainingOrderStep step = order.PeekNext(error);
        EXPECT_TRUE(step.ok) << error;
        EXPECT_TRUE(order.Commit(step.scene, step.position));
        scenes.push_back(step.scene);
    }
    return scenes;
}

TEST(TrainingOrderTest, InitializeTakesOneToFourThousandNinetySixScenesAndAFirstSceneBelowThem) {
    struct Case {
        std::uint64_t count;
        std::optional<std::uint64_t> first;
        bool accepted;
    };
    const Case cases[] = {
        {0, std::nullopt, false},
        {1, std::nullopt, true},
        {4096, std::nullopt, true},
        {4097, std::nullopt, false},
        {5, 5, false},
        {5, 4, true},
        {5, 0, true},
        {1, 0, true},
        {4096, 4095, true},
        {0, 0, false},
    };
    for (const Case& c : cases) {
        TrainingOrder order;
        std::string error = "stale";
        ASSERT_TRUE(order.Initialize(3, 1, error));
        EXPECT_EQ(order.Initialize(c.count, 11, error, c.first), c.accepted) << c.count;
        EXPECT_FALSE(order.HasCurrent());
        const TrainingOrderStep step = order.PeekNext(error);
        if (c.accepted) {
            EXPECT_EQ(order.SceneCount(), c.count);
            ASSERT_TRUE(step.ok) << error;
            EXPECT_EQ(step.position, 0u);
            if (c.first) {
                EXPECT_EQ(step.scene, *c.first);
            }
        } else {
            // Refused: the earlier order is gone too.
            EXPECT_EQ(order.SceneCount(), 0u);
            EXPECT_FALSE(step.ok);
            EXPECT_EQ(error, kOrderNotInitialized);
            std::string refusal;
            order.Initialize(c.count, 11, refusal, c.first);
            EXPECT_EQ(refusal, kOrderBoundsError);
        }
    }
}

TEST(TrainingOrderTest, EveryBlockIsAPermutationAndNoSceneRepeatsAcrossABoundary) {
    for (const std::uint64_t count : {1u, 2u, 3u, 5u, 16u}) {
        for (std::uint64_t seed = 0; seed < 40; ++seed) {
            TrainingOrder order;
            std::string error;
            const std::optional<std::uint64_t> first =
                seed % 2 == 0 ? std::optional<std::uint64_t>(seed % count) : std::nullopt;
            ASSERT_TRUE(order.Initialize(count, seed, error, first));
            const std::vector<std::uint64_t> walk = WalkTrainingOrder(order, count * 6);
            std::vector<std::uint64_t> all(count);
            std::iota(all.begin(), all.end(), std::uint64_t{0});
            for (std::size_t block = 0; block < 6; ++block) {
                std::vector<std::uint64_t> scenes(walk.begin() + block * count,
                                                  walk.begin() + (block + 1) * count);
                std::sort(scenes.begin(), scenes.end());
                EXPECT_EQ(scenes, all) << "count " << count << " seed " << seed;
            }
            if (first) {
                EXPECT_EQ(walk.front(), *first);
            }
            for (std::size_t i = 1; i < walk.size() && count > 1; ++i) {
                EXPECT_NE(walk[i], walk[i - 1]) << "count " << count << " seed " << seed;
            }
        }
    }
}

TEST(TrainingOrderTest, OneSeedGivesOneWalk) {
    // Reference walks: MT19937-64 with its published seeding, Fisher-Yates drawing j in [0, i]
    // by modulo with rejection, the boundary swap and the first scene's swap.
    struct Case {
        std::uint64_t count;
        std::uint64_t seed;
        std::optional<std::uint64_t> first;
        std::vector<std::uint64_t> walk;
    };
    const Case cases[] = {
        {5, 20261217, std::nullopt, {4, 0, 3, 1, 2, 0, 3, 4, 2, 1, 3, 2, 4, 0, 1}},
        {5, 20261217, 3, {3, 0, 4, 1, 2, 0, 3, 4, 2, 1, 3, 2, 4, 0, 1}},
        {2, 7, std::nullopt, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}},
        {1, 7, std::nullopt, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        TrainingOrder order;
        std::string error;
        ASSERT_TRUE(order.Initialize(c.count, c.seed, error, c.first));
        EXPECT_EQ(WalkTrainingOrder(order, c.walk.size()), c.walk) << c.count << "/" << c.seed;
        // Initialize again with the seed: the same walk from the start.
        ASSERT_TRUE(order.Initialize(c.count, c.seed, error, c.first));
        EXPECT_EQ(WalkTrainingOrder(order, c.walk.size()), c.walk) << c.count << "/" << c.seed;
    }
    TrainingOrder one;
    TrainingOrder other;
    std::string error;
    ASSERT_TRUE(one.Initialize(64, 1, error));
    ASSERT_TRUE(other.Initialize(64, 2, error));
    EXPECT_NE(WalkTrainingOrder(one, 128), WalkTrainingOrder(other, 128));
}

TEST(TrainingOrderTest, CommitTakesOnlyTheStepBeforeOrAfterWithItsScene) {
    TrainingOrder order;
    std::string error;
    ASSERT_TRUE(order.Initialize(5, 3, error));
    const TrainingOrderStep first = order.PeekNext(error);
    ASSERT_TRUE(first.ok);
    // Nothing current: only position 0, with its own scene.
    EXPECT_FALSE(order.Commit((first.scene + 1) % 5, 0));
    EXPECT_FALSE(order.Commit(first.scene, 1));
    EXPECT_FALSE(order.HasCurrent());
    const std::vector<std::uint64_t> walk = WalkTrainingOrder(order, 4);  // positions 0..3
    ASSERT_EQ(order.Current(), 3u);

    const std::uint64_t scene_at_5 = [&] {
        TrainingOrder copy = order;
        WalkTrainingOrder(copy, 1);
        return WalkTrainingOrder(copy, 1).front();
    }();
    struct Refusal {
        std::uint64_t scene;
        std::uint64_t position;
        const char* why;
    };
    const Refusal refusals[] = {
        {scene_at_5, 5, "two steps ahead"},
        {walk[0], 0, "not a neighbour"},
        {walk[3], 3, "the current position again"},
        {(walk[2] + 1) % 5, 2, "another scene"},
        {0, 10, "a block not made yet"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(order.Commit(r.scene, r.position)) << r.why;
        EXPECT_EQ(order.Current(), 3u) << r.why;
    }
    // A refused commit changed nothing: the next step is still position 4.
    EXPECT_EQ(order.PeekNext(error).position, 4u);

    // Back one, then forward again to the same position.
    const TrainingOrderStep back = order.Previous(error);
    ASSERT_TRUE(back.ok) << error;
    EXPECT_EQ(back.position, 2u);
    EXPECT_EQ(back.scene, walk[2]);
    ASSERT_TRUE(order.Commit(back.scene, back.position));
    EXPECT_TRUE(order.Commit(walk[3], 3));
    EXPECT_EQ(order.Current(), 3u);
}

TEST(TrainingOrderTest, PreviousNeedsAPositionBeforeTheCurrentOne) {
    TrainingOrder order;
    std::string error = "stale";
    EXPECT_FALSE(order.Previous(error).ok);
    EXPECT_EQ(error, kOrderNoPrevious);
    ASSERT_TRUE(order.Initialize(4, 9, error));
    EXPECT_FALSE(order.Previous(error).ok);  // nothing committed
    EXPECT_EQ(error, kOrderNoPrevious);
    const std::vector<std::uint64_t> walk = WalkTrainingOrder(order, 6);  // into block 1
    TrainingOrderStep back = order.Previous(error);
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(back.position, 4u);
    EXPECT_EQ(back.scene, walk[4]);
    // Back across the boundary to position 0, then no further.
    for (std::uint64_t position = 4;; --position) {
        back = order.Previous(error);
        ASSERT_TRUE(back.ok) << position;
        EXPECT_EQ(back.scene, walk[position]);
        ASSERT_TRUE(order.Commit(back.scene, back.position));
        if (position == 0) {
            break;
        }
    }
    EXPECT_FALSE(order.Previous(error).ok);
    EXPECT_EQ(error, kOrderNoPrevious);
    // Forward again walks the same scenes.
    EXPECT_EQ(WalkTrainingOrder(order, 5),
              std::vector<std::uint64_t>(walk.begin() + 1, walk.end()));
}

TEST(TrainingOrderTest, ResetEmptiesTheOrder) {
    TrainingOrder order;
    std::string error;
    ASSERT_TRUE(order.Initialize(3, 5, error, 1));
    WalkTrainingOrder(order, 4);
    order.Reset();
    EXPECT_EQ(order.SceneCount(), 0u);
    EXPECT_FALSE(order.HasCurrent());
    EXPECT_FALSE(order.PeekNext(error).ok);
    EXPECT_EQ(error, kOrderNotInitialized);
    EXPECT_FALSE(order.Commit(0, 0));
    EXPECT_FALSE(order.Previous(error).ok);
}

}  // namespace
}  // namespace vorelix::training
