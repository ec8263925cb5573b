// Prefire steered from the game on the product plug-in with no options: a session on de_inferno
// started from the desk for A (slot 0, CT), its bots laid out, and B (slot 1) watching from the
// spectators. A's ".prefire" sub-commands turn the bot glow on (two proxies on each managed bot's
// pawn), read the status back, change the bot AI (its tree sent within about a second), refuse a
// name that is no map name and move the training to route 2 of de_nuke through a level change;
// the scoreboard key opens and closes the Prefire menu; B's ".prefire stop" changes nothing and
// tells him why, and his ordinary chat reaches the game; A's ".prefire stop" ends the session.
// Then the by-hand session of sim/scripts/prefire_controls.vsim.
//
// Every wait is on a condition over game frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "installed_plugin.h"
#include "preaim_text.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

using ControlsTestLines = std::vector<std::string>;
using ControlsTestWords = std::map<std::string, std::string>;

constexpr std::string_view kControlsAHears = "[sim] hud slot=0 dest=3: ";
constexpr std::string_view kControlsBHears = "[sim] hud slot=1 dest=3: ";
constexpr std::string_view kControlsAsPage = "[sim] center slot=0: ";
constexpr char kControlsGlowOn[] = "Prefire Bot glow: on.";
constexpr char kControlsOnlyTrainingPlayer[] = "Only the training player can do that.";
constexpr char kControlsMapInvalid[] = "Prefire map name is invalid.";
constexpr char kControlsExpertTree[] =
    "[sim] server command: mp_bot_ai_bt \"scripts/ai/_v/20/preaim/trees/preaim_expert.kv3\"";
// The main page's title, the module's title in English.
constexpr char kControlsMenuTitle[] = "Prefire training";
// About a second of game time at 64 ticks a second, with a little room.
constexpr int kControlsTreeFrames = 80;

// Whether a centre line of `pages` shows the Prefire menu's main page.
bool ControlsShowsMenu(const ControlsTestLines& pages) {
    return std::any_of(pages.begin(), pages.end(), [](const std::string& page) {
        return page.find(kControlsMenuTitle) != std::string::npos;
    });
}

class PreAimControlsTest : public TrainingLinkTest {
  protected:
    PreAimControlsTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // The plug-in with no options on de_inferno: A on CT, B on the spectators, the desk linked.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            SetUpWorld("desk\nload\nallplugins\nmap de_inferno\nframes 128\nconnect A\n"
                       "team 0 ct\nspawn 0\nconnect B\nteam 1 spec\nframes 2\n"));
    }

    // The desk's start of Prefire on de_inferno, until answered and every bot the practice
    // wants stands laid out.
    void StartAndAwaitBots() {
        out_.str("");
        Run("desk start-training PreAim de_inferno\nawait training-started 1\n");
        ASSERT_TRUE(StepUntil([&] { return PreAimBotsLaidOut(Module()); }))
            << Printed("module PreAim") << out_.str();
    }

    ControlsTestWords Module() { return PreAimModuleWords(Printed("module PreAim")); }

    // What the player in `slot` hears in chat (the lines after `hears`) when he says `text`.
    ControlsTestLines Says(int slot, std::string_view text, std::string_view hears) {
        out_.str("");
        Run("say " + std::to_string(slot) + " " + std::string(text) + "\n");
        return PreAimLinesAfter(out_.str(), hears);
    }
    ControlsTestLines ASays(std::string_view text) { return Says(0, text, kControlsAHears); }

    // The pawn handles of the bots alive on T.
    ControlsTestLines BotPawns() {
        ControlsTestLines pawns;
        for (const std::string& line : PreAimLinesAfter(Printed("players"), "[sim] player ")) {
            ControlsTestWords words = PreAimStatusWords(line);
            if (words["bot"] == "yes" && words["team"] == "2" && words["alive"] == "yes") {
                pawns.push_back(std::to_string(
                    Engine().Server().Players().Entities(std::stoi(words["slot"])).pawn));
            }
        }
        return pawns;
    }
    // Each bot pawn's glow: the relay that follows the pawn and the glow entity that follows the
    // relay, as `entities basemodelentity` lists them; true when every pawn of `pawns` has
    // exactly that pair and no other proxy stands.
    bool EveryBotGlows(const ControlsTestLines& pawns) {
        std::map<std::string, std::vector<std::string>> children;  // parent -> handles
        std::size_t proxies = 0;
        for (const std::string& line :
             PreAimLinesAfter(Printed("entities basemodelentity"), "[sim] entity ")) {
            ControlsTestWords words = PreAimStatusWords(line);
            if (!words["parent"].empty()) {
                children[words["parent"]].push_back(words["handle"]);
                ++proxies;
            }
        }
        if (pawns.empty() || proxies != 2 * pawns.size()) {
            return false;
        }
        return std::all_of(pawns.begin(), pawns.end(), [&](const std::string& pawn) {
            const std::vector<std::string>& relays = children[pawn];
            return relays.size() == 1 && children[relays.front()].size() == 1;
        });
    }

    // Whether the desk received an envelope named `name` whose payload holds every one of
    // `members`.
    bool DeskHas(std::string_view name, const ControlsTestLines& members) {
        const std::vector<std::string> payloads = Received(name);
        return std::any_of(payloads.begin(), payloads.end(), [&](const std::string& payload) {
            return std::all_of(members.begin(), members.end(), [&](const std::string& member) {
                return payload.find(member) != std::string::npos;
            });
        });
    }
};

