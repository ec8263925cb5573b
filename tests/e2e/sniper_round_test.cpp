// A Sniper round's opponent and start on the product plug-in, driven from the desk: a start of
// connector_cross (one cross path) with the human on CT asks the game for one bot on T
// ("bot_join_team T", "bot_add"), stands it on the path's first point with 20 health, and
// freezes the round: the player held (move type 6), "2" then "1" in the centre of his screen a
// second apart while the bot glows red through two proxies. Then the round is ready: the title
// with "Press any movement key to start", the desk told the target is ready, the glow gone and
// the player free; his first forward press starts the countdown ("Enemy incoming"). A stop
// kicks the bot, and a second start asks for and places it exactly as the first did. Then the
// round to its ends: the walk, the deaths that judge it and the next round; a local duel scene
// whose target stops to duel when it sees the player and walks on behind a wall; and the two
// by-hand scripts.
//
// Every wait is on a condition over game frames; the game's clock is the frames the test runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "e2e/script_output.h"
#include "installed_plugin.h"
#include "preaim_text.h"
#include "sniper_link_test.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kRoundCentre = "[sim] hud slot=0 dest=4: ";
constexpr std::string_view kRoundServerCommand = "[sim] server command: ";
// The English bundle's ready title of connector_cross's cross path over its second lines, the
// paragraph separator between them as the simulator prints it.
constexpr char kRoundReadyText[] =
    R"(Cross - Connector Cross\u{2029}Press any movement key to start)";
constexpr char kRoundIncomingText[] = R"(Cross - Connector Cross\u{2029}Enemy incoming)";
constexpr char kRoundReadyProgress[] =
    "[Sniper] Target ready: Connector Cross / Jungle. Press any movement key to start.";
constexpr char kRoundStartedProgress[] = "[Sniper] Training started, enemy incoming.";
// jungle_cross's first point, and the yaw from it to the player's spawn (-760 -1260).
constexpr char kRoundBotPos[] = "-1050.00,-1480.00,-112.00";
constexpr char kRoundGlowColour[] = "m_glowColorOverride=255 40 40 255";
// jungle_cross's last point.
constexpr double kRoundLastX = -880;
constexpr double kRoundLastY = -1400;
constexpr char kRoundPathActive[] = "[Sniper] Path active.";
constexpr char kRoundWon[] = "[Sniper] Target down; moving to next round.";
constexpr char kRoundLost[] = "[Sniper] Round failed; restarting.";
constexpr char kRoundReadyPrefix[] = "[Sniper] Target ready: ";
// The chat line of a cross kill by a head shot, the chat's colour bytes as the simulator
// escapes them.
constexpr char kRoundHeadLine[] =
    R"([sim] hud slot=0 dest=3:  [Sniper] Cross kill hit: \x07head\x01.)";

// Whether the player's centre display showed exactly `text`.
bool CentreShowed(const std::string& printed, std::string_view text) {
    const SniperLines shown = PreAimLinesAfter(printed, kRoundCentre);
    return std::find(shown.begin(), shown.end(), text) != shown.end();
}

class SniperRoundTest : public SniperLinkTest {
  protected:
    // The proxies that follow an entity, as `entities basemodelentity` lists them.
    std::size_t FollowingProxies() {
        std::size_t proxies = 0;
        for (const std::string& line :
             PreAimLinesAfter(Printed("entities basemodelentity"), "[sim] entity ")) {
            proxies += PreAimStatusWords(line)["parent"].empty() ? 0 : 1;
        }
        return proxies;
    }
    std::size_t RedGlows() {
        const std::string fields = Printed("fields basemodelentity");
        std::size_t count = 0;
        for (std::size_t at = fields.find(kRoundGlowColour); at != std::string::npos;
             at = fields.find(kRoundGlowColour, at + 1)) {
            ++count;
        }
        return count;
    }

