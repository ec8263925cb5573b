// The replay document as the writer writes it: the golden file, and what reads back.
//
// After a deliberate change to the document, rewrite the golden file with
//   VORELIX_UPDATE_GOLDEN=1 build/default/tests/unit/content/vorelix_content_tests
//       --gtest_filter='BotReplayDocumentTest.*'
// (one command line) and review the diff before committing it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "content/replay/bot_replay_recording.h"
#include "json/json_value.h"
#include "unit/content/replay/bot_replay_fixture.h"
#include "unit/golden_file.h"

namespace vorelix::training {
namespace {

// The store's options for a replay named "fallback".
BotReplayParseOptions StoreOptions() {
    BotReplayParseOptions options;
    options.defaultPlayerName = "fallback";
    options.allowMissingTickRate = true;
    return options;
}

BotReplayParseOptions NadesOptions() {
    BotReplayParseOptions options;
    options.defaultPlayerName = "fallback";
    options.expectedModule = "nades";
    options.requireFrameCount = true;
    options.requireCreatedAtUnixMs = true;
    return options;
}

bool ParseText(std::string_view text, const BotReplayParseOptions& options, BotReplayRecording& out,
               std::string& error) {
    json::JsonValue root;
    if (!json::JsonValue::Parse(text, root, error)) {
        return false;
    }
    return ParseBotReplayRecordingJson(root, options, out, error);
}

// Three frames with everything the document carries: a marker, input history, subtick moves,
// a frame without a weapon, a name with a quote and a control byte. The fields the reader
// rebuilds are left at values it will not rebuild.
BotReplayRecording GoldenRecording() {
    BotReplayRecording recording;
    recording.playerId = 42;
    recording.playerName = "Ann \"Ace\"\x01 \\ok";
    recording.team = 2;
    recording.map = "de_inferno";
    recording.createdAtUnixMs = 1712345678901;
    for (std::int32_t i = 0; i < 3; ++i) {
        BotReplayFrame frame =
            test::MakeTestFrame(i, i == 1 ? 2 : 0, i == 2 ? 1 : 0, i == 0 ? "" : "weapon_ssg08");
        frame.userCmd.commandViewAngles = {};
        frame.movementInput.CmdForwardMove = 9.0F;
        frame.movementInput.CmdLeftMove = 9.0F;
        frame.movementInput.CmdUpMove = 9.0F;
        recording.frames.push_back(std::move(frame));
    }
    recording.sniperAi = BotReplaySniperAiMarker{1, 2, std::string("editor")};
    return recording;
}

// What the reader gives for `recording`: the rebuilt fields copied from their sources.
BotReplayRecording Rebuilt(BotReplayRecording recording) {
    for (BotReplayFrame& frame : recording.frames) {
        frame.userCmd.commandViewAngles = frame.viewRotation;
        frame.movementInput.CmdForwardMove = frame.userCmd.cmdForwardMove;
        frame.movementInput.CmdLeftMove = frame.userCmd.cmdLeftMove;
        frame.movementInput.CmdUpMove = frame.userCmd.cmdUpMove;
    }
    return recording;
}

TEST(BotReplayDocumentTest, TheWriterWritesTheGoldenTextAndItReadsBackEqual) {
    const BotReplayRecording recording = GoldenRecording();
    const std::string text = BotReplayRecordingToJson(recording, "sniper");
    testing::ExpectGoldenFile(
        std::filesystem::path(VORELIX_REPLAY_GOLDEN_DIR) / "three_frames.json", text);

    for (const BotReplayParseOptions& options : {StoreOptions(), NadesOptions()}) {
        BotReplayRecording read;
        std::string error;
        if (options.expectedModule.empty()) {
            ASSERT_TRUE(ParseText(text, options, read, error)) << error;
            EXPECT_EQ(read, Rebuilt(recording));
        } else {
            // Written for Sniper, so the Nades loader refuses it by its module alone.
            EXPECT_FALSE(ParseText(text, options, read, error));
            EXPECT_EQ(error, "Replay document does not belong to nades.");
        }
    }
}

TEST(BotReplayDocumentTest, RecordingsReadBackEqualUnderEveryCallersOptions) {
    const struct {
        const char* name;
        BotReplayRecording recording;
    } cases[] = {
        {"the smallest", test::MakeTestRecording(2, 0, 0)},
        {"the largest", test::MakeTestRecording(kBotReplayMaxFrames, 0, 0)},
        {"histories and subtick moves", test::MakeTestRecording(40, 3, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = BotReplayRecordingToJson(c.recording, "nades");
        for (const BotReplayParseOptions& options : {StoreOptions(), NadesOptions()}) {
            BotReplayRecording read;
            std::string error;
            ASSERT_TRUE(ParseText(text, options, read, error)) << error;
            EXPECT_TRUE(read == c.recording);
        }
    }
}

}  // namespace
}  // namespace vorelix::training
