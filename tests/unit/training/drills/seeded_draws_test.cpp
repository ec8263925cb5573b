// The drills' seeded draws: seeds read from the process random source (and the clock when it
// fails), the uniform index's rejection of the incomplete top range, the Fisher-Yates swaps and
// the multiply-shift draw against a 128-bit product, each over a scripted engine.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "os/clock.h"
#include "os/random_source.h"
#include "training/drills/seeded_draws.h"
#include "unit/scripted_random_engine.h"

namespace vorelix::training {
namespace {

// Checks the seed, index, shuffle and multiply-shift helpers against results worked out in the
// tests. Scoped overrides replace the process random source and clock, which makes the seeds
// predictable, while the draw helpers take an engine that gives out a listed sequence and counts
// what was taken. That count is checked beside the value because it shows how many outputs a
// rejection used up. The constant is the largest 64-bit output, at the end of the range where
// UniformIndex redraws.
constexpr std::uint64_t kSeededDrawsMax = std::numeric_limits<std::uint64_t>::max();

using SeededDrawsScriptedEngine = vorelix::testing::ScriptedRandomEngine;

// Gives the same bytes on every call, since the pattern depends only on the index, and reports the
// result chosen at construction.
class SeededDrawsBytesSource final : public os::RandomSource {
  public:
    explicit SeededDrawsBytesSource(bool works) : works_(works) {}
    bool Fill(std::span<std::uint8_t> bytes) noexcept override {
        // The buffer is filled even when failure is reported, so a seed function that ignored the
        // result would return this pattern instead of the clock's value.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<std::uint8_t>(0x11 * (i + 1));
        }
        return works_;
    }

  private:
    bool works_;
};

TEST(SeededDrawsTest, SeedsComeFromTheProcessSourceAndTheClockWhenItFails) {
    {
        // The inner scope removes the working override before the failing source is installed.
        SeededDrawsBytesSource source(true);
        const os::ScopedRandomOverride use_source(source);
        const std::array<std::uint8_t, 8> bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
        std::uint32_t expected32 = 0;
        std::uint64_t expected64 = 0;
        // Copying the bytes keeps the machine's own byte order, so the expectation holds on any
        // endianness. The 32-bit seed uses the first four bytes, 0x11 to 0x44.
        std::memcpy(&expected32, bytes.data(), sizeof(expected32));
        std::memcpy(&expected64, bytes.data(), sizeof(expected64));
        EXPECT_EQ(DrawRandomSeed32(), expected32);
        EXPECT_EQ(DrawRandomSeed64(), expected64);
    }
    SeededDrawsBytesSource failing(false);
    const os::ScopedRandomOverride use_failing(failing);
    const std::int64_t now = 0x0123'4567'89ab'cdef;
    os::ManualClock clock(now, 0);
    const os::ScopedClockOverride use_clock(clock);
    // The high half is folded into the low one: 0x89abcdef ^ 0x01234567 = 0x88888888. The 64-bit
    // seed is therefore 0x0123456788888888 and the 32-bit seed its low half.
    const auto mixed = static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(now) >> 32);
    EXPECT_EQ(DrawRandomSeed32(), static_cast<std::uint32_t>(mixed));
    EXPECT_EQ(DrawRandomSeed64(), mixed);
}

// Without the redraw, a bound of 10 would give the remainders 0 to 5 once more often than 6 to 9.
// The six largest outputs are refused, so kSeededDrawsMax - 6 is the largest one accepted.
TEST(SeededDrawsTest, UniformIndexRedrawsOnlyTheIncompleteTopRange) {
    struct Case {
        std::uint64_t bound;
        std::vector<std::uint64_t> outputs;
        std::uint64_t expected;
        std::size_t drawn;
    };
    // 2^64 mod 3 = 1: only the largest output is redrawn. 2^64 mod 10 = 6. Powers of two and a
    // bound of 1 redraw nothing.
    const Case cases[] = {
        {3, {kSeededDrawsMax, kSeededDrawsMax - 1}, (kSeededDrawsMax - 1) % 3, 2},
        {3, {7}, 1, 1},
        {10, {kSeededDrawsMax - 5, kSeededDrawsMax - 6, 42}, (kSeededDrawsMax - 6) % 10, 2},
        {10, {kSeededDrawsMax, kSeededDrawsMax - 1, 42}, 2, 3},
        {16, {kSeededDrawsMax}, 15, 1},
        {1, {kSeededDrawsMax}, 0, 1},
        {kSeededDrawsMax, {kSeededDrawsMax, 5}, 5, 2},
    };
    for (const Case& c : cases) {
        SeededDrawsScriptedEngine engine(c.outputs);
        EXPECT_EQ(UniformIndex(engine, c.bound), c.expected) << "bound " << c.bound;
        EXPECT_EQ(engine.Drawn(), c.drawn) << "bound " << c.bound;
    }
}

