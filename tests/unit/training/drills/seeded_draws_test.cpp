// The drills' seeded draws: seeds read from the process random source (and the clock when it
// fails), the uniform index's rejection of the incomplete top range, and the Fisher-Yates swaps,
// each over a scripted engine.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "os/clock.h"
#include "os/random_source.h"
#include "training/drills/seeded_draws.h"

namespace vorelix::training {
namespace {

constexpr std::uint64_t kSeededDrawsMax = std::numeric_limits<std::uint64_t>::max();

// Hands out its outputs in order; counts what was drawn.
class SeededDrawsScriptedEngine {
  public:
    using result_type = std::uint64_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return kSeededDrawsMax; }

    explicit SeededDrawsScriptedEngine(std::vector<std::uint64_t> outputs)
        : outputs_(std::move(outputs)) {}
    result_type operator()() { return outputs_.at(drawn_++); }
    std::size_t Drawn() const { return drawn_; }

  private:
    std::vector<std::uint64_t> outputs_;
    std::size_t drawn_ = 0;
};

class SeededDrawsBytesSource final : public os::RandomSource {
  public:
    explicit SeededDrawsBytesSource(bool works) : works_(works) {}
    bool Fill(std::span<std::uint8_t> bytes) noexcept override {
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
        SeededDrawsBytesSource source(true);
        const os::ScopedRandomOverride use_source(source);
        const std::array<std::uint8_t, 8> bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
        std::uint32_t expected32 = 0;
        std::uint64_t expected64 = 0;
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
    const auto mixed = static_cast<std::uint64_t>(now) ^ (static_cast<std::uint64_t>(now) >> 32);
    EXPECT_EQ(DrawRandomSeed32(), static_cast<std::uint32_t>(mixed));
    EXPECT_EQ(DrawRandomSeed64(), mixed);
}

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
    std::vector<int> single{7};
    SeededDrawsScriptedEngine none({});
    ShuffleWithEngine(std::span<int>(single), none);
    EXPECT_EQ(none.Drawn(), 0u);
}

}  // namespace
}  // namespace vorelix::training
