// The Nades recordings and replays on the product plug-in: Ann records 128 frames of walking, is
// told their length and size, saves them through the desk under a name (a name leaving the replay
// folder is refused with the usage and nothing sent), loads them back, and the load brings a
// replay bot onto her side that walks her recording while her input panel lights its keys, to
// its completion. The shortcuts serve her alone. On a professional lineup, Ctrl twice loads the
// professional's recording, a bot takes his name and throws while she watches as a spectator,
// and she is put back as she was. Then the by-hand scripts.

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

constexpr std::string_view kReplayAnnHears = "[sim] hud slot=0 dest=3: ";
constexpr std::string_view kRecordUsage =
    " [Nades] Usage: .record start, .record end, .record cancel, .record save [--clean] [name], "
    ".replay [name], .replay stop.";
constexpr std::int64_t kReplaySecond = 1'000'000'000;

class NadesReplayTest : public TrainingLinkTest {
  protected:
    NadesReplayTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // The desk's lineup file `file` and a Nades start on de_dust2 with `members` (as the desk's
    // start-training takes them), until its lineups are loaded.
    void StartNades(std::string_view file = "de_dust2.json", std::string_view members = {}) {
        Run("desk nades-data " + std::string(file) + "\ndesk nades-replays keep\n" +
            "desk start-training Nades de_dust2 " + std::string(members) + "\n");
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

    // What Nades told Ann in the output from `from` on.
    std::vector<std::string> HeardSince(std::size_t from) const {
        return NadesChatTo(out_.str().substr(from), 0);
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

    // Ann's walk forward of 128 frames, recorded.
    void RecordAWalk() {
        EXPECT_EQ(
            AnnHears("say 0 .record start\n"),
            std::vector<std::string>{" [Nades] Recording started. Type .record end to save it."})
            << out_.str();
        Run("buttons 0 0x8\nframes 128\nbuttons 0 0\n");
    }

    // The `players` line of `slot`'s state ("[sim] player slot=N pos=...").
    std::string PlayerState(int slot) {
        const std::string players = Printed("players");
        const std::string prefix = "[sim] player slot=" + std::to_string(slot) + " pos=";
        const std::size_t at = players.find(prefix);
        return at == std::string::npos ? std::string()
                                       : players.substr(at, players.find('\n', at) - at);
    }
    // The x of `slot`'s position in `players`.
    float PlayerX(int slot) {
        const std::string state = PlayerState(slot);
        const std::size_t at = state.find(" pos=");
        return at == std::string::npos ? -1.0e9F : std::stof(state.substr(at + 5));
    }
};

TEST_F(NadesReplayTest, ARecordingIsSavedLoadedAndBringsItsBot) {
    ASSERT_NO_FATAL_FAILURE(StartNades());
    ASSERT_NO_FATAL_FAILURE(RecordAWalk());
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
               Now() - asked > 10 * kReplaySecond;
    }));
    EXPECT_NE(players.find("bot=yes auth=no team=3 alive=yes"), std::string::npos) << players;
    EXPECT_LE(Now() - asked, 10 * kReplaySecond);
    // The bot is taken over: its request neither fails nor times out.
    while (Now() - asked < 11 * kReplaySecond) {
        Frames(1);
    }
    const std::vector<std::string> heard = HeardSince(0);
    EXPECT_EQ(std::find(heard.begin(), heard.end(), " [Nades] Bot add timed out."), heard.end())
        << out_.str();
}

TEST_F(NadesReplayTest, APlayedRecordingWalksItsBotAndLightsItsKeysToTheEnd) {
    ASSERT_NO_FATAL_FAILURE(StartNades());
    ASSERT_NO_FATAL_FAILURE(RecordAWalk());
    AnnHears("say 0 .record end\n");
    out_.str("");
    Run("say 0 .replay\n");
    ASSERT_TRUE(AwaitHeard(" [Nades] Replay started with VORELIX-REPLAY (")) << out_.str();
    const float started_at = PlayerX(1);
    Run("frames 32\n");
    EXPECT_GT(PlayerX(1), started_at + 50.0F) << PlayerState(1);
    out_.str("");
    ASSERT_TRUE(AwaitHeard(" [Nades] Replay completed: ")) << out_.str();
}

TEST_F(NadesReplayTest, TheInputPanelLightsTheKeysTheBotHolds) {
    ASSERT_NO_FATAL_FAILURE(StartNades());
    ASSERT_NO_FATAL_FAILURE(RecordAWalk());
    AnnHears("say 0 .record end\n");
    out_.str("");
    Run("say 0 .replay\n");
    ASSERT_TRUE(StepUntil([&] {
        return out_.str().find(R"(panel="ReplayKeyW" class="Pressed" on=1)") != std::string::npos;
    })) << out_.str();
}

TEST_F(NadesReplayTest, TheShortcutsServeTheTrainingPlayerAlone) {
    Run("connect Bob\nteam 1 ct\nspawn 1\nframes 2\n");
    ASSERT_NO_FATAL_FAILURE(StartNades());
    out_.str("");
    Run("desk training-hotkey-action nades.toggleMarkers\n");
    ASSERT_TRUE(AwaitHeard(" [Nades] All grenade points are now hidden.")) << out_.str();
    EXPECT_EQ(AnnHears("cmd 0 vorelix_nades_toggle_markers\n"),
              std::vector<std::string>{" [Nades] All grenade points are now visible."});
    // Bob's command changes nothing and tells nobody anything.
    EXPECT_TRUE(AnnHears("cmd 1 vorelix_nades_toggle_markers\n").empty()) << out_.str();
    EXPECT_EQ(out_.str().find("[sim] hud slot=1 dest=3:  [Nades]"), std::string::npos)
        << out_.str();
}

