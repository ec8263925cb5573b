// The bot selection's draws: the two-or-three roll (its chances, the multiply-shift rejection
// on scripted outputs and the r + 1 <= percent edge), the target count by fixed count, scenario
// size and bot AI level, and the chosen entries of the fixed, shuffled and scene-editor paths
// with their refusals.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "spray/spray_bot_selection.h"
#include "training/drills/bounded_candidate_sampler.h"
#include "unit/scripted_random_engine.h"

namespace vorelix::spray {
namespace {

using SprayBotSelectionScriptedEngine = vorelix::testing::ScriptedRandomEngine;

// The first output that multiplies by 100 into value r (ceil(r * 2^64 / 100)), and the low
// half it leaves: 0x0 -> r 0 (low 0, rejected); 0x1 -> r 0 (low 100).
constexpr std::uint64_t kSprayRollFirstOfSix = 0x0F5C28F5C28F5C29;         // low 4: rejected
// The roll keeps the high half of output * 100 as r and rejects a low half below 2^64 mod 100,
// which is 16. The low half of the first output for r is -16r modulo 100: 59 * 16 = 944 leaves 44,
// so 56 here, well above the edge.
constexpr std::uint64_t kSprayRollFirstOfFiftyNine = 0x970A3D70A3D70A3E;   // low 56
constexpr std::uint64_t kSprayRollFirstOfSixty = 0x999999999999999A;       // low 40
// 99 * 16 = 1584 leaves 84, so the low half is exactly 16, the smallest value that is kept. A
// comparison with <= instead of < would reject it.
constexpr std::uint64_t kSprayRollFirstOfNinetyNine = 0xFD70A3D70A3D70A4;  // low 16: kept
constexpr std::uint64_t kSprayRollLast = std::numeric_limits<std::uint64_t>::max();

// Each row scripts the engine's raw outputs, so both the result and the number of outputs used are
// exact. A rejected output shows as a second draw.
TEST(SprayBotSelectionTest, TheRollRejectsTheLowProductsAndComparesRPlusOneWithThePercent) {
    struct Row {
        std::vector<std::uint64_t> outputs;
        int percent;
        std::uint64_t expected;
        std::size_t drawn;
    };
    // Neighbouring rows differ by one step in the output or the percent. With r 6, 7 <= 7 gives
    // three targets but 7 <= 6 gives two. Percents outside 0..100 act as the nearer end: with -5
    // even r 0 gives two, which needs a signed comparison, and with 250 even r 99 gives three.
    const Row rows[] = {
        {{0, 1}, 1, 3, 2},                                            // 0 rejected; r 0 <= 1
        {{0, 1}, 0, 2, 2},                                            // r 0: 1 > 0
        {{kSprayRollFirstOfSix, kSprayRollFirstOfSix + 1}, 7, 3, 2},  // r 6
        {{kSprayRollFirstOfSix, kSprayRollFirstOfSix + 1}, 6, 2, 2},
        {{kSprayRollFirstOfSix - 1}, 6, 3, 1},     // r 5, low 96
        {{kSprayRollFirstOfFiftyNine}, 60, 3, 1},  // r 59
        {{kSprayRollFirstOfSixty - 1}, 60, 3, 1},  // still r 59
        {{kSprayRollFirstOfSixty}, 60, 2, 1},      // r 60
        {{kSprayRollFirstOfSixty}, 61, 3, 1},
        {{kSprayRollFirstOfNinetyNine}, 99, 2, 1},  // r 99, low 16 is not rejected
        {{kSprayRollLast}, 100, 3, 1},
        {{kSprayRollLast}, 99, 2, 1},
        {{1}, -5, 2, 1},
        {{kSprayRollLast}, 250, 3, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "first output " << row.outputs.front() << ", percent " << row.percent);
        SprayBotSelectionScriptedEngine engine(row.outputs);
        EXPECT_EQ(RollTwoOrThreeTargets(engine, row.percent), row.expected);
        EXPECT_EQ(engine.Drawn(), row.drawn);
    }
}

// Complements the scripted rows by checking the overall share of threes, including the two ends
// where the roll can give one answer only.
TEST(SprayBotSelectionTest, TheRollGivesThreeWithTheGivenChanceOverASeededEngine) {
    constexpr int kDraws = 20000;
    for (const int percent : {0, 60, 80, 100}) {
        SCOPED_TRACE(percent);
        // The engine's sequence is fixed by its seed, so a run repeats exactly; adding the percent
        // gives each chance its own sequence.
        std::mt19937_64 engine(0x5eed0000u + static_cast<unsigned>(percent));
        int threes = 0;
        for (int i = 0; i < kDraws; ++i) {
            const std::uint64_t targets = RollTwoOrThreeTargets(engine, percent);
            // Stops at once on another count, which the tally below would otherwise take for a
            // two.
            ASSERT_TRUE(targets == 2 || targets == 3) << targets;
            threes += targets == 3 ? 1 : 0;
        }
        // Binomial spread at 20000 draws is under 0.4 %; 1.5 % leaves room for any seed.
        EXPECT_NEAR(100.0 * threes / kDraws, percent, 1.5);
    }
}

// The order of the rules: a fixed count wins, then a scenario of two bots gives two, then the
// level decides. Levels up to 0 give two, levels from 3 up give three, and only 1 and 2 roll, at
// 60 % and 80 %.
TEST(SprayBotSelectionTest, TheTargetCountByFixedCountScenarioSizeAndLevel) {
    // r 0 and r 99: the roll's two ends.
    const std::uint64_t low_roll = 1;
    // The low roll is 1 because an output of 0 would be rejected and need a second one. This high
    // one gives r 99, and 100 <= 80 fails, so it means two at both rolling levels.
    const std::uint64_t high_roll = kSprayRollLast;
    // r 79 (3 at 80 %, 2 at 60 %).
    const std::uint64_t r79 = 0xCA3D70A3D70A3D71;
    // r 79 tells the two chances apart: 80 <= 80 gives three at level 2, while 80 <= 60 fails at
    // level 1.
    struct Row {
        std::uint64_t bot_count;
        // Zero means that the mode sets no count.
        std::uint64_t fixed;
        int level;
        std::vector<std::uint64_t> outputs;
        std::uint64_t expected;
        // Zero goes with an empty script: those rows must reach their count without touching the
        // engine, which the selection tests rely on when they compare engine states.
        std::size_t drawn;
    };
    const Row rows[] = {
        {5, 4, 1, {}, 4, 0},  // the mode's count wins
        {2, 3, 3, {}, 3, 0},  // even above the scenario's size (refused by the selection)
        {2, 0, -1, {}, 2, 0},   {2, 0, 0, {}, 2, 0},         {2, 0, 1, {}, 2, 0},
        {2, 0, 2, {}, 2, 0},    {2, 0, 3, {}, 2, 0},         {2, 0, 4, {}, 2, 0},
        {5, 0, -1, {}, 2, 0},   {5, 0, 0, {}, 2, 0},         {5, 0, 3, {}, 3, 0},
        {5, 0, 4, {}, 3, 0},    {3, 0, 1, {low_roll}, 3, 1}, {3, 0, 1, {high_roll}, 2, 1},
        {3, 0, 1, {r79}, 2, 1}, {3, 0, 2, {r79}, 3, 1},      {3, 0, 2, {high_roll}, 2, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "bots " << row.bot_count << ", fixed " << row.fixed
                                          << ", level " << row.level);
        SprayBotSelectionScriptedEngine engine(row.outputs);
        EXPECT_EQ(SprayTargetCount(row.bot_count, row.fixed, row.level, engine), row.expected);
        EXPECT_EQ(engine.Drawn(), row.drawn);
    }
}

// Holds what a selection reads and writes across waves. The sampler and the engine keep their
// state between calls within one test, and each test gets a fresh fixture.
class SprayBotSelectionFixture : public ::testing::Test {
  protected:
    bool Select(std::uint64_t bot_count, std::uint64_t fixed, int level, bool scene_editor_try) {
        return SelectSprayScenarioBots({bot_count, fixed, level, scene_editor_try}, sampler_,
                                       engine_, selected_, error_);
    }

