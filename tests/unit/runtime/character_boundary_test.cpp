// A text cut to a byte limit: whole UTF-8 characters within the limit, never a split one.

#include <gtest/gtest.h>

#include <string>

#include "runtime/character_boundary.h"

namespace vorelix::runtime {
namespace {

TEST(CharacterBoundaryTest, CutsAtTheLastWholeCharacterWithinTheLimit) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::size_t kept;
    };
    const Case cases[] = {
        {"short text whole", "abc", 5, 3},
        {"exactly the limit", "abcde", 5, 5},
        {"ASCII cut at the limit", "abcdefg", 5, 5},
        {"2-byte character ending at the limit", "abc\xC3\xA9z", 5, 5},
        {"2-byte character across the limit", "abcd\xC3\xA9", 5, 4},
        {"3-byte character across the limit (2 in)", "abc\xE2\x82\xAC", 5, 3},
        {"3-byte character across the limit (1 in)", "abcd\xE2\x82\xAC", 5, 4},
        {"4-byte character across the limit (3 in)", "ab\xF0\x9F\x98\x80", 5, 2},
        {"4-byte character across the limit (1 in)", "abcd\xF0\x9F\x98\x80", 5, 4},
        {"4-byte character ending at the limit", "a\xF0\x9F\x98\x80z", 5, 5},
        {"only a character across the limit", "\xE2\x82\xAC", 2, 0},
        // Bytes that are not UTF-8 are cut where the limit falls.
        {"stray continuation bytes", "ab\x80\x80\x80\x80\x80", 5, 5},
        {"a lead byte with too few followers", "abc\xC3\x80\x80", 5, 5},
        {"limit zero", "abc", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view cut = CutAtCharacterBoundary(c.text, c.limit);
        EXPECT_EQ(cut.data(), c.text.data());
        EXPECT_EQ(cut.size(), c.kept);
    }
}

}  // namespace
}  // namespace vorelix::runtime
