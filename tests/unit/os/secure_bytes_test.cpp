#include "os/secure_bytes.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace vorelix::os {
namespace {

std::span<const std::uint8_t> SecretBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(SecureBytesTest, ConstantTimeEqualsComparesLengthThenEveryByte) {
    const struct {
        std::string_view a;
        std::string_view b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"xbc", "abc", false},
        {"abc", "ab", false},
        {"", "a", false},
        {std::string_view("\0\0", 2), std::string_view("\0", 1), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConstantTimeEquals(SecretBytes(c.a), SecretBytes(c.b)), c.equal)
            << c.a << " / " << c.b;
    }
}

TEST(SecureBytesTest, ClearEmptiesTheBufferAndGivesItsMemoryBack) {
    std::vector<std::uint8_t> buffer(100, 0x5A);
    buffer.resize(10);  // the cut-off tail still holds secret bytes in the capacity
    SecureClearBytes(buffer);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.capacity(), 0u);

    std::vector<std::uint8_t> empty;
    SecureClearBytes(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(SecureBytesTest, ZeroFillsEveryByteOfASpan) {
    std::array<std::uint8_t, 33> bytes{};
    bytes.fill(0xFF);
    SecureZeroBytes(std::span(bytes).subspan(1, 31));
    EXPECT_EQ(bytes.front(), 0xFF);
    EXPECT_EQ(bytes.back(), 0xFF);
    EXPECT_TRUE(std::all_of(bytes.begin() + 1, bytes.end() - 1, [](auto b) { return b == 0; }));
}

}  // namespace
}  // namespace vorelix::os