TEST_F(NadesReplayTest, ADemonstrationPlaysTheProfessionalsThrowAndPutsTheWatcherBack) {
    ASSERT_NO_FATAL_FAILURE(StartNades(
        "de_dust2-pro.json",
        R"("source":"pro" "matchMapId":"match-1" "targetId":"7c9e6679-7425-40de-944b-e07fc1f90ae7")"));
    Run("desk nades-replays add pro-smoke-1 pro-smoke-1.json\nframes 8\n");
    // Her weapons and the one in hand, without the tick count.
    const auto weapons = [&] {
        const std::string text = Printed("weapons 0");
        return text.substr(0, text.find(" tickBase="));
    };
    const std::string before = weapons();
    out_.str("");
    Run("press 0 duck\nframes 8\npress 0 duck\n");
    ASSERT_TRUE(AwaitDesk("nades-replay-load-request", 1)) << out_.str();
    EXPECT_NE(Received("nades-replay-load-request")[0].find(R"("name":"pro-smoke-1")"),
              std::string::npos);
    ASSERT_TRUE(AwaitHeard(" [Nades] Replay started with ProPlayer (2.00s).")) << out_.str();
    const std::string watching = Printed("players");
    EXPECT_NE(watching.find("bot=yes auth=no team=2 alive=yes name=ProPlayer"), std::string::npos)
        << watching;
    EXPECT_NE(watching.find("slot=0 userId=1 session=1000 bot=no auth=no team=1"),
              std::string::npos)
        << watching;
    out_.str("");
    ASSERT_TRUE(AwaitHeard(" [Nades] Replay completed: 128 frames, 2.00s.")) << out_.str();
    EXPECT_NE(out_.str().find("[sim] thrown slot=1 weapon=weapon_smokegrenade"), std::string::npos);
    std::string players;
    ASSERT_TRUE(StepUntil([&] {
        players = Printed("players");
        return players.find("name=ProPlayer") == std::string::npos &&
               players.find("slot=0 userId=1 session=1000 bot=no auth=no team=3 alive=yes") !=
                   std::string::npos;
    })) << players;
    EXPECT_EQ(weapons(), before);
}

class NadesReplayScriptTest : public InstalledPluginTest {};

// The by-hand script: a walk recorded, saved, refused under a bad name and loaded back, and the
// replay bot on the server.
TEST_F(NadesReplayScriptTest, TheScriptShowsARecordingSavedAndLoaded) {
    const std::string text = RunScriptFile(*this, VORELIX_NADES_RECORD_SCRIPT);
    const std::string hears(kReplayAnnHears);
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
                           hears + " [Nades] Replay started with VORELIX-REPLAY (2.00s).",
                           "[sim] > players",
                           hears + " [Nades] Replay completed: ",
                       },
                       false);
    EXPECT_NE(text.find("bot=yes auth=no team=3 alive=yes name=VORELIX-REPLAY"), std::string::npos)
        << text;
    EXPECT_NE(text.find(R"(panel="ReplayKeyW" class="Pressed" on=1)"), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

// The by-hand script of a demonstration: the professional's recording loaded on Ctrl twice, the
// bot under his name throwing while the player watches as a spectator, and the player back.
TEST_F(NadesReplayScriptTest, TheScriptShowsAProfessionalsThrowDemonstrated) {
    const std::string text = RunScriptFile(*this, VORELIX_NADES_PRO_REPLAY_SCRIPT);
    const std::string hears(kReplayAnnHears);
    ExpectLinesInOrder(text,
                       {
                           "[sim] > press 0 duck",
                           hears + " [Nades] Loading local recording: pro-smoke-1...",
                           hears + " [Nades] Preparing a replay bot...",
                           hears + " [Nades] Replay started with ProPlayer (2.00s).",
                           "[sim] player slot=0 userId=1 session=1000 bot=no auth=no team=1",
                           "[sim] player slot=1 userId=2 session=1002 bot=yes auth=no team=2 "
                           "alive=yes name=ProPlayer",
                           "[sim] thrown slot=1 weapon=weapon_smokegrenade",
                           hears + " [Nades] Replay completed: 128 frames, 2.00s.",
                           "[sim] player slot=0 userId=1 session=1000 bot=no auth=no team=3 "
                           "alive=yes name=A",
                       },
                       false);
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

// The by-hand script of the shortcuts: the hotkey and the training player's console command
// toggle the markers, another player's and the server console's change nothing.
TEST_F(NadesReplayScriptTest, TheScriptShowsTheShortcutsForTheTrainingPlayerAlone) {
    const std::string text = RunScriptFile(*this, VORELIX_NADES_SHORTCUTS_SCRIPT);
    const std::string hears(kReplayAnnHears);
    ExpectLinesInOrder(text,
                       {
                           hears + " [Nades] All grenade points are now hidden.",
                           "[sim] > cmd 0 vorelix_nades_toggle_markers",
                           hears + " [Nades] All grenade points are now visible.",
                           "[sim] > cmd 1 vorelix_nades_toggle_markers",
                           "[sim] > cmd server vorelix_nades_toggle_markers",
                           "[sim] > desk training-hotkey-action NADES.TOGGLEMARKERS",
                       },
                       false);
    // Between B's and the console's commands and the next hotkey nobody was told anything.
    const std::size_t from = text.find("[sim] > cmd 1 vorelix_nades_toggle_markers");
    const std::size_t to = text.find("[sim] > desk training-hotkey-action NADES.TOGGLEMARKERS");
    ASSERT_NE(from, std::string::npos);
    EXPECT_EQ(text.substr(from, to - from).find("dest=3:  [Nades]"), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
