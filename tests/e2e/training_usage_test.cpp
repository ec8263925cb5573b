// Usage records through the desk: practice across midnight in UTC+8 split into two days, an
// acknowledged record never sent again, an unacknowledged one sent again after the link
// reconnects, and no record for a start whose map is written without "de_".

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/client_command_probe.h"
#include "json/json_value.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

// 2027-01-15 16:00:00 UTC: midnight in UTC+8, where the usage day turns.
constexpr std::int64_t kMidnightUtc8 = 1'800'028'800'000;
constexpr std::size_t kFramesPerSecond = 64;
constexpr char kScope[] = R"({"enabled":true,"accountScope":"account-0001"})";

json::JsonValue UsageJson(const std::string& text) {
    json::JsonValue value;
    std::string error;
    EXPECT_TRUE(json::JsonValue::Parse(text, value, error)) << error << " in " << text;
    return value;
}
std::string UsageText(const json::JsonValue& object, std::string_view name) {
    const json::JsonValue* member = object.FindMember(name);
    return member != nullptr && member->type == json::JsonType::String
               ? std::string(*member->AsString())
               : "<not a text>";
}
std::int64_t UsageNumber(const json::JsonValue& object, std::string_view name) {
    const json::JsonValue* member = object.FindMember(name);
    return member != nullptr ? member->AsInteger().value_or(-1) : -1;
}

class TrainingUsageTest : public TrainingLinkTest {
  protected:
    TrainingUsageTest() : TrainingLinkTest(TestModulesPlugin()) {}

