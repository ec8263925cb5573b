// A Spray scenario's bots and its wave on the product plug-in, on de_dust2 in mode advanced on
// pit_corner: the three bots asked for on T, named, armed, set apart and hidden at their hide
// poses, the quota the player plus the bots, "Press any movement key to start"; the player's
// movement key, the one-second countdown, the wave with the first two bots walking out to their
// peek poses and the gate open; bots that join on CT moved across; a stop that kicks every bot
// and a second start that hides the same bots the same way. Then the by-hand session of
// sim/scripts/spray_wave.vsim.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "installed_plugin.h"
#include "module_session_test.h"
#include "preaim_text.h"

namespace vorelix::sim::testing {
namespace {

constexpr char kSprayWavePreparing[] = R"("progress":0,"message":"[Spray] Getting training ready")";
constexpr char kSprayWaveStart[] = R"("sprayMode":"advanced","scenarioId":"pit_corner")";
constexpr char kSprayWavePressMove[] =
    R"("progress":5,"message":"[Spray] Press any movement key to start")";
constexpr char kSprayWaveCountdown[] =
    R"("progress":20,"message":"[Spray] Shooting unlocks in 1 second.")";
constexpr char kSprayWaveKeepFiring[] = R"("progress":35,"message":"[Spray] Keep firing.")";
constexpr int kSprayWaveFrameLimit = 2048;

struct SprayWavePoint {
    float x;
    float y;
};
// pit_corner's bots in the file's order: hide and peek positions.
constexpr SprayWavePoint kSprayWaveHides[] = {
    {1300.0F, 700.0F}, {1480.0F, 760.0F}, {1660.0F, 700.0F}};
constexpr SprayWavePoint kSprayWavePeeks[] = {{1378.51F, 659.89F}, {1557.59F, 721.27F}};

class SprayWaveTest : public ModuleSessionTest {
  protected:
    SprayWaveTest() : ModuleSessionTest({"SprayControl", "de_dust2", kSprayWavePreparing}) {}

    struct Bot {
        std::string slot;
        std::string name;
        std::string team;
        std::string alive;
        SprayWavePoint position{};
    };
    // The bots `players` lists, in slot order.
    std::vector<Bot> Bots() {
        const std::string printed = Printed("players");
        std::map<std::string, Bot> bots;
        for (const std::string& line : PreAimLinesAfter(printed, "[sim] player slot=")) {
            SessionWords words = PreAimStatusWords("slot=" + line);
            if (words["bot"] == "yes") {
                Bot& bot = bots[words["slot"]];
                bot.slot = words["slot"];
                bot.name = line.substr(line.find(" name=") + 6);
                bot.team = words["team"];
                bot.alive = words["alive"];
            } else if (words.count("pos") != 0 && bots.count(words["slot"]) != 0) {
                const std::string& pos = words["pos"];
                const std::size_t comma = pos.find(',');
                bots[words["slot"]].position = {std::stof(pos.substr(0, comma)),
                                                std::stof(pos.substr(comma + 1))};
            }
        }
        std::vector<Bot> listed;
        for (auto& [slot, bot] : bots) {
            listed.push_back(bot);
        }
        return listed;
    }
    static bool Near(SprayWavePoint a, SprayWavePoint b, float within) {
        return std::hypot(a.x - b.x, a.y - b.y) <= within;
    }
    // The bot standing within `within` of `point`, or null.
    static const Bot* BotAt(const std::vector<Bot>& bots, SprayWavePoint point, float within) {
        for (const Bot& bot : bots) {
            if (Near(bot.position, point, within)) {
                return &bot;
            }
        }
        return nullptr;
    }
    template <class Done>
    bool FramesUntil(std::string& printed, Done done) {
        for (int frame = 0; frame < kSprayWaveFrameLimit; ++frame) {
            if (done()) {
                return true;
            }
            printed += Printed("frames 1");
        }
        return done();
    }
    std::size_t ProgressWith(std::string_view fragment) {
        std::size_t count = 0;
        for (const std::string& payload : Received("training-progress")) {
            count += payload.find(fragment) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // A start on pit_corner until the scenario is ready: its three bots alive on T, named,
    // at their hide poses, set apart, the quota the player plus the bots.
    void ExpectBotsHidden() {
        const std::size_t ready = ProgressWith(kSprayWavePressMove);
        ASSERT_NO_FATAL_FAILURE(StartModule(kSprayWaveStart)) << LastError();
        std::string printed;
        ASSERT_TRUE(FramesUntil(printed, [&] { return ModuleWords()["flow"] == "Ready"; }))
            << printed;
        // Asked for one at a time on T.
        const SessionTextLines commands =
            PreAimLinesAfter(out_.str() + printed, kSessionServerCommand);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "bot_join_team T"), 3) << printed;
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "bot_add"), 3) << printed;
        SessionWords words = ModuleWords();
        EXPECT_EQ(words["managed"], "3");
        EXPECT_EQ(words["ready"], "3");
        const std::vector<Bot> bots = Bots();
        ASSERT_EQ(bots.size(), 3u) << Printed("players");
        for (std::size_t i = 0; i < std::size(kSprayWaveHides); ++i) {
            SCOPED_TRACE(i);
            const Bot* bot = BotAt(bots, kSprayWaveHides[i], 1.0F);
            ASSERT_NE(bot, nullptr) << Printed("players");
            EXPECT_EQ(bot->team, "2");
            EXPECT_EQ(bot->alive, "yes");
            EXPECT_TRUE(bot->name.starts_with("VORELIX BOT[")) << bot->name;
            EXPECT_NE(Printed("pawn " + bot->slot).find(" collisionGroup=5 "), std::string::npos);
        }
        EXPECT_TRUE(Printed("cvar bot_quota").starts_with("[sim] cvar bot_quota=4 "));
        EXPECT_TRUE(WaitWithoutFrames([&] { return ProgressWith(kSprayWavePressMove) > ready; }));
        EXPECT_NE(printed.find("[sim] hud slot=0 dest=4: Pit Corner\\u{2029}Press any movement "
                               "key to start\n"),
                  std::string::npos);
    }
};