    // Only tries without a fixed count use it; it must outlive a single wave, as it remembers
    // which bots the current cycle has dealt.
    training::BoundedCandidateSampler sampler_;
    std::mt19937_64 engine_{0x5b07u};
    // Starts with entries, and the error with a text, so that a selection which fails to replace
    // either one is noticed.
    std::vector<std::uint64_t> selected_{7, 8, 9};
    std::string error_ = "stale";
};

// The rows also fix the order of the checks: one bot with a fixed count of 2 breaks both rules and
// reports the scenario's size. The fixed count is checked on the try path too, and 5000 bots pass
// both checks but exceed the candidate range of a try.
TEST_F(SprayBotSelectionFixture, RefusalsLeaveNoEntries) {
    struct Row {
        std::uint64_t bot_count;
        std::uint64_t fixed;
        int level;
        bool scene_editor_try;
        const char* error;
    };
    const Row rows[] = {
        {0, 0, 3, false, "SprayControl scenario must contain at least two Bot candidates."},
        {1, 2, 0, false, "SprayControl scenario must contain at least two Bot candidates."},
        {1, 0, 0, true, "SprayControl scenario must contain at least two Bot candidates."},
        {2, 3, 0, false, "SprayControl scenario Bot selection is invalid."},
        {4, 5, 3, true, "SprayControl scenario Bot selection is invalid."},
        {5000, 0, 0, true, "Preview candidate count is outside the bounded range."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "bots " << row.bot_count << ", fixed " << row.fixed);
        // Refilled for each row, as the previous refusal has emptied it and the check below would
        // then prove nothing.
        selected_ = {7, 8, 9};
        EXPECT_FALSE(Select(row.bot_count, row.fixed, row.level, row.scene_editor_try));
        EXPECT_EQ(error_, row.error);
        EXPECT_TRUE(selected_.empty());
    }
}

// Level 2 would roll if the fixed count were not taken first, so the unchanged engine shows that
// the level is ignored.
TEST_F(SprayBotSelectionFixture, AFixedCountTakesTheFirstBotsWithoutDrawing) {
    for (const bool scene_editor_try : {false, true}) {
        SCOPED_TRACE(scene_editor_try);
        // Engines compare equal only when their states match, so a copy taken before the call
        // reveals even one draw.
        const std::mt19937_64 before = engine_;
        ASSERT_TRUE(Select(6, 4, 2, scene_editor_try)) << error_;
        EXPECT_EQ(selected_, (std::vector<std::uint64_t>{0, 1, 2, 3}));
        EXPECT_EQ(error_, "");
        EXPECT_EQ(engine_, before);
        EXPECT_EQ(sampler_.Count(), 0u) << "the sampler is for tries without a fixed count";
    }
}

TEST_F(SprayBotSelectionFixture, TheShuffledPathKeepsNDistinctAscendingEntriesAndReachesEveryBot) {
    struct Row {
        std::uint64_t bot_count;
        int level;
    };
    // Covers a scenario smaller than the level's count (2 bots at level 3), one of exactly that
    // size (3 at level 3), and larger ones with a set or a rolled count.
    for (const Row row : {Row{2, 3}, Row{3, 0}, Row{3, 3}, Row{4, 1}, Row{6, 2}, Row{9, 3}}) {
        SCOPED_TRACE(::testing::Message() << "bots " << row.bot_count << ", level " << row.level);
        std::vector<int> times_chosen(row.bot_count, 0);
        std::set<std::size_t> sizes;
        // With 9 bots and 3 chosen, an even shuffle misses a given bot in 400 waves with chance
        // (2/3)^400, so a bot never chosen points to a bias and not to bad luck.
        for (int wave = 0; wave < 400; ++wave) {
            ASSERT_TRUE(Select(row.bot_count, 0, row.level, false)) << error_;
            EXPECT_EQ(error_, "");
            sizes.insert(selected_.size());
            ASSERT_GE(selected_.size(), 2u);
            // The scenario's size caps the count: with 2 bots the bound is 2 even at level 3.
            ASSERT_LE(selected_.size(), std::min<std::uint64_t>(3, row.bot_count));
            for (std::size_t i = 0; i < selected_.size(); ++i) {
                // Must come before the tally below, which uses the entry as an index.
                ASSERT_LT(selected_[i], row.bot_count);
                if (i > 0) {
                    ASSERT_LT(selected_[i - 1], selected_[i]) << "distinct and ascending";
                }
                ++times_chosen[selected_[i]];
            }
        }
        for (std::uint64_t bot = 0; bot < row.bot_count; ++bot) {
            EXPECT_GT(times_chosen[bot], 0) << "bot " << bot << " never chosen";
        }
        // Other levels give one size for a whole row, so both sizes are expected only where the
        // count is rolled.
        if (row.level == 1 || row.level == 2) {
            EXPECT_EQ(sizes, (std::set<std::size_t>{2, 3})) << "the roll decides the count";
        }
    }
}

// Level 3 takes three without a roll, and all three bots are needed, so the entries are 0, 1, 2
// and neither step may advance the engine.
TEST_F(SprayBotSelectionFixture, AllBotsOfAScenarioTheSizeOfTheCountNeedNoShuffle) {
    const std::mt19937_64 before = engine_;
    ASSERT_TRUE(Select(3, 0, 3, false)) << error_;
    EXPECT_EQ(selected_, (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(engine_, before);
}

TEST_F(SprayBotSelectionFixture,
       ATryDealsEveryBotBeforeAnyRepeatsAndSetsTheSamplerUpForTheScenario) {
    std::string sampler_error;
    // Leaves the sampler set up for 7 candidates, as from another scenario. The selection has to
    // set it up again for 6, or entry 6 could be dealt.
    ASSERT_TRUE(sampler_.Reset(7, 1, sampler_error)) << sampler_error;
    const std::mt19937_64 before = engine_;
    std::set<std::uint64_t> dealt;
    // Three waves of two bots make exactly one cycle of six. Setting the sampler up again on every
    // wave would lose the cycle and could repeat a bot.
    for (int wave = 0; wave < 3; ++wave) {
        ASSERT_TRUE(Select(6, 0, 0, true)) << error_;
        EXPECT_EQ(error_, "");
        ASSERT_EQ(selected_.size(), 2u);
        EXPECT_LT(selected_[0], selected_[1]);
        for (const std::uint64_t bot : selected_) {
            EXPECT_LT(bot, 6u);
            // The insertion reports false for an entry that is already present, so a repeat fails
            // in the wave where it happens.
            EXPECT_TRUE(dealt.insert(bot).second) << "bot " << bot << " came again in the cycle";
        }
    }
    EXPECT_EQ(dealt.size(), 6u);
    EXPECT_EQ(sampler_.Count(), 6u);
    EXPECT_EQ(engine_, before) << "a try at level 0 draws from the sampler only";
}

}  // namespace
}  // namespace vorelix::spray
