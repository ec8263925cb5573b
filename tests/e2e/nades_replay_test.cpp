// The Nades recordings on the product plug-in: Ann records 128 frames of walking, is told their
// length and size, saves them through the desk under a name (a name leaving the replay folder is
// refused with the usage and nothing sent), loads them back, and the load brings a replay bot
// onto her side within ten seconds, taken over without a failure. Then the by-hand script.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "json/json_value.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kAnnHears = "[sim] hud slot=0 dest=3: ";
constexpr std::string_view kRecordUsage =
    " [Nades] Usage: .record start, .record end, .record cancel, .record save [--clean] [name], "
    ".replay [name], .replay stop.";
constexpr std::int64_t kSecond = 1'000'000'000;

class NadesReplayTest : public TrainingLinkTest {
  protected:
    NadesReplayTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TrainingLinkTest::SetUp());
        Run("desk nades-data de_dust2.json\ndesk nades-replays keep\n"
            "desk start-training Nades de_dust2\n");
        ASSERT_TRUE(StepUntil([&] {
            const std::vector<std::string> progress = Received("training-progress");
            return std::any_of(progress.begin(), progress.end(), [](const std::string& payload) {
                return payload.find("[Nades] Loaded ") != std::string::npos;
            });
        })) << ::testing::PrintToString(Received("training-progress"));
        Run("frames 8\n");
    }

    // What Ann hears in chat while `script` runs, a frame after it.
    std::vector<std::string> AnnHears(const std::string& script) {
        out_.str("");
        Run(script + "frames 1\n");
        return HeardSince(0);
    }

    // What Ann heard in the output from `from` on.
    std::vector<std::string> HeardSince(std::size_t from) const {
        std::vector<std::string> heard;
        std::istringstream in(out_.str().substr(from));
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(kAnnHears)) {
                heard.push_back(line.substr(kAnnHears.size()));
            }
        }
        return heard;
    }

    // Steps until Ann has heard a line starting with `prefix`.
    bool AwaitHeard(std::string_view prefix) {
        return StepUntil([&] {
            const std::vector<std::string> heard = HeardSince(0);
            return std::any_of(heard.begin(), heard.end(),
                               [&](const std::string& line) { return line.starts_with(prefix); });
        });
    }

    std::int64_t Now() { return Clock().SteadyNanoseconds(); }
};