    // The ended record among the usage reports received, waiting for it.
    std::string AwaitEndedRecord() {
        std::string found;
        StepUntil([&] {
            for (const std::string& payload : Received("training-usage")) {
                if (payload.find(R"("ended":true)") != std::string::npos) {
                    found = payload;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Practice of PreAim from before midnight to ten seconds after it, then a stop. The wall
    // clock is set as `wallclock` sets it; frames run as fast as they go while the link's
    // threads deliver in real time, so the start lands some game time later, well before
    // midnight.
    std::string PracticeAcrossMidnight() {
        Clock().SetWallUnixMilliseconds(kMidnightUtc8 - 300'000);
        Send("training-usage-account-boundary", kScope);
        Send("start-training", R"({"module":"PreAim","map":"de_dust2"})");
        EXPECT_TRUE(AwaitDesk("training-started", 1));
        EXPECT_TRUE(AwaitDesk("training-usage", 1)) << out_.str();
        while (Clock().WallUnixMilliseconds() < kMidnightUtc8 + 10'000) {
            Loop().Step();
        }
        Send("stop-training");
        EXPECT_TRUE(AwaitDesk("training-completed", 1));
        return AwaitEndedRecord();
    }
};

TEST_F(TrainingUsageTest, PracticeAcrossMidnightInUtc8IsOneRecordWithTwoDays) {
    const std::string text = PracticeAcrossMidnight();
    ASSERT_FALSE(text.empty()) << ::testing::PrintToString(Received("training-usage"));
    const json::JsonValue record = UsageJson(text);
    EXPECT_EQ(UsageNumber(record, "schemaVersion"), 1);
    const std::string id = UsageText(record, "id");
    EXPECT_EQ(id.size(), 38u) << id;
    EXPECT_TRUE(id.starts_with("usage-")) << id;
    EXPECT_EQ(UsageText(record, "accountScope"), "account-0001");
    EXPECT_EQ(UsageText(record, "module"), "PreAim");
    EXPECT_EQ(UsageText(record, "map"), "de_dust2");
    EXPECT_EQ(UsageText(record, "endReason"), "app-requested");
    const std::int64_t started = UsageNumber(record, "startedAtUnixMs");
    EXPECT_GT(started, kMidnightUtc8 - 300'000);
    EXPECT_LT(started, kMidnightUtc8);
    const json::JsonValue* days = record.FindMember("days");
    ASSERT_NE(days, nullptr);
    ASSERT_EQ(days->items.size(), 2u) << text;
    EXPECT_EQ(UsageText(days->items[0], "date"), "2027-01-15");
    EXPECT_EQ(UsageNumber(days->items[0], "durationMs"), kMidnightUtc8 - started);
    EXPECT_EQ(UsageText(days->items[1], "date"), "2027-01-16");
    EXPECT_GE(UsageNumber(days->items[1], "durationMs"), 10'000);
    EXPECT_EQ(UsageNumber(record, "durationMs"), UsageNumber(days->items[0], "durationMs") +
                                                     UsageNumber(days->items[1], "durationMs"));
    EXPECT_GE(UsageNumber(record, "endedAtUnixMs"), kMidnightUtc8 + 10'000);
    // Every report of the period carries the same id, with growing revisions.
    std::int64_t revision = 0;
    for (const std::string& payload : Received("training-usage")) {
        const json::JsonValue report = UsageJson(payload);
        EXPECT_EQ(UsageText(report, "id"), id) << payload;
        EXPECT_GE(UsageNumber(report, "revision"), revision) << payload;
        revision = UsageNumber(report, "revision");
    }
}

TEST_F(TrainingUsageTest, AnAcknowledgedRecordIsNotSentAgain) {
    const std::string text = PracticeAcrossMidnight();
    ASSERT_FALSE(text.empty());
    const json::JsonValue record = UsageJson(text);
    Send("training-usage-ack", R"({"id":")" + UsageText(record, "id") + R"(","revision":)" +
                                   std::to_string(UsageNumber(record, "revision")) + "}");
    HandledLines(0);
    // A round trip through the link after the acknowledgement: what was queued before it has
    // reached the desk when its reply has.
    Send("execute-client-command", R"({"requestId":"settle","command":")" +
                                       std::string(bridge::kRoundTripProbeCommand) + R"("})");
    ASSERT_TRUE(AwaitDesk("client-command-executed", 1));
    const std::size_t sent = Received("training-usage").size();
    // Longer than the 30 s between flushes.
    Frames(40 * kFramesPerSecond);
    EXPECT_EQ(Received("training-usage").size(), sent)
        << ::testing::PrintToString(Received("training-usage"));
}

TEST_F(TrainingUsageTest, AnUnacknowledgedRecordIsSentAgainAfterTheLinkReconnects) {
    const std::string text = PracticeAcrossMidnight();
    ASSERT_FALSE(text.empty());
    // An acknowledgement of another revision removes nothing.
    const json::JsonValue record = UsageJson(text);
    Send("training-usage-ack", R"({"id":")" + UsageText(record, "id") + R"(","revision":)" +
                                   std::to_string(UsageNumber(record, "revision") + 1) + "}");
    HandledLines(0);
    const std::size_t sent = Received("training-usage").size();
    ASSERT_TRUE(Desk().CloseConnection(1000, "desk restarted"));
    ASSERT_TRUE(AwaitDesk("plugin-connected", 2)) << out_.str();
    ASSERT_TRUE(AwaitDesk("training-usage", sent + 1));
    EXPECT_EQ(Received("training-usage")[sent], text);
}

// A start whose map is written without "de_" runs on the map, but no usage period opens.
TEST_F(TrainingUsageTest, NoRecordForAMapWrittenWithoutDePrefix) {
    Send("training-usage-account-boundary", kScope);
    Send("start-training", R"({"module":"SprayControl","map":"dust2"})");
    ASSERT_TRUE(AwaitDesk("training-started", 1));
    Frames(35 * kFramesPerSecond);
    Send("stop-training");
    ASSERT_TRUE(AwaitDesk("training-completed", 1));
    Frames(kFramesPerSecond);
    HandledLines(0);
    EXPECT_EQ(Received("training-usage"), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorelix::sim::testing