    // From a start with the player on CT: the bot asked for on T, then the freeze: what the
    // bot, the player and the glow show at its "2", the "1" a second later; what the frames
    // printed.
    std::string ExpectBotAndFreeze(std::string printed) {
        EXPECT_TRUE(FramesUntil(printed, [](const std::string& text) {
            return CentreShowed(text, "2");
        })) << printed;
        // One request: the team, then the add.
        std::vector<std::string> commands;
        for (const std::string& line : PreAimLinesAfter(printed, kRoundServerCommand)) {
            if (line.starts_with("bot_")) {
                commands.push_back(line);
            }
        }
        const std::vector<std::string> wanted{"bot_join_team T", "bot_add"};
        EXPECT_NE(std::search(commands.begin(), commands.end(), wanted.begin(), wanted.end()),
                  commands.end())
            << printed;
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "bot_add"), 1) << printed;

        SniperWords module = Module();
        EXPECT_EQ(module["round"], "frozen");
        EXPECT_EQ(module["bot"], "1");
        EXPECT_EQ(module["botReady"], "yes");
        EXPECT_EQ(module["frozen"], "yes");
        EXPECT_EQ(Pawn(1)["health"], "20");
        EXPECT_EQ(Place(1)["pos"], kRoundBotPos);
        EXPECT_EQ(Pawn()["moveType"], "6");
        EXPECT_EQ(FollowingProxies(), 2U);
        EXPECT_EQ(RedGlows(), 1U) << Printed("fields basemodelentity");
        return printed;
    }

    // From the freeze's "2": "1", then the ready round; what the frames printed.
    std::string ExpectReady(std::string printed) {
        EXPECT_TRUE(FramesUntil(printed, [&](const std::string&) {
            return ProgressSaid("40", kRoundReadyProgress);
        })) << printed;
        // The glow's ticker ends the glow on its first tick after the freeze.
        printed += Printed("frames 1");
        EXPECT_TRUE(CentreShowed(printed, "1")) << printed;
        EXPECT_TRUE(CentreShowed(printed, kRoundReadyText)) << printed;
        SniperWords module = Module();
        EXPECT_EQ(module["round"], "ready");
        EXPECT_EQ(module["frozen"], "no");
        EXPECT_EQ(FollowingProxies(), 0U) << "no glow left";
        EXPECT_EQ(Pawn()["moveType"], "2");
        return printed;
    }

    // Holding forward: the module in countdown with its centre text, then (the key let go, no
    // frame run: the target's start is due within 2.5 s) the desk told.
    void ExpectCountdown() {
        std::string printed = Printed("buttons 0 0x8");
        EXPECT_TRUE(FramesUntil(printed, [this](const std::string&) {
            return Module()["round"] == "countdown";
        })) << printed;
        EXPECT_TRUE(CentreShowed(printed, kRoundIncomingText)) << printed;
        Run("buttons 0 0x0\n");
        EXPECT_TRUE(
            WaitWithoutFrames([this] { return ProgressSaid("50", kRoundStartedProgress); }));
    }

    // Frames until the module's round is `round`; what they printed.
    std::string FramesUntilRound(std::string_view round) {
        std::string printed;
        EXPECT_TRUE(
            FramesUntil(printed, [&](const std::string&) { return Module()["round"] == round; }))
            << "round " << round << "\n"
            << printed;
        return printed;
    }
    // The bot's distance on the ground to connector_cross's last point.
    double DistanceToLastPoint() {
        const std::string pos = Place(1)["pos"];
        double x = 0;
        double y = 0;
        if (std::sscanf(pos.c_str(), "%lf,%lf", &x, &y) != 2) {
            ADD_FAILURE() << "no position for the bot: " << pos;
            return 0;
        }
        return std::hypot(x - kRoundLastX, y - kRoundLastY);
    }
};

TEST_F(SniperRoundTest, TheTargetIsAskedForPlacedAndGlowsThroughTheFreezeThenAPressCountsDown) {
    std::string printed = Start();
    printed += Printed("team 0 ct");
    ASSERT_NO_FATAL_FAILURE(printed = ExpectBotAndFreeze(printed));
    ASSERT_NO_FATAL_FAILURE(printed = ExpectReady(printed));
    ASSERT_NO_FATAL_FAILURE(ExpectCountdown());

    // The stop kicks the bot; a second start asks for it and places it as the first did.
    Stop();
    EXPECT_TRUE(Place(1).empty()) << Printed("players");
    printed = Start();
    ASSERT_NO_FATAL_FAILURE(printed = ExpectBotAndFreeze(printed));
    ASSERT_NO_FATAL_FAILURE(ExpectReady(printed));
}