TEST_F(SprayWaveTest, TheBotsHideTheWaveStartsOnAMovementKeyAndTwoBotsPeek) {
    ASSERT_NO_FATAL_FAILURE(ExpectBotsHidden());

    // A movement key starts the countdown, a second later the wave.
    const std::size_t countdown = ProgressWith(kSprayWaveCountdown);
    const std::size_t keep_firing = ProgressWith(kSprayWaveKeepFiring);
    Run("buttons 0 0x8\nframes 8\nbuttons 0 0\n");
    std::string printed;
    ASSERT_TRUE(FramesUntil(printed, [&] { return ModuleWords()["flow"] == "WaveActive"; }))
        << printed;
    EXPECT_TRUE(WaitWithoutFrames([&] {
        return ProgressWith(kSprayWaveCountdown) > countdown &&
               ProgressWith(kSprayWaveKeepFiring) > keep_firing;
    }));
    EXPECT_TRUE(Printed("cvar bot_dont_shoot").starts_with("[sim] cvar bot_dont_shoot=false "));

    // The first two bots walk out to their peek poses (as near as the path mover arrives).
    ASSERT_TRUE(FramesUntil(printed, [&] { return ModuleWords()["atPeek"] == "2"; })) << printed;
    const std::vector<Bot> bots = Bots();
    for (const SprayWavePoint peek : kSprayWavePeeks) {
        EXPECT_NE(BotAt(bots, peek, 24.0F), nullptr) << Printed("players");
    }
    EXPECT_NE(BotAt(bots, kSprayWaveHides[2], 1.0F), nullptr) << "the third waits";

    // A stop kicks every bot; a second start hides the same bots the same way.
    ASSERT_NO_FATAL_FAILURE(StopModule());
    ASSERT_TRUE(FramesUntil(printed, [&] { return Bots().empty(); })) << Printed("players");
    ASSERT_NO_FATAL_FAILURE(ExpectBotsHidden());
}

// Bots that join the player's side are moved across before they are set up.
TEST_F(SprayWaveTest, BotsThatJoinOnTheWrongSideAreMovedAcross) {
    Run("bots delay 0 wrongteam\n");
    ASSERT_NO_FATAL_FAILURE(ExpectBotsHidden());
}

// The session README.md and scripts/demo show, as fast as it goes.
TEST(SprayWaveScriptTest, TheByHandSessionStartsTheWave) {
    InstalledPlugin plugin;
    const std::string text = RunScriptFile(plugin, VORELIX_SPRAY_WAVE_SCRIPT);
    const SessionTextLines modules = PreAimLinesAfter(text, "[sim] module SprayControl ");
    ASSERT_EQ(modules.size(), 1u) << text;
    SessionWords words = PreAimStatusWords(modules[0]);
    EXPECT_EQ(words["flow"], "WaveActive");
    EXPECT_EQ(words["managed"], "3");
    EXPECT_NE(text.find("name=VORELIX BOT[3]"), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
