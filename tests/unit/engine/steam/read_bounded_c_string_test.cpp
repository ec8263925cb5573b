// ReadBoundedCStringInto: the bounded copy of an engine-held name (at most 127 characters, the
// NUL within the first 128 bytes), which never reads past 128 bytes and never throws.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "engine/steam/server_side_client_service.h"
#include "unit/failing_operator_new.h"

namespace vorelix::engine {
namespace {

// 129 bytes: `length` letters, then a NUL at `length` (when it fits), the rest letters.
std::array<char, 129> TextOf(std::size_t length) {
    std::array<char, 129> text{};
    text.fill('n');
    if (length < text.size()) {
        text[length] = '\0';
    }
    return text;
}

TEST(ReadBoundedCStringInto, CopiesUpTo127CharactersAndRefusesLongerTexts) {
    struct Case {
        const char* label;
        std::size_t length;  // letters before the NUL; 129 for no NUL at all
        bool accepted;
    };
    const Case cases[] = {
        {"empty", 0, true},
        {"one character", 1, true},
        {"127 characters", 127, true},
        {"NUL at byte 128", 128, false},
        {"no NUL in the 129 bytes", 129, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::array<char, 129> text = TextOf(c.length);
        std::string out = "left over";
        EXPECT_EQ(ReadBoundedCStringInto(text.data(), out), c.accepted);
        EXPECT_EQ(out, c.accepted ? std::string(c.length, 'n') : std::string());
    }
}

TEST(ReadBoundedCStringInto, NullIsTheEmptyName) {
    std::string out = "left over";
    EXPECT_TRUE(ReadBoundedCStringInto(nullptr, out));
    EXPECT_TRUE(out.empty());
}

TEST(ReadBoundedCStringInto, ReadsNoMoreThan128BytesOfAnUnterminatedText) {
    // Exactly 128 bytes with no NUL: a read of byte 129 would leave the block (ASan sees it).
    auto text = std::make_unique<char[]>(128);
    std::memset(text.get(), 'x', 128);
    std::string out = "left over";
    EXPECT_FALSE(ReadBoundedCStringInto(text.get(), out));
    EXPECT_TRUE(out.empty());
}

TEST(ReadBoundedCStringInto, NoMemoryEmptiesTheOutputAndFails) {
    const std::array<char, 129> text = TextOf(100);
    std::string out;
    testing::FailAllocationsAfter(0);
    const bool copied = ReadBoundedCStringInto(text.data(), out);
    testing::StopFailingAllocations();
    EXPECT_FALSE(copied);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace vorelix::engine