// The round played to its ends: the target walks from its first point to its last and, through,
// fails the round; the same path comes again at once (the scenario did not change) and the
// player's death fails it too, the round coming again after the module respawned him; then his
// head shot on the target wins, the chat names the head, and the next scenario of the order is
// prepared. A stop and a second start play the first round as before.
TEST_F(SniperRoundTest, TheTargetWalksItsPathAndTheDeathsJudgeTheRound) {
    // Seeded draws: the next scenario after the win is then one of point paths, which needs no
    // recording from the replay store's worker (whose load would race the frames' clock).
    Run("seed 2\n");
    std::string printed = Start();
    printed += Printed("team 0 ct");
    ASSERT_NO_FATAL_FAILURE(printed = ExpectBotAndFreeze(printed));
    ASSERT_NO_FATAL_FAILURE(printed = ExpectReady(printed));
    ASSERT_NO_FATAL_FAILURE(ExpectCountdown());

    // Walking: closer to the last point at every look, until through.
    FramesUntilRound("active");
    double distance = DistanceToLastPoint();
    EXPECT_GT(distance, 100.0);
    for (int look = 0; look < 4 && Module()["round"] == "active"; ++look) {
        Run("frames 8\n");
        const double closer = DistanceToLastPoint();
        if (Module()["round"] == "active") {
            EXPECT_LT(closer, distance) << "look " << look;
        }
        distance = closer;
    }
    FramesUntilRound("restart_scheduled");
    EXPECT_LT(DistanceToLastPoint(), 20.0);
    EXPECT_TRUE(WaitWithoutFrames([this] { return ProgressSaid("45", kRoundPathActive); }));
    EXPECT_TRUE(WaitWithoutFrames([this] { return ProgressSaid("75", kRoundLost); }));

    // The same path again, started at once; the player's death fails it.
    FramesUntilRound("active");
    EXPECT_EQ(Module()["scenario"], "connector_cross");
    Run("kill 0 1 1\n");
    EXPECT_EQ(Module()["round"], "restart_scheduled");
    EXPECT_TRUE(WaitWithoutFrames([this] { return ProgressCount("75", kRoundLost) == 2; }));
    FramesUntilRound("active");
    EXPECT_EQ(Pawn()["lifeState"], "0") << "respawned";

    // His head shot wins; the next scenario is prepared.
    const std::string shot = Printed("kill 1 0 1");
    EXPECT_NE(shot.find(kRoundHeadLine), std::string::npos) << shot;
    EXPECT_EQ(Module()["round"], "restart_scheduled");
    EXPECT_TRUE(WaitWithoutFrames([this] { return ProgressSaid("90", kRoundWon); }));
    printed.clear();
    bool loadedRecording = false;
    EXPECT_TRUE(FramesUntil(printed, [this, &loadedRecording](const std::string&) {
        SniperWords module = Module();
        loadedRecording |= module["replayLoad"] != "idle";
        return module["scenario"] != "connector_cross" && module["round"] == "ready";
    })) << printed;
    EXPECT_FALSE(loadedRecording) << "the seed's next path is a recording's: pick another seed";
    SniperWords module = Module();
    EXPECT_EQ(module["roundsWon"], "1");
    EXPECT_EQ(module["roundsLost"], "2");

    // A stop and a second start: the first round as before.
    Stop();
    printed = Start();
    ASSERT_NO_FATAL_FAILURE(printed = ExpectBotAndFreeze(printed));
    ASSERT_NO_FATAL_FAILURE(ExpectReady(printed));
}

// A local scene of one duel point path with sight traces, from the desktop's scene folder: the
// player on (0 0 0), the target walking from (1000 0 0) towards him to (500 0 0).
constexpr char kDuelStart[] =
    R"(desk start-training SniperTraining de_mirage "scenarioSource":"local" "scenarioId":"hall_duel")";
constexpr char kDuelScene[] =
    R"({"map":"de_mirage","scenarios":[{"id":"hall_duel","name":"Hall Duel",)"
    R"("playerSpawn":"setpos 0 0 0;setang 0 0 0","paths":[{"id":"hall","name":"Hall",)"
    R"("mode":"duel","trace":true,"weapon":"weapon_ak47","points":)"
    R"(["setpos 1000 0 0;setang 0 180 0","setpos 500 0 0;setang 0 180 0"]}]}]})";
constexpr char kDuelReached[] = "[Sniper] Target reached the duel point: Hall Duel / Hall.";