// Each index i from 1 to 3 costs one output, reduced modulo i + 1, so four elements take three
// draws.
TEST(SeededDrawsTest, ShuffleSwapsEachElementFromTheSecondWithAnIndexUpToIt) {
    struct Case {
        std::vector<std::uint64_t> outputs;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, {3, 0, 1, 2}},  // i=1: 1 0 2 3; i=2: 2 0 1 3; i=3: 3 0 1 2
        {{1, 2, 3}, {0, 1, 2, 3}},  // every j = i
        {{3, 5, 6}, {0, 1, 3, 2}},  // j = 3 % 2 = 1, 5 % 3 = 2, 6 % 4 = 2: only i=3 moves
    };
    for (const Case& c : cases) {
        std::vector<int> values{0, 1, 2, 3};
        SeededDrawsScriptedEngine engine(c.outputs);
        ShuffleWithEngine(std::span<int>(values), engine);
        EXPECT_EQ(values, c.expected);
        EXPECT_EQ(engine.Drawn(), 3u);
    }
    // One element leaves nothing to swap, so the engine must stay untouched.
    std::vector<int> single{7};
    SeededDrawsScriptedEngine none({});
    ShuffleWithEngine(std::span<int>(single), none);
    EXPECT_EQ(none.Drawn(), 0u);
}

TEST(SeededDrawsTest, MultiplyShiftTakesTheProductsTopHalfAndRejectsTheLowProducts) {
    // 64-bit words against the compiler's 128-bit product, at the ends and over a seeded walk;
    // the rejection limit is 2^64 mod bound (16 for 100, 170 for 301, bound - 1 for 2^64 - 1).
    using Wide = unsigned __int128;
    // The fixed seed gives the same words in every run, so a failure can be repeated.
    std::mt19937_64 walk(0xd2a5u);
    for (const std::uint64_t bound :
         {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{100}, std::uint64_t{301},
          std::uint64_t{0xFFFFFFFF00000001}, kSeededDrawsMax}) {
        // 2^64 does not fit in 64 bits, hence the wide type. For a bound of 1 the limit is 0, and
        // even word 0 gives a value.
        const auto reject_below = static_cast<std::uint64_t>((Wide{1} << 64) % bound);
        std::vector<std::uint64_t> words{0, 1, 2, kSeededDrawsMax, kSeededDrawsMax - 1};
        for (int i = 0; i < 2000; ++i) {
            words.push_back(walk());
        }
        for (const std::uint64_t word : words) {
            const Wide product = Wide{word} * bound;
            const auto low = static_cast<std::uint64_t>(product);
            const std::optional<std::uint64_t> expected =
                low < reject_below
                    ? std::nullopt
                    : std::optional<std::uint64_t>(static_cast<std::uint64_t>(product >> 64));
            ASSERT_EQ(MultiplyShiftFromWord(word, bound), expected)
                << "word " << word << ", bound " << bound;
        }
    }
    // The 32-bit form works with 2^32, and 2^32 mod 1501 = 1393. Word 1 has the product 1501,
    // whose low half passes the limit and whose top half is 0. The largest word gives 1501 * 2^32
    // - 1501, so its top half is 1500.
    EXPECT_EQ(MultiplyShiftFromWord<std::uint32_t>(0, 1501), std::nullopt) << "low 0 < 1393";
    EXPECT_EQ(MultiplyShiftFromWord<std::uint32_t>(1, 1501), std::optional<std::uint32_t>(0));
    EXPECT_EQ(MultiplyShiftFromWord<std::uint32_t>(0xFFFFFFFFu, 1501),
              std::optional<std::uint32_t>(1500));

    // The draw skips rejected outputs: word 0 is rejected for 100, word 1 gives 0.
    SeededDrawsScriptedEngine engine({0, 0, 1, kSeededDrawsMax});
    EXPECT_EQ(UniformBelowMultiplyShift(engine, 100), 0u);
    EXPECT_EQ(engine.Drawn(), 3u);
    // The largest word gives 100 * 2^64 - 100, whose top half is 99, the highest result below the
    // bound.
    EXPECT_EQ(UniformBelowMultiplyShift(engine, 100), 99u);
}

}  // namespace
}  // namespace vorelix::training
