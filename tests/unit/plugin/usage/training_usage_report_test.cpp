/*
 * Pins the JSON text that WriteTrainingUsageJson makes from a usage record. Some tests compare the
 * whole string, so member order and the absence of spaces are part of the contract; others look
 * for single members or parse the text back. Most start from one filled record and change only
 * what they are about.
 */
#include "plugin/usage/training_usage_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_value.h"

namespace vorelix::plugin {
namespace {

// An unfinished record whose figures agree: the two days add up to the total, 60000 + 30500 =
// 90500 ms.
training::TrainingUsageRecord OpenRecord() {
    training::TrainingUsageRecord record;
    record.id = "usage-0123456789abcdef0123456789abcdef";
    record.accountScope = "account-42";
    record.revision = 3;
    record.module = "Nades";
    record.map = "de_dust2";
    record.startedAtUnixMs = 1765800000000;
    record.durationMs = 90500;
    record.days = {{"2025-12-15", 60000}, {"2025-12-16", 30500}};
    // Bookkeeping of the tracker's own, never written.
    record.acknowledgedRevision = 2;
    record.dirty = true;
    return record;
}

TEST(TrainingUsageReportTest, AnOpenRecordEndsWithEndedFalseAndNoEndMembers) {
    EXPECT_EQ(WriteTrainingUsageJson(OpenRecord()),
              R"({"schemaVersion":1,"id":"usage-0123456789abcdef0123456789abcdef",)"
              R"("accountScope":"account-42","revision":3,"module":"Nades","map":"de_dust2",)"
              R"("startedAtUnixMs":1765800000000,"durationMs":90500,)"
              R"("days":[{"date":"2025-12-15","durationMs":60000},)"
              R"({"date":"2025-12-16","durationMs":30500}],"ended":false})");
}

TEST(TrainingUsageReportTest, AnEndedRecordCarriesItsEndTimeAndReasonLast) {
    training::TrainingUsageRecord record = OpenRecord();
    record.ended = true;
    // The start plus the duration: 1765800000000 + 90500.
    record.endedAtUnixMs = 1765800090500;
    record.endReason = "map_changed";
    // Only the 60000 ms day is left while durationMs stays at 90500. The writer puts out both as
    // they stand and does not derive the total from the days.
    record.days.resize(1);
    EXPECT_EQ(WriteTrainingUsageJson(record),
              R"({"schemaVersion":1,"id":"usage-0123456789abcdef0123456789abcdef",)"
              R"("accountScope":"account-42","revision":3,"module":"Nades","map":"de_dust2",)"
              R"("startedAtUnixMs":1765800000000,"durationMs":90500,)"
              R"("days":[{"date":"2025-12-15","durationMs":60000}],"ended":true,)"
              R"("endedAtUnixMs":1765800090500,"endReason":"map_changed"})");
}

// Unset fields are written with their defaults and not left out, so a reader finds the same
// members in each open record.
TEST(TrainingUsageReportTest, ARecordWithoutDaysOrScopeWritesEmptyArrayAndText) {
    training::TrainingUsageRecord record;
    record.id = "usage-ffffffffffffffffffffffffffffffff";
    record.module = "PreAim";
    record.map = "de_mirage";
    EXPECT_EQ(WriteTrainingUsageJson(record),
              R"({"schemaVersion":1,"id":"usage-ffffffffffffffffffffffffffffffff",)"
              R"("accountScope":"","revision":0,"module":"PreAim","map":"de_mirage",)"
              R"("startedAtUnixMs":0,"durationMs":0,"days":[],"ended":false})");
}

TEST(TrainingUsageReportTest, NumbersAreUnsignedDecimalsAtTheirLimits) {
    training::TrainingUsageRecord record = OpenRecord();
    record.days.clear();
    // Negative signed values are written as 0. Converting them straight to unsigned would turn -1
    // into 18446744073709551615.
    record.revision = -1;
    record.startedAtUnixMs = -5;
    // The largest 64-bit value must appear digit for digit; passing it through a double or a
    // signed type would change it.
    record.durationMs = UINT64_MAX;
    record.ended = true;
    record.endedAtUnixMs = INT64_MAX;
    record.endReason = "stopped";
    const std::string text = WriteTrainingUsageJson(record);
    // The trailing comma in each search text makes sure the number ends there, so a longer number
    // beginning with the same digits does not match.
    EXPECT_NE(text.find(R"("revision":0,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("startedAtUnixMs":0,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("durationMs":18446744073709551615,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("endedAtUnixMs":9223372036854775807,)"), std::string::npos) << text;
}

// A text that slipped past the tracker's checks cannot break the message: every text member
// parses back to the value it was written from.
TEST(TrainingUsageReportTest, TextsThatNeedEscapingStillParseBackWhole) {
    training::TrainingUsageRecord record = OpenRecord();
    record.accountScope = "a\"b\\c";
    record.module = "mod\nule";
    // The literal has seven characters, and the length of 8 also takes in its terminating zero.
    // Both the control byte and the zero at the end have to survive the round trip.
    record.map = std::string("de_\x01map", 8);
    record.days = {{"2025\"12", 1}};
    record.ended = true;
    // Written without escaping, this would close the string and the object around it and begin a
    // member of its own.
    record.endReason = "}],\"x\":[";
    const std::string text = WriteTrainingUsageJson(record);
    json::JsonValue value;
    std::string error;
    ASSERT_TRUE(json::JsonValue::Parse(text, value, error)) << error << "\n" << text;
    // A missing member gives "<missing>" and one that is not a string gives empty text, so either
    // shows up as a failed comparison and not as a crash.
    const auto text_of = [&value](const char* name) {
        const json::JsonValue* member = value.FindMember(name);
        return member != nullptr ? member->AsString().value_or("") : "<missing>";
    };
    EXPECT_EQ(text_of("accountScope"), record.accountScope);
    EXPECT_EQ(text_of("module"), record.module);
    EXPECT_EQ(text_of("map"), record.map);
    EXPECT_EQ(text_of("endReason"), record.endReason);
    const json::JsonValue* days = value.FindMember("days");
    ASSERT_NE(days, nullptr);
    // Exactly one day must come back; a quote in the date that ended its string early would break
    // the array.
    ASSERT_EQ(days->items.size(), 1U);
    const json::JsonValue* date = days->items[0].FindMember("date");
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->AsString().value_or(""), "2025\"12");
}

}  // namespace
}  // namespace vorelix::plugin
