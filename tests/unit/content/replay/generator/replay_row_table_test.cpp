#include "content/replay/generator/replay_row_table.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "json/json_value.h"
#include "unit/content/replay/generator/walking_rule_check.h"

namespace vorelix::content {
namespace {

ReplayRow OneRow(std::string_view text) {
    std::vector<ReplayRow> rows;
    std::string error;
    EXPECT_TRUE(ParseReplayRowTable(text, rows, error)) << error;
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? ReplayRow{} : rows.front();
}

TEST(ReplayRowTableTest, BadRowsAreRefusedWithTheirLine) {
    const struct {
        std::string_view text;
        std::string_view error;
    } cases[] = {
        {"# fine\n\nsniper de_dust2 a 250 weapon_awp - 0,0,0",
         "line 3: a row is MODULE MAP NAME SPEED WEAPON MARKER and two to eight waypoints."},
        {"sniper de_dust2 a 250 weapon_awp - 0,0,0 1,0,0 2,0,0 3,0,0 4,0,0 5,0,0 6,0,0 7,0,0 8,0,0",
         "line 1: a row is MODULE MAP NAME SPEED WEAPON MARKER and two to eight waypoints."},
        {"nades de_dust2 a 250 weapon_awp - 0,0,0 600,0,0",
         "line 1: the module must be spray or "
         "sniper."},
        {"spray de_dust2 a 0.5 weapon_ak47 - 0,0,0 600,0,0",
         "line 1: the speed must be a number from 1 to 250."},
        {"spray de_dust2 a 250x weapon_ak47 - 0,0,0 600,0,0",
         "line 1: the speed must be a number from 1 to 250."},
        {"spray de_dust2 a nan weapon_ak47 - 0,0,0 600,0,0",
         "line 1: the speed must be a number from 1 to 250."},
        // Faster than a pawn walks.
        {"spray de_dust2 a 250.5 weapon_ak47 - 0,0,0 600,0,0",
         "line 1: the speed must be a number from 1 to 250."},
        {"sniper de_dust2 a 250 weapon_awp 10 0,0,0 600,0,0",
         "line 1: the marker must be - or AIM/ATTACK."},
        {"sniper de_dust2 a 250 weapon_awp 10/x 0,0,0 600,0,0",
         "line 1: the marker must be - or AIM/ATTACK."},
        {"sniper de_dust2 a 250 weapon_awp - 0,0 600,0,0", "line 1: a waypoint must be X,Y,Z."},
        {"sniper de_dust2 a 250 weapon_awp - 0,0,0 600,0,0,1", "line 1: a waypoint must be X,Y,Z."},
        {"sniper de_dust2 a 250 weapon_awp - 0,0,inf 600,0,0", "line 1: a waypoint must be X,Y,Z."},
        {"sniper de_dust2 a 250 weapon_awp - 5,5,5 5,5,5",
         "line 1: the waypoints must lead "
         "somewhere."},
        // Straight up is nowhere: the walk stays on the floor.
        {"sniper de_dust2 a 250 weapon_awp - 5,5,5 5,5,90",
         "line 1: the waypoints must lead somewhere."},
        // 2,600 units at 250 per second: 667 frames of walking.
        {"sniper de_dust2 a 250 weapon_awp - 0,0,0 2600,0,0",
         "line 1: the walk must fit 128 to 640 frames."},
        {"sniper de_dust2 a 250 weapon_awp 50/40 0,0,0 600,0,0",
         "line 1: the marker's frames must be in order and within the recording."},
        {"sniper de_dust2 a 250 weapon_awp -1/40 0,0,0 600,0,0",
         "line 1: the marker's frames must be in order and within the recording."},
        // Letting go at its aim frame 100, it stands at frame 126: 159 frames in all.
        {"sniper de_dust2 a 250 weapon_awp 100/159 0,0,0 600,0,0",
         "line 1: the marker's frames must be in order and within the recording."},
    };
    for (const auto& c : cases) {
        std::vector<ReplayRow> rows;
        std::string error;
        EXPECT_FALSE(ParseReplayRowTable(c.text, rows, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(ReplayRowTableTest, FrameCountsWalkAtTheSpeedThenHoldWithinTheBounds) {
    const struct {
        std::string_view text;
        std::size_t frames;
    } cases[] = {
        // 500 units at 250: after 119 steps of 3.90625 the 35.16 units left are within the
        // 37.10 friction slides from 250, so it lets go; 26 frames to rest (frame 145), then 32.
        {"spray de_dust2 a 250 w - 0,0,0 500,0,0", 178},
        // A short walk stands until 128 frames.
        {"spray de_dust2 a 250 w - 0,0,0 100,0,0", 128},
        // Waypoints add up, the corner reached exactly: 300 + 400 (a 3-4-5 turn) at 200.
        {"spray de_dust2 a 200 w - 0,0,0 300,0,0 300,400,0", 272},
        // Over 600 frames of walking: the standing is cut at 640.
        {"spray de_dust2 a 64 w - 0,0,0 607,0,0", 640},
        // 600 units let go at frame 145 and stand at 171; a later aim frame changes nothing.
        {"sniper de_dust2 a 250 w 170/203 0,0,0 600,0,0", 204},
        // An earlier one lets go there: 26 frames to rest from frame 100.
        {"sniper de_dust2 a 250 w 100/158 0,0,0 600,0,0", 159},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplayRowFrameCount(OneRow(c.text)), c.frames) << c.text;
    }
}

// The recording as the store reads it back.
training::BotReplayRecording ReadBack(const training::BotReplayRecording& recording,
                                      const ReplayRow& row) {
    const std::string document = training::BotReplayRecordingToJson(recording, row.module);
    json::JsonValue root;
    std::string error;
    EXPECT_TRUE(json::JsonValue::Parse(document, root, error)) << error;
    training::BotReplayParseOptions options;
    options.defaultPlayerName = row.name;
    options.allowMissingTickRate = true;
    training::BotReplayRecording read;
    EXPECT_TRUE(training::ParseBotReplayRecordingJson(root, options, read, error)) << error;
    return read;
}

TEST(ReplayRowTableTest, TheRecordingIsAPawnWalkedByTheWalkingRuleAndReadsBackEqual) {
    const ReplayRow row = OneRow(
        "sniper de_inferno path1_1792502543242 200 weapon_ssg08 250/260 0,0,0 300,0,0 300,400,8");
    const training::BotReplayRecording recording = BuildReplayRowRecording(row);
    ASSERT_EQ(recording.frames.size(), 272u);
    EXPECT_EQ(recording.map, "de_inferno");
    EXPECT_EQ(recording.createdAtUnixMs, 1792502543242);
    ASSERT_TRUE(recording.sniperAi.has_value());
    EXPECT_EQ(recording.sniperAi->aimReleaseFrame, 250);
    EXPECT_EQ(recording.sniperAi->attackReleaseFrame, 260);

    // The document the store reads is the one the rule walked.
    const training::BotReplayRecording read = ReadBack(recording, row);
    EXPECT_EQ(read, recording);
    ExpectTheWalkingRuleMovesFrameToFrame(read);

    // From rest on the first waypoint, on its floor (the last waypoint's 8 is not used) ...
    const training::BotReplayFrame& first = recording.frames.front();
    EXPECT_EQ(first.position, (training::BotReplayVector{0.0F, 0.0F, 0.0F}));
    EXPECT_EQ(first.absVelocity, (training::BotReplayVector{}));
    EXPECT_NE(first.userCmd.buttons0, 0u);
    EXPECT_FALSE(first.userCmd.subtickMoves.empty());  // forward pressed
    std::size_t turns = 0;
    for (std::size_t i = 0; i < recording.frames.size(); ++i) {
        const training::BotReplayFrame& frame = recording.frames[i];
        EXPECT_EQ(frame.index, static_cast<std::int32_t>(i));
        EXPECT_EQ(frame.activeWeaponDesignerName, "weapon_ssg08");
        EXPECT_EQ(frame.userCmd.inputHistory.size(), 1u);
        EXPECT_EQ(frame.position.z, 0.0F);
        EXPECT_LE(std::hypot(frame.absVelocity.x, frame.absVelocity.y), 200.0F + 0.01F);
        for (const training::BotReplaySubtickMove& move : frame.userCmd.subtickMoves) {
            turns += move.button == 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(turns, 1u);
    // ... to rest within one step of the last.
    const training::BotReplayFrame& last = recording.frames.back();
    EXPECT_LE(std::hypot(last.position.x - 300.0F, last.position.y - 400.0F), 200.0F / 64.0F);
    EXPECT_EQ(last.absVelocity, (training::BotReplayVector{}));
    EXPECT_EQ(last.userCmd.buttons0, 0u);
}

// From the marker's aim frame on the bot aims for itself: no command moves it from there, so its
// own view cannot turn the walk elsewhere.
TEST(ReplayRowTableTest, ASniperRowLetsGoAtItsAimFrame) {
    const ReplayRow row = OneRow("sniper de_dust2 a 250 w 100/158 0,0,0 600,0,0");
    const training::BotReplayRecording recording = BuildReplayRowRecording(row);
    ASSERT_EQ(recording.frames.size(), 159u);
    ExpectTheWalkingRuleMovesFrameToFrame(recording);
    for (const training::BotReplayFrame& frame : recording.frames) {
        const bool moves =
            frame.userCmd.cmdForwardMove != 0.0F || frame.userCmd.cmdLeftMove != 0.0F;
        EXPECT_EQ(moves, frame.index < 100) << frame.index;
    }
    EXPECT_EQ(recording.frames[126].absVelocity, (training::BotReplayVector{}));
    EXPECT_GT(recording.frames[125].absVelocity.x, 0.0F);
}

TEST(ReplayRowTableTest, RowsAndCataloguesMustMatchOneToOne) {
    std::string every;
    for (const auto& [module, catalog] :
         {std::pair{"spray", SprayReplayCatalog()}, std::pair{"sniper", SniperReplayCatalog()}}) {
        for (const OfficialReplayEntry& entry : catalog) {
            every += std::string(module) + " " + std::string(entry.map) + " " +
                     std::string(entry.replay) + " 250 w - 0,0,0 600,0,0\n";
        }
    }
    const std::string last = "sniper de_mirage path6_1792426802235 250 w - 0,0,0 600,0,0\n";
    ASSERT_TRUE(every.ends_with(last));
    const std::string withoutLast = every.substr(0, every.size() - last.size());
    const struct {
        std::string text;
        std::string error;  // empty: they match
    } cases[] = {
        {every, ""},
        {withoutLast,
         "no row fills scripts/ai/_v/10/sniper/de_mirage/replays/path6_1792426802235.json.gz."},
        {every + last, "line 61: de_mirage/path6_1792426802235 has a row already."},
        // Letter case counts: the row names the catalogue's own spelling.
        {withoutLast + "sniper de_mirage PATH6_1792426802235 250 w - 0,0,0 600,0,0\n",
         "line 60: no sniper catalogue row is de_mirage/PATH6_1792426802235."},
        // A Spray replay under the Sniper module.
        {withoutLast + "sniper de_dust2 adoor 250 w - 0,0,0 600,0,0\n",
         "line 60: no sniper catalogue row is de_dust2/adoor."},
    };
    for (const auto& c : cases) {
        std::vector<ReplayRow> rows;
        std::string error;
        ASSERT_TRUE(ParseReplayRowTable(c.text, rows, error)) << error;
        EXPECT_EQ(CheckReplayRowsAgainstCatalogues(rows, error), c.error.empty());
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }
}

}  // namespace
}  // namespace vorelix::content
