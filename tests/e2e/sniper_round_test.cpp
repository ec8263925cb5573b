// A Sniper round's opponent and start on the product plug-in, driven from the desk: a start of
// connector_cross (one cross path) with the human on CT asks the game for one bot on T
// ("bot_join_team T", "bot_add"), stands it on the path's first point with 20 health, and
// freezes the round: the player held (move type 6), "2" then "1" in the centre of his screen a
// second apart while the bot glows red through two proxies. Then the round is ready: the title
// with "Press any movement key to start", the desk told the target is ready, the glow gone and
// the player free; his first forward press starts the countdown ("Enemy incoming"). A stop
// kicks the bot, and a second start asks for and places it exactly as the first did.
//
// Every wait is on a condition over game frames; the game's clock is the frames the test runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

    // Holding forward: the countdown's centre text and progress, the module in countdown.
    void ExpectCountdown() {
        std::string printed = Printed("buttons 0 0x8");
        EXPECT_TRUE(FramesUntil(printed, [&](const std::string&) {
            return ProgressSaid("50", kRoundStartedProgress);
        })) << printed;
        EXPECT_TRUE(CentreShowed(printed, kRoundIncomingText)) << printed;
        EXPECT_EQ(Module()["round"], "countdown");
        Run("buttons 0 0x0\nframes 2\n");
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
    SniperWords module = PreAimStatusWords(modules.front());
    EXPECT_EQ(module["round"], "countdown");
    EXPECT_EQ(module["botReady"], "yes");
}

}  // namespace
}  // namespace vorelix::sim::testing