class SniperDuelTest : public SniperLinkTest {
  protected:
    void SetUp() override {
        scenes_ = std::filesystem::temp_directory_path() /
                  ("vorelix-sniper-duel-" + std::to_string(::getpid()));
        std::filesystem::remove_all(scenes_);
        std::filesystem::create_directories(scenes_ / "sniper" / "de_mirage");
        std::ofstream(scenes_ / "sniper" / "de_mirage" / "hall_duel.json") << kDuelScene;
        ASSERT_NO_FATAL_FAILURE(SetUpWorldWithSceneFolder(
            scenes_,
            "load\nallplugins\nmap de_mirage\nframes 128\nconnect Ann\nteam 0 ct\n"
            "spawn 0\nframes 2\n"));
    }
    void TearDown() override {
        SniperLinkTest::TearDown();
        std::filesystem::remove_all(scenes_);
    }

    // From a start: the round ready, the forward press, then frames until the duel began (the
    // shooting gate open); the target's x then.
    double DuelFrom(std::string printed) {
        EXPECT_TRUE(FramesUntil(printed, [this](const std::string&) {
            return Module()["round"] == "ready";
        })) << printed;
        Run("buttons 0 0x8\n");
        EXPECT_TRUE(FramesUntil(printed, [this](const std::string&) {
            return PreAimStatusWords(Printed("cvar bot_dont_shoot"))["bot_dont_shoot"] == "false";
        })) << printed;
        Run("buttons 0 0x0\n");
        EXPECT_TRUE(CentreShowed(printed, R"(Duel - Hall Duel\u{2029}Defeat the target)"))
            << printed;
        EXPECT_TRUE(WaitWithoutFrames([this] { return ProgressSaid("65", kDuelReached); }));
        const std::string pos = Place(1)["pos"];
        EXPECT_EQ(Place(1)["view"].substr(0, 12), "0.00,180.00,") << "facing the player";
        return std::strtod(pos.c_str(), nullptr);
    }

    std::filesystem::path scenes_;
};

// The target sees the player at once and stops where it stands to duel him ("bot_dont_shoot"
// false: it may shoot); with a wall in the world between them, short of its path's end, it walks
// on to the end before the duel begins.
TEST_F(SniperDuelTest, TheTargetStopsToDuelWhenItSeesThePlayerAndWalksOnBehindAWall) {
    const double seen = DuelFrom(Start(kDuelStart));
    EXPECT_GT(seen, 900.0) << "stopped near its first point";

    Stop();
    Run("box 200 -100 -100 220 100 200\n");
    const double walled = DuelFrom(Start(kDuelStart));
    EXPECT_LT(walled, 530.0) << "walked on to its last point";
}

// The session docs/training.md and scripts/demo show: the target placed and ready, then the
// countdown after the player's forward press.
TEST(SniperRoundScriptTest, TheByHandRoundPlacesTheTargetAndCountsDownOnAMovementKey) {
    InstalledPlugin plugin;
    const std::string text = RunScriptFile(plugin, VORELIX_SNIPER_ROUND_SCRIPT);
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(kRoundCentre) + kRoundReadyText), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(kRoundCentre) + kRoundIncomingText), std::string::npos) << text;
    const SniperLines modules = PreAimLinesAfter(text, "[sim] module SniperTraining ");
    ASSERT_EQ(modules.size(), 1U) << text;
    EXPECT_EQ(PreAimStatusWords(modules.front())["active"], "yes");
}

// The round by hand: the target on its way after the countdown, then the player's head shot on
// it named in his chat, and the next round prepared.
TEST(SniperRoundScriptTest, TheByHandRoundEndsWithTheTargetsDown) {
    InstalledPlugin plugin;
    const std::string text = RunScriptFile(plugin, VORELIX_SNIPER_ROUNDS_SCRIPT);
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(kRoundCentre) + kRoundIncomingText), std::string::npos) << text;
    EXPECT_NE(text.find(kRoundHeadLine), std::string::npos) << text;
    // The bot between its first point and its last when `players` looked.
    const SniperLines bots = PreAimLinesAfter(text, "[sim] player slot=1 pos=");
    ASSERT_EQ(bots.size(), 1U) << text;
    EXPECT_NE(bots.front().rfind(kRoundBotPos, 0), 0U) << bots.front();
}

}  // namespace
}  // namespace vorelix::sim::testing
