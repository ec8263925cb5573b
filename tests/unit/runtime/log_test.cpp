#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/log.h"

namespace vorelix::runtime {
namespace {

std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}

void RecordingSink(std::string_view text) {
    Lines().emplace_back(text);
}

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Lines().clear();
        Log::SetSink(&RecordingSink);
    }
    void TearDown() override { Log::SetSink(nullptr); }
};

TEST_F(LogTest, DeliversFormattedLineAsItStands) {
    Log::Printf("[VORELIX] map lifecycle started: map=%s generation=%llu.\n", "de_dust2", 3ULL);
    ASSERT_EQ(Lines().size(), 1U);
    EXPECT_EQ(Lines()[0], "[VORELIX] map lifecycle started: map=de_dust2 generation=3.\n");
}

TEST_F(LogTest, CutsLongLinesAt2047Characters) {
    const std::string long_text(3000, 'x');
    Log::Printf("%s", long_text.c_str());
    ASSERT_EQ(Lines().size(), 1U);
    EXPECT_EQ(Lines()[0], long_text.substr(0, 2047));
}

// The console is one stream: a cut line that lost its newline would carry the next line.
TEST_F(LogTest, ACutLineKeepsTheNewlineItsFormatCarries) {
    const std::string text(3000, 'x');
    // Appended, not added to a temporary: g++ 12 at -O2 takes that for a read past the
    // temporary's buffer (-Warray-bounds).
    std::string expected = text.substr(0, 2046);
    expected += '\n';
    // Text lengths before the format's "\n": exactly fitting, one byte over, far over.
    for (const std::size_t length : {std::size_t{2046}, std::size_t{2047}, std::size_t{3000}}) {
        Lines().clear();
        Log::Printf("%.*s\n", static_cast<int>(length), text.data());
        Log::Printf("[VORELIX] next\n");
        ASSERT_EQ(Lines().size(), 2U) << length;
        EXPECT_EQ(Lines()[0].size(), 2047U) << length;
        EXPECT_EQ(Lines()[0], expected) << length;
        const std::string console = Lines()[0] + Lines()[1];
        EXPECT_EQ(console.substr(console.find('\n') + 1), "[VORELIX] next\n") << length;
    }
}

TEST_F(LogTest, DropsEmptyResultsAndNullFormats) {
    Log::Printf("%s", "");
    Log::Printf(nullptr);
    EXPECT_TRUE(Lines().empty());
}

TEST_F(LogTest, SilentWithoutSink) {
    Log::SetSink(nullptr);
    Log::Printf("[VORELIX] nobody listens\n");
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Log::Sink(), nullptr);
}

}  // namespace
}  // namespace vorelix::runtime
