// A Spray scenario's bots and its wave on the product plug-in, on de_dust2 in mode advanced on
// pit_corner: the three bots asked for on T, named, armed, set apart and hidden at their hide
// poses, the quota the player plus the bots, "Press any movement key to start"; the player's
// movement key, the one-second countdown, the wave with the first two bots walking out to their
// peek poses and the gate open; bots that join on CT moved across; a stop that kicks every bot
// and a second start that hides the same bots the same way. Then the by-hand session of
// sim/scripts/spray_wave.vsim.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "installed_plugin.h"
#include "module_session_test.h"
#include "preaim_text.h"
#include "spray_session_helpers.h"

namespace vorelix::sim::testing {
namespace {

constexpr char kSprayWaveStart[] = R"("sprayMode":"advanced","scenarioId":"pit_corner")";
constexpr char kSprayWavePressMove[] =
    R"("progress":5,"message":"[Spray] Press any movement key to start")";
constexpr char kSprayWaveCountdown[] =
    R"("progress":20,"message":"[Spray] Shooting unlocks in 1 second.")";
constexpr char kSprayWaveKeepFiring[] = R"("progress":35,"message":"[Spray] Keep firing.")";
// pit_corner's first two bots' peek positions.
constexpr SprayPoint kSprayWavePeeks[] = {{1378.51F, 659.89F}, {1557.59F, 721.27F}};

class SprayWaveTest : public SprayModuleSessionTest {
  protected:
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
        const std::vector<SprayListedBot> bots = Bots();
        ASSERT_EQ(bots.size(), 3u) << Printed("players");
        for (std::size_t i = 0; i < std::size(kSprayPitCornerHides); ++i) {
            SCOPED_TRACE(i);
            const SprayListedBot* bot = SprayBotAt(bots, kSprayPitCornerHides[i], 1.0F);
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
    const std::vector<SprayListedBot> bots = Bots();
    for (const SprayPoint peek : kSprayWavePeeks) {
        EXPECT_NE(SprayBotAt(bots, peek, 24.0F), nullptr) << Printed("players");
    }
    EXPECT_NE(SprayBotAt(bots, kSprayPitCornerHides[2], 1.0F), nullptr) << "the third waits";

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