// The glow, the status and the bot AI from the training player; B's stop refused in his own chat
// while the session goes on and his "hello" reaches the game's chat; a typed name that is no map
// name refused with no level change; the scoreboard key's menu; A's stop ends the session.
TEST_F(PreAimControlsTest, TheTrainingPlayersCommandsSteerTheSessionAndAnotherPlayerOnlyReads) {
    ASSERT_NO_FATAL_FAILURE(StartAndAwaitBots());

    EXPECT_EQ(ASays(".prefire g on"), ControlsTestLines{kControlsGlowOn}) << out_.str();
    ControlsTestLines pawns;
    EXPECT_TRUE(StepUntil([&] {
        pawns = BotPawns();
        return pawns.size() == std::stoul(Module()["managedBots"]) && EveryBotGlows(pawns);
    })) << "two glow proxies on each managed bot\n"
        << Printed("entities basemodelentity") << Printed("players");

    ControlsTestWords words = Module();
    EXPECT_EQ(ASays(".prefire status"),
              ControlsTestLines{std::string(kControlsMenuTitle) + ": " +
                                PreAimUnquoted(words["practice"]) + " " + words["targets"]})
        << out_.str();

    // B may not stop A's training: the refusal is his, A hears nothing, and the session goes on.
    const std::size_t completed = Received("training-completed").size();
    EXPECT_EQ(Says(1, ".prefire stop", kControlsBHears),
              ControlsTestLines{kControlsOnlyTrainingPlayer})
        << out_.str();
    EXPECT_TRUE(PreAimLinesAfter(out_.str(), kControlsAHears).empty()) << out_.str();
    Run("frames 8\n");
    EXPECT_EQ(Received("training-completed").size(), completed);
    EXPECT_EQ(Module()["active"], "yes");
    out_.str("");
    Run("say 1 hello\n");
    EXPECT_NE(out_.str().find("[sim] chat slot=1: hello\n"), std::string::npos) << out_.str();

    // The expert tree reaches the server within about a second of game time.
    out_.str("");
    Run("say 0 .prefire ai 3\n");
    int frames = 0;
    while (frames < kControlsTreeFrames &&
           out_.str().find(kControlsExpertTree) == std::string::npos) {
        Run("frames 1\n");
        ++frames;
    }
    EXPECT_NE(out_.str().find(kControlsExpertTree), std::string::npos)
        << "after " << frames << " frames\n"
        << out_.str();
    EXPECT_EQ(Module()["botAi"], "3");

    EXPECT_EQ(ASays(".prefire map de_a+b"), ControlsTestLines{kControlsMapInvalid}) << out_.str();
    Run("frames 8\n");
    EXPECT_EQ(out_.str().find("[sim] changelevel"), std::string::npos) << out_.str();
    EXPECT_EQ(Module()["map"], "de_inferno");

    // The scoreboard key opens the main page and, pressed again once its debounce (150 ms) has
    // passed, closes it: a press inside the window is dropped, so it is pressed until the page
    // goes.
    out_.str("");
    Run("press 0 scoreboard\nframes 2\n");
    EXPECT_TRUE(ControlsShowsMenu(PreAimLinesAfter(out_.str(), kControlsAsPage))) << out_.str();
    out_.str("");
    EXPECT_TRUE(StepUntil([&] {
        Run("press 0 scoreboard\nframes 2\n");
        return !PreAimLinesAfter(out_.str(), kControlsAsPage).empty();
    })) << out_.str();
    EXPECT_EQ(PreAimLinesAfter(out_.str(), kControlsAsPage), ControlsTestLines{"none"})
        << out_.str();

    Run("say 0 .prefire stop\n");
    EXPECT_TRUE(AwaitDesk("training-completed", completed + 1)) << out_.str();
    EXPECT_EQ(Module()["active"], "no");
}

// ".prefire map nuke 2" asks the coordinator for route 2 of de_nuke as the desktop would, marked
// "native-menu": the level changes and the module runs that route there.
TEST_F(PreAimControlsTest, AMapWithARouteChangesTheLevelAndStartsThatRouteThere) {
    ASSERT_NO_FATAL_FAILURE(StartAndAwaitBots());
    out_.str("");
    Run("say 0 .prefire map nuke 2\n");
    EXPECT_TRUE(StepUntil([&] {
        return DeskHas("training-started",
                       {R"("map":"de_nuke")", R"("source":"native-menu")", R"("targetId":"2")"});
    })) << ::testing::PrintToString(Received("training-started"))
        << ::testing::PrintToString(Received("training-error"));
    EXPECT_NE(out_.str().find("\n[sim] changelevel de_nuke\n"), std::string::npos) << out_.str();
    ControlsTestWords words;
    EXPECT_TRUE(StepUntil([&] {
        words = Module();
        return words["active"] == "yes" && words["map"] == "de_nuke";
    })) << Printed("module PreAim");
    EXPECT_EQ(words["targetId"], "2");
    EXPECT_EQ(words["autoPractice"], "no");
}

// The by-hand session README.md and scripts/demo show, as fast as it goes: the glow on the bots,
// the menu opened by the scoreboard key and a row picked, then route 2 of de_nuke.
TEST(PreAimControlsScriptTest, TheByHandSessionGlowsTheBotsOpensTheMenuAndMovesToNuke) {
    InstalledPlugin plugin;
    const std::string text = RunScriptFile(plugin, VORELIX_PREFIRE_CONTROLS_SCRIPT);
    ExpectLinesInOrder(text,
                       {
                           "[sim] > say 0 .prefire g on",
                           std::string(kControlsAHears) + kControlsGlowOn,
                           "[sim] > entities basemodelentity",
                           "[sim] entity handle=",
                           "[sim] > press 0 scoreboard",
                           "[sim] > press 0 use",
                           "[sim] > say 0 .prefire map nuke 2",
                           "[sim] changelevel de_nuke",
                       },
                       false);
    EXPECT_TRUE(ControlsShowsMenu(PreAimLinesAfter(text, kControlsAsPage))) << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
