// Sniper steered from the game on the product plug-in with no options: a round of de_mirage's
// connector_cross ready for A (slot 0, CT) while B (slot 1) watches from the spectators. A's
// ".ssg" puts an SSG 08 in his hands; ".sniper ai 0" sends the easy tree, kicks the target and
// asks for it again, and the round comes ready anew; B's ".sniper stop" changes nothing and tells
// him why, and his bare "next" reaches the game's chat; a typed name that is no map name is
// refused with no level change; the scoreboard key opens the Sniper menu; ".sniper map
// de_inferno" moves the training there through a level change marked "sniper-command", and
// ".sniper stop" ends it. Then the by-hand session of sim/scripts/sniper_controls.vsim.
//
// Every wait is on a condition over game frames, or on the desk without frames.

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

// The module's own chat lines begin with a space, so that the chat's colour byte never leads.
constexpr std::string_view kSniperControlsAHears = "[sim] hud slot=0 dest=3: ";
constexpr std::string_view kSniperControlsBHears = "[sim] hud slot=1 dest=3: ";
constexpr std::string_view kSniperControlsAsPage = "[sim] center slot=0: ";
constexpr char kSniperControlsSsg[] = " [Sniper] Primary weapon switched to SSG 08.";
constexpr char kSniperControlsEasy[] = " [Sniper] Difficulty updated to Easy.";
constexpr char kSniperControlsEasyTree[] =
    "[sim] server command: mp_bot_ai_bt "
    "\"scripts/ai/_v/20/sniper_training/trees/sniper_training_easy.kv3\"";
constexpr char kSniperControlsBotAdd[] = "[sim] server command: bot_add";
constexpr char kSniperControlsOnlyTrainingPlayer[] = "Only the training player can do that.";
constexpr char kSniperControlsMapInvalid[] = "Sniper map name is invalid.";
constexpr char kSniperControlsRequested[] = " [Sniper] Requested sniper training on de_inferno.";
constexpr char kSniperControlsMenuTitle[] = "Sniper Training";
constexpr char kSniperControlsReady[] = "[Sniper] Target ready: ";

bool SniperControlsShowsMenu(const SniperLines& pages) {
    return std::any_of(pages.begin(), pages.end(), [](const std::string& page) {
        return page.find(kSniperControlsMenuTitle) != std::string::npos;
    });
}

std::size_t SniperControlsCount(const std::string& text, std::string_view line) {
    std::size_t count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos;
         at = text.find(line, at + line.size())) {
        ++count;
    }
    return count;
}

class SniperControlsTest : public SniperLinkTest {
  protected:
    // A on CT in his spawn, B on the spectators, the desk linked.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            SetUpWorld("desk\nload\nallplugins\nmap de_mirage\nframes 128\nconnect A\n"
                       "team 0 ct\nspawn 0\nconnect B\nteam 1 spec\nframes 2\n"));
    }

    // The start of connector_cross, until its round is ready.
    void StartAndAwaitReady() {
        std::string printed = Start();
        ASSERT_TRUE(FramesUntil(printed, [this](const std::string&) {
            return Module()["round"] == "ready";
        })) << printed;
    }

    // What the player in `slot` hears in chat (the lines after `hears`) when he says `text`.
    SniperLines Says(int slot, std::string_view text, std::string_view hears) {
        out_.str("");
        Run("say " + std::to_string(slot) + " " + std::string(text) + "\n");
        return PreAimLinesAfter(out_.str(), hears);
    }
    SniperLines ASays(std::string_view text) { return Says(0, text, kSniperControlsAHears); }

    bool DeskHas(std::string_view name, const std::vector<std::string>& members) {
        const std::vector<std::string> payloads = Received(name);
        return std::any_of(payloads.begin(), payloads.end(), [&](const std::string& payload) {
            return std::all_of(members.begin(), members.end(), [&](const std::string& member) {
                return payload.find(member) != std::string::npos;
            });
        });
    }
};