TEST_F(NadesReplayTest, ARecordingIsSavedLoadedAndBringsItsBot) {
    EXPECT_EQ(AnnHears("say 0 .record start\n"),
              std::vector<std::string>{" [Nades] Recording started. Type .record end to save it."})
        << out_.str();
    Run("buttons 0 0x8\nframes 128\nbuttons 0 0\n");
    const std::vector<std::string> ended = AnnHears("say 0 .record end\n");
    ASSERT_EQ(ended.size(), 1U) << out_.str();
    EXPECT_TRUE(ended[0].starts_with(" [Nades] Recording saved: ")) << ended[0];
    EXPECT_TRUE(ended[0].ends_with(". Type .replay to play it with a bot.")) << ended[0];

    // Saved under its name: the request carries the document, and the desk's answer is told.
    out_.str("");
    Run("say 0 .record save walk-1\n");
    ASSERT_TRUE(AwaitDesk("nades-replay-save-request", 1)) << out_.str();
    json::JsonValue request;
    std::string error;
    ASSERT_TRUE(json::JsonValue::Parse(Received("nades-replay-save-request")[0], request, error))
        << error;
    ASSERT_NE(request.FindMember("name"), nullptr);
    EXPECT_EQ(request.FindMember("name")->AsString(), "walk-1");
    const json::JsonValue* recording = request.FindMember("recording");
    ASSERT_NE(recording, nullptr);
    ASSERT_NE(recording->FindMember("module"), nullptr);
    EXPECT_EQ(recording->FindMember("module")->AsString(), "nades");
    ASSERT_NE(recording->FindMember("tickRate"), nullptr);
    EXPECT_EQ(recording->FindMember("tickRate")->number, 64.0);
    ASSERT_TRUE(AwaitHeard(" [Nades] Recording saved to disk: replays/walk-1.json")) << out_.str();
    EXPECT_EQ(HeardSince(0)[0], " [Nades] Saving recording to disk...");

    // A name that would leave the desk's replay folder is refused here.
    EXPECT_EQ(AnnHears("say 0 .record save ../escape\n"),
              std::vector<std::string>{std::string(kRecordUsage)});
    Run("frames 16\n");
    EXPECT_EQ(Received("nades-replay-save-request").size(), 1U);

    // Loaded back: the load answer starts its playback, which asks for a replay bot on her side.
    out_.str("");
    const std::int64_t asked = Now();
    Run("say 0 .replay walk-1\n");
    ASSERT_TRUE(AwaitDesk("nades-replay-load-request", 1)) << out_.str();
    EXPECT_NE(Received("nades-replay-load-request")[0].find(R"("name":"walk-1")"),
              std::string::npos);
    ASSERT_TRUE(AwaitHeard(" [Nades] Preparing a replay bot...")) << out_.str();
    EXPECT_EQ(HeardSince(0)[0], " [Nades] Loading local recording: walk-1...");
    ASSERT_TRUE(StepUntil([&] {
        return out_.str().find("[sim] server command: bot_add") != std::string::npos;
    })) << out_.str();
    std::string players;
    ASSERT_TRUE(StepUntil([&] {
        players = Printed("players");
        return players.find("bot=yes auth=no team=3 alive=yes") != std::string::npos ||
               Now() - asked > 10 * kSecond;
    }));
    EXPECT_NE(players.find("bot=yes auth=no team=3 alive=yes"), std::string::npos) << players;
    EXPECT_LE(Now() - asked, 10 * kSecond);
    // The bot is taken over: its request neither fails nor times out.
    while (Now() - asked < 11 * kSecond) {
        Frames(1);
    }
    const std::vector<std::string> heard = HeardSince(0);
    EXPECT_EQ(std::find(heard.begin(), heard.end(), " [Nades] Bot add timed out."), heard.end())
        << out_.str();
}

class NadesReplayScriptTest : public InstalledPluginTest {};

// The by-hand script: a walk recorded, saved, refused under a bad name and loaded back, and the
// replay bot on the server.
TEST_F(NadesReplayScriptTest, TheScriptShowsARecordingSavedAndLoaded) {
    std::ostringstream out;
    {
        ScriptRunner runner({Host(), Engine(), &Install()}, out,
                            ScriptRunner::Pacing::kAsFastAsPossible);
        std::ifstream script(VORELIX_NADES_RECORD_SCRIPT);
        ASSERT_TRUE(script.is_open()) << VORELIX_NADES_RECORD_SCRIPT;
        EXPECT_TRUE(runner.Run(script)) << out.str();
        runner.Finish();
    }
    const std::string text = out.str();
    const std::string hears(kAnnHears);
    ExpectLinesInOrder(text,
                       {
                           "[sim] > say 0 .record start",
                           hears + " [Nades] Recording started. Type .record end to save it.",
                           "[sim] > say 0 .record end",
                           hears + " [Nades] Recording saved: 128 frames, 2.00s, approx ",
                           "[sim] > say 0 .record save walk-1",
                           hears + " [Nades] Saving recording to disk...",
                           hears + " [Nades] Recording saved to disk: replays/walk-1.json",
                           "[sim] > say 0 .record save ../escape",
                           hears + std::string(kRecordUsage),
                           "[sim] > say 0 .replay walk-1",
                           hears + " [Nades] Loading local recording: walk-1...",
                           hears + " [Nades] Preparing a replay bot...",
                           "[sim] server command: bot_add",
                           "[sim] > players",
                       },
                       false);
    EXPECT_NE(text.find("bot=yes auth=no team=3 alive=yes"), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
