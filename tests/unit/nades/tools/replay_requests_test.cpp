// The replay requests to the desktop: the name rule a replay name passes before it is sent, the
// request ids, and both payloads as written (member order, escaping, null name, the cloud flag
// left out unless asked, the recording document read back whole).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "content/replay/bot_replay_recording.h"
#include "json/json_value.h"
#include "nades/tools/replay_requests.h"

namespace vorelix::nades {
namespace {

// The project's one rule for names that reach a disk: the desktop stores the recording under the
// name, so neither a folder, nor a device, nor an ending its system would change gets through.
TEST(ReplayRequestsTest, ANameIsAcceptedOnlyAsASafeFileNameOfAtMost64Bytes) {
    const std::string longest(64, 'a');
    // CON1 and COM10 pass while CON and Com1 do not, so a device name has to match whole, and in
    // whatever letter case: nul and pRn are refused too. The rows with a dot are all refused, be
    // it an ending, a final dot or a parent folder.
    const struct {
        std::string_view what;
        // An owning string, because longest + "b" is a temporary that a view would outlive.
        std::string name;
        bool accepted;
    } cases[] = {
        {"a plain name", "walk-1", true},
        {"letters, digits, _ and -", "Mid_Smoke-2", true},
        {"64 bytes", longest, true},
        {"a device name's neighbour", "CON1", true},
        {"another device name's neighbour", "COM10", true},
        {"65 bytes", longest + "b", false},
        {"empty", "", false},
        {"only white space", "  ", false},
        {"white space inside", "mid smoke", false},
        {"UTF-8 letters", "\xe7\x83\x9f", false},
        {"a parent folder", "../escape", false},
        {"dots alone", "..", false},
        {"a slash", "a/b", false},
        {"a backslash", "a\\b", false},
        {"a drive colon", "c:x", false},
        {"a control byte", std::string("a\x01z"), false},
        {"a line feed", "a\nb", false},
        {"a tab at its end", "walk-1\t", false},
        {"an invalid lead byte", "\xff", false},
        {"an ending", "lpt9.json", false},
        {"a final dot", "name.", false},
        {"CON", "CON", false},
        {"nul", "nul", false},
        {"Com1", "Com1", false},
        {"aux with an ending", "aux.txt", false},
        {"PRN", "pRn", false},
        {"LPT9", "LPT9", false},
    };
    for (const auto& entry : cases) {
        // Labels a failure with the description, since some names hold control bytes or invalid
        // UTF-8.
        SCOPED_TRACE(entry.what);
        EXPECT_EQ(IsAcceptedReplayName(entry.name), entry.accepted);
    }
}

TEST(ReplayRequestsTest, RequestIdsNameTheKindSessionAndCounter) {
    EXPECT_EQ(MakeReplayRequestId("save", 7, 1), "native-nades-replay-save-7-1");
    // The largest 64-bit unsigned value: a signed conversion on the way would print -1 here.
    EXPECT_EQ(MakeReplayRequestId("load", 18446744073709551615ULL, 42),
              "native-nades-replay-load-18446744073709551615-42");
}

TEST(ReplayRequestsTest, TheLoadRequestWritesTheCloudFlagOnlyWhenAsked) {
    // The leading x has to survive, which shows that the writer appends to the text and does not
    // replace it.
    std::string out = "x";
    WriteReplayLoadRequest(out, "id-1", "a\"b\\c\td\x01", "de_dust2", false);
    // In the raw literal the backslashes belong to the JSON: quote, backslash and tab get their
    // short escapes, while byte 0x01 has none and becomes a four-digit hex escape.
    EXPECT_EQ(out, R"(x{"requestId":"id-1","name":"a\"b\\c\td\u0001","map":"de_dust2"})");
    out.clear();
    // An empty map is still written as "", unlike the cloud flag, which is left out when false.
    WriteReplayLoadRequest(out, "id-2", "walk", "", true);
    EXPECT_EQ(out, R"({"requestId":"id-2","name":"walk","map":"","cloudAsset":true})");
}

TEST(ReplayRequestsTest, TheSaveRequestCarriesTheNameOrNullAndTheWholeRecording) {
    training::BotReplayRecording recording;
    recording.playerName = "Trainee";
    recording.team = 3;
    recording.map = "de_mirage";
    recording.createdAtUnixMs = 1700000000000;
    recording.frames.resize(3);
    for (int i = 0; i < 3; ++i) {
        recording.frames[i].index = i;
        // Gives frame 2 the x value 1.5 * 2 = 3.0, different from its neighbours and exact in
        // binary, so it can be compared for equality after the trip through text.
        recording.frames[i].position = {1.5F * i, 2.0F, -3.0F};
        recording.frames[i].userCmd.buttons0 = 8;
    }
    const struct {
        std::optional<std::string> name;
        bool cleanTail;
        // Fixes the bytes up to the recording's opening brace, member order included; the rest is
        // checked by reading it back.
        std::string_view head;
    } cases[] = {
        {std::nullopt, false,
         R"({"requestId":"r-1","name":null,"map":"de_mirage","cleanTail":false,"recording":{)"},
        {"Mid \"A\"", true,
         R"({"requestId":"r-1","name":"Mid \"A\"","map":"de_mirage","cleanTail":true,)"
         R"("recording":{)"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.head);
        std::string out;
        WriteReplaySaveRequest(out, "r-1", entry.name, entry.cleanTail, recording);
        ASSERT_TRUE(out.starts_with(entry.head)) << out;
        json::JsonValue root;
        std::string error;
        ASSERT_TRUE(json::JsonValue::Parse(out, root, error)) << error;
        const json::JsonValue* document = root.FindMember("recording");
        ASSERT_NE(document, nullptr);
        // Asks the parser for the module "nades", a frame count and a creation time, so the
        // written document has to carry these besides the frames.
        training::BotReplayParseOptions options;
        options.expectedModule = "nades";
        options.requireFrameCount = true;
        options.requireCreatedAtUnixMs = true;
        training::BotReplayRecording read;
        ASSERT_TRUE(training::ParseBotReplayRecordingJson(*document, options, read, error))
            << error;
        EXPECT_EQ(read.map, recording.map);
        EXPECT_EQ(read.playerName, recording.playerName);
        EXPECT_EQ(read.createdAtUnixMs, recording.createdAtUnixMs);
        // Guards the access to frames[2] below.
        ASSERT_EQ(read.frames.size(), 3U);
        EXPECT_EQ(read.frames[2].position, recording.frames[2].position);
        EXPECT_EQ(read.frames[2].userCmd.buttons0, 8U);
    }
}

}  // namespace
}  // namespace vorelix::nades
