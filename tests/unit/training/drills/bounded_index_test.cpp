// ParseBoundedIndex: the whole text one decimal integer 0..maximum within signed 64 bits;
// anything else, the empty text included, gives no value.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "training/drills/bounded_index.h"

namespace vorelix::training {
namespace {

constexpr std::uint64_t kBoundedIndexTestUnbounded = std::numeric_limits<std::uint64_t>::max();

TEST(BoundedIndexTest, ParsesWholeDecimalTextsWithinTheMaximum) {
    struct Case {
        std::string text;
        std::uint64_t maximum;
        std::optional<std::uint64_t> value;
    };
    const Case cases[] = {
        {"3", 3, 3},
        {"0", 3, 0},
        // Leading zeros are read; seven is still above a maximum of 3.
        {"007", 9, 7},
        {"007", 3, std::nullopt},
        {"003", 3, 3},
        {"-0", 3, 0},
        {"-000", 3, 0},
        {"4", 3, std::nullopt},
        {"-1", 3, std::nullopt},
        {"+1", 3, std::nullopt},
        {" 3", 3, std::nullopt},
        {"3 ", 3, std::nullopt},
        {"", 3, std::nullopt},
        {"-", 3, std::nullopt},
        {"--1", 3, std::nullopt},
        {"01x", 3, std::nullopt},
        {"1.0", 3, std::nullopt},
        {"0x1", 3, std::nullopt},
        {std::string("1\0", 2), 3, std::nullopt},
        {"\xD9\xA3", 3, std::nullopt},  // an Arabic-Indic three is no digit
        {"0", 0, 0},
        {"1", 0, std::nullopt},
        // The signed 64-bit range bounds the text, whatever the maximum.
        {"9223372036854775807", kBoundedIndexTestUnbounded, 9223372036854775807ULL},
        {"9223372036854775807", 9223372036854775806ULL, std::nullopt},
        {"9223372036854775808", kBoundedIndexTestUnbounded, std::nullopt},
        {"18446744073709551615", kBoundedIndexTestUnbounded, std::nullopt},
        {"184467440737095516150", kBoundedIndexTestUnbounded, std::nullopt},
        {"-9223372036854775808", kBoundedIndexTestUnbounded, std::nullopt},
        {"-9223372036854775809", kBoundedIndexTestUnbounded, std::nullopt},
        {"0000000000000000000000000000042", 42, 42},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseBoundedIndex(c.text, c.maximum), c.value)
            << '"' << c.text << "\" max " << c.maximum;
    }
}

}  // namespace
}  // namespace vorelix::training
