#include "engine/pe/byte_pattern.h"

#include <gtest/gtest.h>

namespace vorelix::engine {
namespace {

TEST(BytePatternTest, ParsesTokensAndWildcards) {
    const struct {
        const char* text;
        std::vector<PatternByte> bytes;
    } valid[] = {
        {"48 ?? 8b", {{0x48, false}, {0, true}, {0x8B, false}}},
        {"48\t8B", {{0x48, false}, {0x8B, false}}},
        {" \r\nfF ? 00\n", {{0xFF, false}, {0, true}, {0x00, false}}},
    };
    for (const auto& c : valid) {
        const auto pattern = BytePattern::Parse(c.text);
        ASSERT_TRUE(pattern.has_value()) << c.text;
        ASSERT_EQ(pattern->size(), c.bytes.size()) << c.text;
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            EXPECT_EQ(pattern->bytes[i].value, c.bytes[i].value) << c.text << " #" << i;
            EXPECT_EQ(pattern->bytes[i].wildcard, c.bytes[i].wildcard) << c.text << " #" << i;
        }
    }
    for (const char* text :
         {"48 8", "48 8BX", "", " \n\t", "48 ???", "4G", "48,8B", "48\v8B", "*"}) {
        EXPECT_FALSE(BytePattern::Parse(text).has_value()) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace vorelix::engine
