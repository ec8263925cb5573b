// The target's start delay: the multiply-shift mapping of 32-bit words onto 1000..2500 ms at its
// bounds and at every step between two values, each value reached by as many words as every
// other, and the draw from a 64-bit engine taking the top halves of its outputs.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "sniper/sniper_target_start_delay.h"

namespace vorelix::sniper {
namespace {

constexpr std::uint64_t kWordCount = std::uint64_t{1} << 32;

// The first word whose product with the span reaches k * 2^32: the word where the draw steps
// from value k - 1 to value k.
std::uint64_t FirstWordOfValue(std::uint64_t k) {
    return (k * kWordCount + kTargetStartDelaySpanMs - 1) / kTargetStartDelaySpanMs;
}

// An engine that answers the given outputs in turn.
struct ScriptedEngine {
    std::vector<std::uint64_t> outputs;
    std::size_t next = 0;
    std::uint64_t operator()() { return outputs.at(next++); }
};

TEST(SniperTargetStartDelayTest, TheMappingRejectsTheLowProductsAndReachesBothEnds) {
    EXPECT_EQ(kTargetStartDelayRejectBelow, 1393u);
    EXPECT_EQ(TargetStartDelayFromWord(0), std::nullopt) << "low half 0";
    EXPECT_EQ(TargetStartDelayFromWord(1), std::optional<std::uint32_t>(1000))
        << "low half 1501: the smallest accepted word";
    EXPECT_EQ(TargetStartDelayFromWord(0xFFFFFFFFu), std::optional<std::uint32_t>(2500));
}

TEST(SniperTargetStartDelayTest, EveryValueComesFromAsManyWords) {
    // Only the first word of a value can have a low half below the span, so it alone may be
    // rejected; the word before it gives the value below.
    std::uint64_t rejected = 0;
    std::optional<std::uint64_t> per_value;
    for (std::uint64_t k = 0; k < kTargetStartDelaySpanMs; ++k) {
        SCOPED_TRACE(k);
        const std::uint64_t first = FirstWordOfValue(k);
        const std::uint64_t low = first * kTargetStartDelaySpanMs - k * kWordCount;
        const std::optional<std::uint32_t> at_first =
            TargetStartDelayFromWord(static_cast<std::uint32_t>(first));
        if (low < kTargetStartDelayRejectBelow) {
            ++rejected;
            EXPECT_EQ(at_first, std::nullopt);
            EXPECT_EQ(TargetStartDelayFromWord(static_cast<std::uint32_t>(first + 1)),
                      std::optional<std::uint32_t>(1000 + k));
        } else {
            EXPECT_EQ(at_first, std::optional<std::uint32_t>(1000 + k));
        }
        if (k > 0) {
            EXPECT_EQ(TargetStartDelayFromWord(static_cast<std::uint32_t>(first - 1)),
                      std::optional<std::uint32_t>(1000 + k - 1));
        }
        const std::uint64_t words =
            FirstWordOfValue(k + 1) - first - (low < kTargetStartDelayRejectBelow ? 1 : 0);
        if (!per_value.has_value()) {
            per_value = words;
        }
        EXPECT_EQ(words, *per_value);
    }
    EXPECT_EQ(rejected, kTargetStartDelayRejectBelow);
    EXPECT_EQ(*per_value, kWordCount / kTargetStartDelaySpanMs);
}

TEST(SniperTargetStartDelayTest, TheDrawTakesTheTopHalvesAndSkipsRejectedWords) {
    // A low half of all ones would be 2500 if the draw read it; the top half 0 is rejected.
    ScriptedEngine engine{{0x00000000FFFFFFFFull, 0x0000000100000000ull, 0xFFFFFFFF00000000ull}};
    EXPECT_EQ(DrawTargetStartDelayMs(engine), 1000u);
    EXPECT_EQ(engine.next, 2u);
    EXPECT_EQ(DrawTargetStartDelayMs(engine), 2500u);

    std::mt19937_64 first(20261217);
    std::mt19937_64 second(20261217);
    for (int i = 0; i < 10000; ++i) {
        const std::uint32_t delay = DrawTargetStartDelayMs(first);
        ASSERT_EQ(delay, DrawTargetStartDelayMs(second)) << i;
        ASSERT_GE(delay, 1000u) << i;
        ASSERT_LE(delay, 2500u) << i;
    }
}

}  // namespace
}  // namespace vorelix::sniper
