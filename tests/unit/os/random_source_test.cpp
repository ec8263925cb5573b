#include "os/random_source.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace vorelix::os {
namespace {

// True when some 16-byte block of `bytes` (the last one may be shorter, at least 8 bytes) still
// holds `fill` throughout: a block the generator did not reach. By chance it happens once in
// 2^64 at the least.
bool SomeBlockUntouched(const std::vector<std::uint8_t>& bytes, std::uint8_t fill) {
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        const std::size_t end = std::min(bytes.size(), at + 16);
        if (end - at < 8) {
            break;
        }
        if (std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(end),
                        [fill](std::uint8_t byte) { return byte == fill; })) {
            return true;
        }
    }
    return false;
}

TEST(SystemRandomSourceTest, FillsTheWholeBufferWhateverItsSize) {
    // Past 256 bytes getrandom may answer in parts; the large size spans many of them.
    for (const std::size_t size : {0u, 1u, 16u, 257u, 4099u, (1u << 20) + 5u}) {
        for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
            std::vector<std::uint8_t> bytes(size, fill);
            ASSERT_TRUE(FillRandomBytes(bytes)) << size;
            EXPECT_FALSE(SomeBlockUntouched(bytes, fill)) << size;
        }
    }
}

TEST(SystemRandomSourceTest, TwoDrawsDiffer) {
    std::array<std::uint8_t, 32> first{};
    std::array<std::uint8_t, 32> second{};
    SystemRandomSource source;
    ASSERT_TRUE(source.Fill(first));
    ASSERT_TRUE(source.Fill(second));
    EXPECT_NE(first, second);
}

// Hands out 1, 2, 3, ... or fails when told to.
class CountingRandomSource final : public RandomSource {
  public:
    bool Fill(std::span<std::uint8_t> bytes) noexcept override {
        for (std::uint8_t& byte : bytes) {
            byte = ++next_;
        }
        return !failing;
    }
    bool failing = false;

  private:
    std::uint8_t next_ = 0;
};

TEST(ProcessRandomSourceTest, AnInstalledSourceServesEveryDrawUntilItsScopeEnds) {
    CountingRandomSource outer;
    CountingRandomSource inner;
    inner.failing = true;
    std::array<std::uint8_t, 3> bytes{};
    {
        ScopedRandomOverride outer_scope(outer);
        {
            ScopedRandomOverride inner_scope(inner);
            EXPECT_FALSE(FillRandomBytes(bytes));
        }
        ASSERT_TRUE(FillRandomBytes(bytes));
        EXPECT_EQ(bytes, (std::array<std::uint8_t, 3>{1, 2, 3}));
    }
    EXPECT_NE(dynamic_cast<SystemRandomSource*>(&ProcessRandomSource()), nullptr);
}

}  // namespace
}  // namespace vorelix::os
