// Spray's round results and its controls on the product plug-in with no options: de_dust2 in
// mode advanced on pit_corner for A (slot 0, CT) while B (slot 1) watches from the spectators.
// A's kills of the wave's three bots give "[Spray] Killed 3/3" and "[Spray] Success: round
// completed", the round restarts a second later ("scenario-restart") with every bot prepared
// again; letting go of fire in the next wave loses it ("Failure: fire interrupted") and restarts
// two seconds later. Then the session from the game's chat: B's ".spray stop" is refused and the
// session goes on; ".spray ai 0" sends the easy tree and restarts the round a second later; a
// typed name that is no map name is refused; ".spray map de_dust2" starts the training again
// from the chat command; ".spray mode normal" switches the mode; the scoreboard key opens the
// Spray menu; ".spray stop" ends the session. Then the by-hand session of
// sim/scripts/spray_controls.vsim.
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
#include "module_session_test.h"
#include "preaim_text.h"
#include "spray_session_helpers.h"

namespace vorelix::sim::testing {
namespace {

constexpr char kSprayControlsStart[] = R"("sprayMode":"advanced","scenarioId":"pit_corner")";
constexpr char kSprayControlsKilled[] = R"("progress":95,"message":"[Spray] Killed 3/3")";
constexpr char kSprayControlsWon[] = R"("progress":0,"message":"[Spray] Success: round completed")";
constexpr char kSprayControlsFireReleased[] =
    R"("progress":0,"message":"[Spray] Failure: fire interrupted")";
constexpr char kSprayControlsWonRestart[] =
    "[VORELIX] Spray mode=advanced scenario-restart: Success: round completed";
constexpr char kSprayControlsFireRestart[] =
    "[VORELIX] Spray mode=advanced scenario-restart: Failure: fire interrupted";
constexpr char kSprayControlsAiRestart[] =
    "[VORELIX] Spray mode=advanced scenario-restart: Difficulty updated, restarting current "
    "scenario in 1 second";
constexpr std::string_view kSprayControlsAHears = "[sim] hud slot=0 dest=3: ";
constexpr std::string_view kSprayControlsBHears = "[sim] hud slot=1 dest=3: ";
constexpr std::string_view kSprayControlsAsPage = "[sim] center slot=0: ";
constexpr char kSprayControlsOnlyTrainingPlayer[] = "Only the training player can do that.";
constexpr char kSprayControlsEasy[] = " [Spray] Difficulty updated to Easy.";
constexpr char kSprayControlsEasyTree[] =
    "mp_bot_ai_bt "
    "\"scripts/ai/_v/20/spray_control/trees/spray_control_hold_attack_easy.kv3\"";
constexpr char kSprayControlsMapInvalid[] = "SprayControl map name is invalid.";
constexpr char kSprayControlsRequested[] = " [Spray] Requested spray control training on Dust2.";
constexpr char kSprayControlsNormal[] = " [Spray] Mode changed to Normal.";
// The menu's main page: its title with the current mode.
constexpr char kSprayControlsAdvancedMenu[] = "Recoil training · Advanced";
constexpr char kSprayControlsNormalMenu[] = "Recoil training · Normal";
// The game's 64 ticks a second: a restart waits this many frames at least.
constexpr std::size_t kSprayControlsFramesPerSecond = 64;

// Whether one of the centre lines shows the Spray menu's main page titled `title`.
bool SprayControlsShowsMenu(const SessionTextLines& pages, std::string_view title) {
    return std::any_of(pages.begin(), pages.end(), [title](const std::string& page) {
        return page.find(title) != std::string::npos;
    });
}

class SprayControlsTest : public SprayModuleSessionTest {
  protected:
    // B on the spectators beside A.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SprayModuleSessionTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(Run("connect B\nteam 1 spec\nframes 2\n"));
    }

