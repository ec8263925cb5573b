// The writer's numbers and sizes: floats, seconds and byte sizes exactly as printf prints them in
// the C locale, the memory estimate, the stamp from the process clock and the Windows file time
// it is made from there, and the header members the writer leaves out or writes empty.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "content/replay/bot_replay_recording.h"
#include "json/json_value.h"
#include "os/clock.h"
#include "unit/content/replay/bot_replay_fixture.h"

namespace vorelix::training {
namespace {

// Checks the replay writer's text and numbers against two kinds of expectation: what snprintf
// gives at run time, through Printf, for floats and seconds, and literals for the rest. The tables
// are walked by one loop each, with SCOPED_TRACE naming the row that fails. The header test goes a
// step beyond the writer: it parses the written text and reads it back, so writer and reader must
// agree on what a left-out team or an empty name means.
std::string Printf(const char* format, double value) {
    // snprintf returns the length of the full text, and the string is built from that length, so
    // the text must stay under 128 characters. The longest here is 2^58 with two decimals, 21
    // characters.
    char buffer[128];
    const int length = std::snprintf(buffer, sizeof(buffer), format, value);
    return std::string(buffer, static_cast<std::size_t>(length));
}

// Nine significant digits tell any two finite float32 values apart, so a written float can read
// back unchanged. Several values sit where %g changes form: 123456789.0F is stored as 123456792
// and keeps plain digits, while 1.0e9F becomes 1e+09.
TEST(BotReplayFormatTest, FloatsArePrintedAsPercentNineGInTheCLocale) {
    const float values[] = {
        0.0F,         -0.0F,   std::numeric_limits<float>::denorm_min(),
        1.0e-40F,     FLT_MIN, FLT_MAX,
        -FLT_MAX,     1.0e-5F, 0.0001F,
        123456789.0F, 1.0e9F,  999999999.0F,
        0.1F,         -0.3F,   1.0F / 3.0F,
        64.03125F,    -12.75F, 16777217.0F,
        1.0e16F,      2.5e-9F, 0.015625F,
    };
    for (const float value : values) {
        const std::string expected = Printf("%.9g", static_cast<double>(value));
        SCOPED_TRACE(expected);
        EXPECT_EQ(FormatJsonFloat(value), expected);
        std::string appended = "[";
        AppendJsonFloat(appended, value);
        EXPECT_EQ(appended, "[" + expected);
    }
}

// JSON has no form for NaN or infinity, so printing them as printf does would give a document that
// cannot be parsed. Only the bad component turns into 0; its neighbours in a vector or angle keep
// their values.
TEST(BotReplayFormatTest, NaNAndInfinitiesAreWrittenAsZero) {
    for (const float value :
         {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
          std::numeric_limits<float>::signaling_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(FormatJsonFloat(value), "0");
    }
    std::string vector;
    AppendJsonVector(vector, {std::numeric_limits<float>::infinity(), -0.5F, 2.0F});
    EXPECT_EQ(vector, R"({"x":0,"y":-0.5,"z":2})");
    std::string angles;
    AppendJsonAngles(angles, {1.0F, std::numeric_limits<float>::quiet_NaN(), 0.25F});
    EXPECT_EQ(angles, R"({"pitch":1,"yaw":0,"roll":0.25})");
}

// A tick is 0.015625 s, a power of two, so 8 ticks give exactly 0.125. Rounding half up would
// print 0.13 there and 0.63 for 40 ticks, and fail.
TEST(BotReplayFormatTest, TicksArePrintedAsSecondsWithTwoDecimalsAsPrintfDoes) {
    const struct {
        std::uint64_t ticks;
        const char* text;
    } cases[] = {
        {0, "0.00"},
        {1, "0.02"},   // 0.015625
        {8, "0.12"},   // 0.125: a tie, rounded to even as printf does
        {24, "0.38"},  // 0.375
        {40, "0.62"},  // 0.625
        {64, "1.00"},
        {96, "1.50"},
        {19200, "300.00"},
        {std::numeric_limits<std::uint64_t>::max(), nullptr},  // printf's own text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        const std::string expected = Printf("%.2f", static_cast<double>(c.ticks) * 0.015625);
        if (c.text != nullptr) {
            EXPECT_EQ(expected, c.text);
        }
        EXPECT_EQ(FormatTicksAsSeconds(c.ticks), expected);
    }
}

// The last sum is 128 + 2 * 168 + 2 * 40 + 3 * 28 + 10 = 638: a base, two frames, two history
// entries, three subtick moves and the ten characters of the weapon name.
TEST(BotReplayFormatTest, TheMemoryEstimateCountsFramesListsAndWeaponNames) {
    BotReplayRecording recording;
    EXPECT_EQ(recording.EstimateMemoryBytes(), 128U);
    recording.frames.push_back(test::MakeTestFrame(0, 0, 0, ""));
    EXPECT_EQ(recording.EstimateMemoryBytes(), 128U + 168U);
    recording.frames.push_back(test::MakeTestFrame(1, 2, 3, "weapon_awp"));
    EXPECT_EQ(recording.EstimateMemoryBytes(), 128U + 168U + 168U + 2 * 40U + 3 * 28U + 10U);
}

// The unit is chosen from the byte count before rounding, which is why 1048575 stays in kilobytes
// and prints as 1024.00 KB.
TEST(BotReplayFormatTest, ByteSizesAreBytesBelowAKilobyteThenKilobytesThenMegabytes) {
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},  // 1023.999..., rounded up by the two decimals
        {1048576, "1.00 MB"},
        {1073741824, "1024.00 MB"},
        {std::numeric_limits<std::uint64_t>::max(), "17592186044416.00 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(FormatByteSize(c.bytes), c.text);
    }
}

TEST(BotReplayFormatTest, TheStampIsTheProcessWallClock) {
    os::ManualClock clock(5, 1700000000123);
    // Declared after the clock, so it is destroyed before the clock it was given.
    const os::ScopedClockOverride installed(clock);
    EXPECT_EQ(CurrentUnixTimeMilliseconds(), 1700000000123);
    clock.SetWallUnixMilliseconds(-5);  // before 1970, as a wrong system clock may be
    EXPECT_EQ(CurrentUnixTimeMilliseconds(), -5);
}

// A file time counts 100 ns intervals, 10000 to a millisecond, split into two 32-bit halves. One
// interval before 1970 gives 0, where flooring would give -1; only a full 10000 intervals before
// give -1.
TEST(BotReplayFormatTest, FileTimesBecomeUnixMillisecondsTruncatedTowardsZero) {
    const struct {
        std::uint32_t high;
        std::uint32_t low;
        std::int64_t ms;
    } cases[] = {
        {0, 0, -11644473600000},                  // 1601-01-01
        {0x019DB1DE, 0xD53E8000, 0},              // 1970-01-01
        {0x019DB1DE, 0xD53EA70F, 0},              // 9999 intervals later
        {0x019DB1DE, 0xD53E7FFF, 0},              // one interval before
        {0x019DB1DE, 0xD53E58F0, -1},             // 10000 intervals before
        {0x01DA1747, 0xC67FD687, 1700000000123},  // and 4567 intervals
        {0x7FFFFFFF, 0xFFFFFFFF, 910692730085477},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(os::UnixMillisecondsFromFileTime(c.high, c.low), c.ms);
    }
}

TEST(BotReplayFormatTest, TheHeaderLeavesOutOtherTeamsAndWritesAnEmptyName) {
    const struct {
        std::int32_t team;
        const char* player;
    } cases[] = {
        {0, R"("player":{"id":7,"name":""},)"},
        {1, R"("player":{"id":7,"name":""},)"},
        {2, R"("player":{"id":7,"name":"","team":2},)"},
        {3, R"("player":{"id":7,"name":"","team":3},)"},
        {4, R"("player":{"id":7,"name":""},)"},
        {-1, R"("player":{"id":7,"name":""},)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.team);
        BotReplayRecording recording = test::MakeTestRecording(2, 0, 0);
        recording.team = c.team;
        // The fixture names the player "Recorder", so the name has to be cleared to reach the
        // reader's fallback.
        recording.playerName.clear();
        const std::string text = BotReplayRecordingToJson(recording, "spray");
        EXPECT_NE(text.find(c.player), std::string::npos) << text;
        json::JsonValue root;
        std::string error;
        ASSERT_TRUE(json::JsonValue::Parse(text, root, error)) << error;
        BotReplayParseOptions options;
        options.defaultPlayerName = "fallback";
        BotReplayRecording read;
        ASSERT_TRUE(ParseBotReplayRecordingJson(root, options, read, error)) << error;
        EXPECT_EQ(read.team, c.team == 2 || c.team == 3 ? c.team : 0);
        EXPECT_EQ(read.playerName, "fallback");
    }
}

// A marker without a source is dropped whole, while one with an empty source is written. The last
// row has aim 1 after attack 0 and is written as it stands: lowering the aim frame is left to the
// reader.
TEST(BotReplayFormatTest, AMarkerIsWrittenOnlyWithASource) {
    const struct {
        const char* name;
        std::optional<BotReplaySniperAiMarker> marker;
        const char* tail;
    } cases[] = {
        {"none", std::nullopt, "]}"},
        {"no source", BotReplaySniperAiMarker{0, 1, std::nullopt}, "]}"},
        {"an empty source", BotReplaySniperAiMarker{0, 1, std::string()},
         R"(],"markers":{"sniperAi":{"version":1,"source":"","aimReleaseFrame":0,)"
         R"("attackReleaseFrame":1}}})"},
        {"a source to escape", BotReplaySniperAiMarker{1, 0, std::string("a\"\n")},
         R"(],"markers":{"sniperAi":{"version":1,"source":"a\"\n","aimReleaseFrame":1,)"
         R"("attackReleaseFrame":0}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BotReplayRecording recording = test::MakeTestRecording(2, 0, 0);
        recording.sniperAi = c.marker;
        const std::string text = BotReplayRecordingToJson(recording, "sniper");
        const std::string tail = c.tail;
        // Without this check a text shorter than the tail would make the subtraction below wrap
        // around.
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    }
}

TEST(BotReplayFormatTest, TheWriterAppendsToTheCallersText) {
    const BotReplayRecording recording = test::MakeTestRecording(2, 1, 1);
    std::string text = "prefix";
    WriteBotReplayRecordingJson(text, recording, "nades");
    EXPECT_EQ(text, "prefix" + BotReplayRecordingToJson(recording, "nades"));
}

}  // namespace
}  // namespace vorelix::training