TEST_F(SniperControlsTest, TheTrainingPlayerSteersTheSessionAndAnotherPlayerOnlyChats) {
    ASSERT_NO_FATAL_FAILURE(StartAndAwaitReady());

    // The SSG 08 in his hands at once, the AWP gone.
    EXPECT_EQ(ASays(".ssg"), SniperLines{kSniperControlsSsg}) << out_.str();
    const std::vector<std::string> weapons = Weapons();
    EXPECT_NE(std::find(weapons.begin(), weapons.end(), "weapon_ssg08"), weapons.end())
        << Printed("weapons 0");
    EXPECT_EQ(std::find(weapons.begin(), weapons.end(), "weapon_awp"), weapons.end());

    // The easy tree; the target kicked and asked for again, and the path prepared anew (the
    // same scenario, so the round starts on its own).
    const std::size_t readies = ProgressCount("40", kSniperControlsReady);
    EXPECT_EQ(ASays(".sniper ai 0"), SniperLines{kSniperControlsEasy}) << out_.str();
    std::string printed = out_.str();
    EXPECT_NE(printed.find("client disconnected slot=2"), std::string::npos) << printed;
    EXPECT_TRUE(FramesUntil(printed, [&](const std::string& text) {
        return text.find(kSniperControlsEasyTree) != std::string::npos &&
               SniperControlsCount(text, kSniperControlsBotAdd) == 1 &&
               ProgressCount("40", kSniperControlsReady) > readies;
    })) << printed;
    EXPECT_EQ(Module()["difficulty"], "0");

    // B may not stop A's training: the refusal is his, A hears nothing, the session goes on; his
    // bare "next" is ordinary chat.
    const std::size_t completed = Received("training-completed").size();
    EXPECT_EQ(Says(1, ".sniper stop", kSniperControlsBHears),
              SniperLines{kSniperControlsOnlyTrainingPlayer})
        << out_.str();
    EXPECT_TRUE(PreAimLinesAfter(out_.str(), kSniperControlsAHears).empty()) << out_.str();
    Run("frames 8\n");
    EXPECT_EQ(Received("training-completed").size(), completed);
    EXPECT_EQ(Module()["active"], "yes");
    out_.str("");
    Run("say 1 next\n");
    EXPECT_NE(out_.str().find("[sim] chat slot=1: next\n"), std::string::npos) << out_.str();

    EXPECT_EQ(ASays(".sniper map de_a+b"), SniperLines{kSniperControlsMapInvalid}) << out_.str();
    Run("frames 8\n");
    EXPECT_EQ(out_.str().find("[sim] changelevel"), std::string::npos) << out_.str();
    EXPECT_EQ(Module()["map"], "de_mirage");

    out_.str("");
    Run("press 0 scoreboard\nframes 2\n");
    EXPECT_TRUE(SniperControlsShowsMenu(PreAimLinesAfter(out_.str(), kSniperControlsAsPage)))
        << out_.str();

    // Another map: the level changes and Sniper starts there, asked for by the chat command.
    EXPECT_EQ(ASays(".sniper map de_inferno"), SniperLines{kSniperControlsRequested}) << out_.str();
    EXPECT_TRUE(StepUntil([&] {
        return DeskHas("training-started",
                       {R"("map":"de_inferno")", R"("source":"sniper-command")"});
    })) << ::testing::PrintToString(Received("training-started"))
        << ::testing::PrintToString(Received("training-error"));
    EXPECT_NE(out_.str().find("\n[sim] changelevel de_inferno\n"), std::string::npos) << out_.str();
    EXPECT_TRUE(StepUntil([&] {
        SniperWords module = Module();
        return module["active"] == "yes" && module["map"] == "de_inferno";
    })) << Printed("module SniperTraining");

    // He steers again once the session on the new level took him in.
    EXPECT_TRUE(StepUntil([&] { return Module()["player"] == "0"; }))
        << Printed("module SniperTraining");
    const std::size_t ended = Received("training-completed").size();
    Run("say 0 .sniper stop\n");
    EXPECT_TRUE(AwaitDesk("training-completed", ended + 1)) << out_.str();
    EXPECT_EQ(Module()["active"], "no");
}

// The by-hand session README.md and scripts/demo show: the SSG 08 in the player's hands, the
// easy tree with the target asked for again, the menu on the scoreboard key, and the stop.
TEST(SniperControlsScriptTest, TheByHandSessionSwapsTheRifleEasesTheTargetAndStops) {
    InstalledPlugin plugin;
    const std::string text = RunScriptFile(plugin, VORELIX_SNIPER_CONTROLS_SCRIPT);
    ExpectLinesInOrder(text,
                       {
                           "[sim] > say 0 .ssg",
                           std::string(kSniperControlsAHears) + kSniperControlsSsg,
                           "[sim] > weapons 0",
                           "[sim] weapon slot=0 ",
                           "[sim] > say 0 .sniper ai 0",
                           kSniperControlsEasyTree,
                           kSniperControlsBotAdd,
                           "[sim] > press 0 scoreboard",
                           "[sim] > say 0 .sniper stop",
                       },
                       false);
    EXPECT_NE(text.find("weapon_ssg08"), std::string::npos) << text;
    EXPECT_TRUE(SniperControlsShowsMenu(PreAimLinesAfter(text, kSniperControlsAsPage))) << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