    // Frames until the round waits for A's movement key with its three bots prepared, alive at
    // their hide poses.
    void AwaitBotsPrepared(std::string& printed) {
        ASSERT_TRUE(FramesUntil(printed, [&] {
            SessionWords words = ModuleWords();
            return words["flow"] == "Ready" && words["ready"] == "3";
        })) << printed;
        const std::vector<SprayListedBot> bots = Bots();
        ASSERT_EQ(bots.size(), 3u) << Printed("players");
        for (const SprayPoint hide : kSprayPitCornerHides) {
            const SprayListedBot* bot = SprayBotAt(bots, hide, 1.0F);
            ASSERT_NE(bot, nullptr) << Printed("players");
            EXPECT_EQ(bot->alive, "yes");
        }
    }
    // A holds fire and forward until the wave runs; then fire alone for one command (the wave's
    // start forgets the buttons seen before it: a release counts after a command showing fire).
    void StartWave(std::string& printed) {
        Run("buttons 0 0x9\n");
        ASSERT_TRUE(FramesUntil(printed, [&] { return ModuleWords()["flow"] == "WaveActive"; }))
            << printed;
        Run("buttons 0 0x1\nframes 1\n");
    }
    // Frames until the console shows `line`; how many frames ran.
    std::size_t FramesUntilLine(std::string& printed, std::string_view line) {
        std::size_t frames = 0;
        EXPECT_TRUE(FramesUntil(printed, [&] {
            ++frames;
            return HasLine(line);
        })) << printed;
        return frames - 1;
    }
    // What the player in `slot` hears in chat (the lines after `hears`) when he says `text`.
    SessionTextLines Says(int slot, std::string_view text, std::string_view hears) {
        out_.str("");
        Run("say " + std::to_string(slot) + " " + std::string(text) + "\n");
        return PreAimLinesAfter(out_.str(), hears);
    }
    SessionTextLines ASays(std::string_view text) { return Says(0, text, kSprayControlsAHears); }
    // Whether the desk heard a `name` whose payload holds every one of `members`.
    bool DeskHas(std::string_view name, const std::vector<std::string>& members) {
        const std::vector<std::string> payloads = Received(name);
        return std::any_of(payloads.begin(), payloads.end(), [&](const std::string& payload) {
            return std::all_of(members.begin(), members.end(), [&](const std::string& member) {
                return payload.find(member) != std::string::npos;
            });
        });
    }
    std::size_t LineCount(std::string_view line) {
        const std::vector<std::string> lines = Lines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
};

TEST_F(SprayControlsTest, KillsWinTheRoundAndReleasingFireLosesItEachRestartingTheScenario) {
    ASSERT_NO_FATAL_FAILURE(StartModule(kSprayControlsStart)) << LastError();
    std::string printed;
    ASSERT_NO_FATAL_FAILURE(AwaitBotsPrepared(printed));
    ASSERT_NO_FATAL_FAILURE(StartWave(printed));

    // A kills the three bots: the last kill wins the round, whose restart waits a second.
    const std::size_t preparing = PreparingCount();
    for (const SprayListedBot& bot : Bots()) {
        Run("kill " + bot.slot + " 0\n");
    }
    EXPECT_EQ(ModuleWords()["kills"], "3");
    EXPECT_EQ(ModuleWords()["flow"], "RestartScheduled");
    EXPECT_TRUE(WaitWithoutFrames([&] {
        return ProgressWith(kSprayControlsKilled) == 1 && ProgressWith(kSprayControlsWon) == 1;
    })) << ::testing::PrintToString(Received("training-progress"));
    Run("buttons 0 0\n");
    EXPECT_GE(FramesUntilLine(printed, kSprayControlsWonRestart), kSprayControlsFramesPerSecond);
    EXPECT_TRUE(WaitWithoutFrames([&] { return PreparingCount() > preparing; }));
    ASSERT_NO_FATAL_FAILURE(AwaitBotsPrepared(printed));
    EXPECT_EQ(ModuleWords()["kills"], "0");

    // In the next wave A lets go of fire: the round is lost and restarts two seconds later.
    ASSERT_NO_FATAL_FAILURE(StartWave(printed));
    Run("buttons 0 0\n");
    ASSERT_TRUE(FramesUntil(printed, [&] { return ModuleWords()["flow"] == "RestartScheduled"; }))
        << printed;
    EXPECT_TRUE(WaitWithoutFrames([&] { return ProgressWith(kSprayControlsFireReleased) == 1; }))
        << ::testing::PrintToString(Received("training-progress"));
    EXPECT_GE(FramesUntilLine(printed, kSprayControlsFireRestart),
              2 * kSprayControlsFramesPerSecond);
    ASSERT_NO_FATAL_FAILURE(AwaitBotsPrepared(printed));
    EXPECT_EQ(LineCount(kSprayControlsWonRestart), 1u);
    EXPECT_EQ(LineCount(kSprayControlsFireRestart), 1u);
}

TEST_F(SprayControlsTest, TheTrainingPlayerSteersFromChatAndTheMenuAndAnotherPlayerMayNot) {
    ASSERT_NO_FATAL_FAILURE(StartModule(kSprayControlsStart)) << LastError();
    std::string printed;
    ASSERT_NO_FATAL_FAILURE(AwaitBotsPrepared(printed));

    // B may not stop A's training: the refusal is his, A hears nothing, the session goes on.
    const std::size_t completed = Received("training-completed").size();
    EXPECT_EQ(Says(1, ".spray stop", kSprayControlsBHears),
              SessionTextLines{kSprayControlsOnlyTrainingPlayer})
        << out_.str();
    EXPECT_TRUE(PreAimLinesAfter(out_.str(), kSprayControlsAHears).empty()) << out_.str();
    Run("frames 8\n");
    EXPECT_EQ(Received("training-completed").size(), completed);
    EXPECT_EQ(ModuleWords()["active"], "yes");

    // The easy tree; the round restarts a second later with its bots prepared again.
    EXPECT_EQ(ASays(".spray ai 0"), SessionTextLines{kSprayControlsEasy}) << out_.str();
    printed = out_.str();
    EXPECT_EQ(ModuleWords()["flow"], "RestartScheduled");
    EXPECT_GE(FramesUntilLine(printed, kSprayControlsAiRestart), kSprayControlsFramesPerSecond);
    EXPECT_NE(printed.find(std::string(kSessionServerCommand) + kSprayControlsEasyTree),
              std::string::npos)
        << printed;
    ASSERT_NO_FATAL_FAILURE(AwaitBotsPrepared(printed));
    EXPECT_EQ(ModuleWords()["botAi"], "0");

    // A typed name that is no map name: refused, no level change.
    EXPECT_EQ(ASays(".spray map de_a+b"), SessionTextLines{kSprayControlsMapInvalid}) << out_.str();
    Run("frames 8\n");
    EXPECT_EQ(out_.str().find("[sim] changelevel"), std::string::npos) << out_.str();
    EXPECT_EQ(ModuleWords()["map"], "de_dust2");

    // The same map: Spray starts again there, asked for by the chat command.
    EXPECT_EQ(ASays(".spray map de_dust2"), SessionTextLines{kSprayControlsRequested})
        << out_.str();
    EXPECT_TRUE(StepUntil([&] {
        return DeskHas("training-started", {R"("map":"de_dust2")", R"("source":"command")"});
    })) << ::testing::PrintToString(Received("training-started"))
        << ::testing::PrintToString(Received("training-error"));
    EXPECT_TRUE(StepUntil([&] { return ModuleWords()["player"] == "0"; }))
        << Printed("module SprayControl");

    // Another mode: Spray starts again in it.
    consoleFrom_ = Lines().size();
    EXPECT_EQ(ASays(".spray mode normal"), SessionTextLines{kSprayControlsNormal}) << out_.str();
    EXPECT_TRUE(StepUntil([&] {
        const SessionTextLines started = StartedLines();
        return !started.empty() && started.back().find(" mode=normal ") != std::string::npos;
    })) << ::testing::PrintToString(StartedLines());
    EXPECT_EQ(ModuleWords()["mode"], "normal");

    // Once the new session took A in, his scoreboard key opens the Spray menu.
    EXPECT_TRUE(StepUntil([&] { return ModuleWords()["player"] == "0"; }))
        << Printed("module SprayControl");

    out_.str("");
    Run("press 0 scoreboard\nframes 2\n");
    EXPECT_TRUE(SprayControlsShowsMenu(PreAimLinesAfter(out_.str(), kSprayControlsAsPage),
                                       kSprayControlsNormalMenu))
        << out_.str();

    const std::size_t ended = Received("training-completed").size();
    Run("say 0 .spray stop\n");
    EXPECT_TRUE(AwaitDesk("training-completed", ended + 1)) << out_.str();
    EXPECT_EQ(ModuleWords()["active"], "no");
}

// The session README.md and scripts/demo show: the wave won by three kills and restarted a second
// later, the status in chat and the menu on the scoreboard key.
TEST(SprayControlsScriptTest, TheByHandSessionWinsTheRoundAndOpensTheMenu) {
    InstalledPlugin plugin;
    const std::string text = RunScriptFile(plugin, VORELIX_SPRAY_CONTROLS_SCRIPT);
    ExpectLinesInOrder(
        text,
        {
            "[sim] > kill 3 0",
            "[sim] hud slot=0 dest=4: Pit Corner\\u{2029}Killed 3/3",
            "[sim] hud slot=0 dest=4: Pit Corner\\u{2029}Success: round "
            "completed\\u{2029}Restarting soon",
            kSprayControlsWonRestart,
            "[sim] > say 0 .spray status",
            std::string(kSprayControlsAHears) + " [Spray] Mode: Advanced (advanced)",
            std::string(kSprayControlsAHears) + " [Spray] Current scenario: 1/2 - Pit Corner",
            std::string(kSprayControlsAHears) + " [Spray] Current training player: A",
            "[sim] > press 0 scoreboard",
        },
        false);
    EXPECT_TRUE(SprayControlsShowsMenu(PreAimLinesAfter(text, kSprayControlsAsPage),
                                       kSprayControlsAdvancedMenu))
        << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
