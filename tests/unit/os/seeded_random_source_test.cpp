#include "os/seeded_random_source.h"

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace vorelix::os {
namespace {

// `sizes` drawn one after another from a fresh stream of `seed`, joined.
std::vector<std::uint8_t> SeededDraws(std::uint64_t seed,
                                      std::initializer_list<std::size_t> sizes) {
    SeededRandomSource source(seed);
    std::vector<std::uint8_t> joined;
    for (const std::size_t size : sizes) {
        std::vector<std::uint8_t> bytes(size, 0xA5);
        EXPECT_TRUE(source.Fill(bytes));
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    return joined;
}

TEST(SeededRandomSourceTest, TheSameSeedGivesTheSameBytesAndOthersDiffer) {
    // SplitMix64 from 0: its first word is 0xE220A8397B1DCDAF, written little-endian.
    const std::vector<std::uint8_t> first = SeededDraws(0, {8, 3, 13, 64});
    EXPECT_EQ(std::vector<std::uint8_t>(first.begin(), first.begin() + 8),
              (std::vector<std::uint8_t>{0xAF, 0xCD, 0x1D, 0x7B, 0x39, 0xA8, 0x20, 0xE2}));
    EXPECT_EQ(SeededDraws(0, {8, 3, 13, 64}), first);
    for (const std::uint64_t seed : {std::uint64_t{1}, std::uint64_t{7}, ~std::uint64_t{0}}) {
        EXPECT_NE(SeededDraws(seed, {8, 3, 13, 64}), first) << seed;
    }
    // A draw never repeats the one before it, nor a short one the start of a long one.
    const std::vector<std::uint8_t> halves = SeededDraws(7, {16, 16});
    EXPECT_NE(std::vector<std::uint8_t>(halves.begin(), halves.begin() + 16),
              std::vector<std::uint8_t>(halves.begin() + 16, halves.end()));
}

TEST(SeededRandomSourceTest, ReseedStartsTheStreamAgain) {
    SeededRandomSource source(7);
    std::array<std::uint8_t, 24> first{};
    std::array<std::uint8_t, 24> again{};
    ASSERT_TRUE(source.Fill(first));
    source.Reseed(7);
    ASSERT_TRUE(source.Fill(again));
    EXPECT_EQ(first, again);
}

TEST(SeededRandomSourceTest, InstalledItServesTheProcessDraws) {
    std::vector<std::uint8_t> drawn(40);
    {
        SeededRandomSource source(7);
        ScopedRandomOverride installed(source);
        ASSERT_TRUE(FillRandomBytes(std::span(drawn).first(8)));
        ASSERT_TRUE(FillRandomBytes(std::span(drawn).subspan(8)));
    }
    EXPECT_EQ(drawn, SeededDraws(7, {8, 32}));
    EXPECT_NE(dynamic_cast<SystemRandomSource*>(&ProcessRandomSource()), nullptr);
}

}  // namespace
}  // namespace vorelix::os
