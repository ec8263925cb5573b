// The developers' bot pool on the product plug-in with no options: de_dust2, A (slot 0) on T and
// B (slot 1) on the spectators. The desk's start runs the pool's server lines (the empty bot name
// prefix and the idle tree between two cache clears among the commands), removes the map's bomb
// targets and buy zones, and within five seconds of game time keeps six bots on CT, the quota in
// fill mode six above the humans on a team; the desk hears "DevBotPool started; seeding CT bot
// pool." and later "DevBotPool bot pool is stable.". Then ".devbot" from chat: the usage and count
// errors by their texts; "sub" with more than the bots hides them all dead at the fixed point, and
// no pass replaces them; "add 1" brings one back alive where it stood; "add" with none hidden is
// refused; B reads the status and may not hide; a killed bot is back after "respawnall"; once the
// desk stopped the pool ".devbot" is ordinary chat. Then the by-hand session of
// sim/scripts/dev_bot_pool.vsim.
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

namespace vorelix::sim::testing {
namespace {

constexpr char kDevBotPoolStarted[] =
    R"("progress":10,"message":"DevBotPool started; seeding CT bot pool.")";
constexpr char kDevBotPoolStable[] = R"("progress":50,"message":"DevBotPool bot pool is stable.")";
constexpr std::string_view kDevBotPoolAHears = "[sim] hud slot=0 dest=3: ";
constexpr std::string_view kDevBotPoolBHears = "[sim] hud slot=1 dest=3: ";
constexpr char kDevBotPoolUsage[] =
    "DevBotPool: .devbot add [count] | sub [count] | respawn [count] | respawnall | status";
constexpr char kDevBotPoolBadCount[] = "DevBotPool count must be a positive integer.";
constexpr char kDevBotPoolTwoCounts[] = "DevBotPool command accepts at most one count argument.";
constexpr char kDevBotPoolNoneHidden[] =
    "DevBotPool add failed: No hidden dead Bot is available; use .devbot sub first.";
constexpr char kDevBotPoolOnlyTrainingPlayer[] = "Only the training player can do that.";
// Where a hidden bot lies, as `pawn` prints it.
constexpr char kDevBotPoolHideOrigin[] = "1441.03,-108.58,-32.00";
// The game's 64 ticks a second: five seconds of game time.
constexpr long kDevBotPoolFiveSeconds = 5 * 64;
constexpr int kDevBotPoolFrameLimit = 2048;

// A bot as `players` and `pawn` show it.
struct DevBotPoolListedBot {
    int slot = -1;
    std::string team;
    std::string alive;
};

// The tick a `frames` command printed last ("[sim] tick N"); -1 without one.
long DevBotPoolTick(const std::string& printed) {
    const std::vector<std::string> ticks = PreAimLinesAfter(printed, "[sim] tick ");
    return ticks.empty() ? -1 : std::stol(ticks.back());
}

class DevBotPoolTest : public ModuleSessionTest {
  protected:
    DevBotPoolTest() : ModuleSessionTest({"DevBotPool", "de_dust2", kDevBotPoolStarted}) {}

    // A on T: the bots play CT. The second human the session's set-up connected (slot 1, B)
    // watches from the spectators.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ModuleSessionTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(Run("team 0 t\nspawn 0\nteam 1 spec\nframes 2\n"));
        const std::string players = Printed("players");
        ASSERT_NE(players.find("[sim] players ready=yes listed=2 bots=0"), std::string::npos)
            << players;
    }

    // The bots `players` lists, in slot order.
    std::vector<DevBotPoolListedBot> Bots() {
        std::vector<DevBotPoolListedBot> bots;
        for (const std::string& line : PreAimLinesAfter(Printed("players"), "[sim] player ")) {
            SessionWords words = PreAimStatusWords(line);
            if (words["bot"] == "yes") {
                bots.push_back({std::stoi(words["slot"]), words["team"], words["alive"]});
            }
        }
        return bots;
    }
    // `pawn SLOT`'s words (origin, lifeState, ...).
    SessionWords Pawn(int slot) {
        const SessionTextLines lines =
            PreAimLinesAfter(Printed("pawn " + std::to_string(slot)), "[sim] pawn ");
        return lines.empty() ? SessionWords{} : PreAimStatusWords(lines.front());
    }
    // Whether six bots stand on CT, alive.
    bool SixBotsOnCt() {
        const std::vector<DevBotPoolListedBot> bots = Bots();
        return bots.size() == 6 &&
               std::all_of(bots.begin(), bots.end(), [](const DevBotPoolListedBot& bot) {
                   return bot.team == "3" && bot.alive == "yes";
               });
    }
    // One frame at a time until `done` holds, the frames' output kept in `printed`; false after
    // kDevBotPoolFrameLimit frames.
    template <class Done>
    bool FramesUntil(std::string& printed, Done done) {
        for (int frame = 0; frame < kDevBotPoolFrameLimit; ++frame) {
            if (done()) {
                return true;
            }
            printed += Printed("frames 1");
        }
        return done();
    }
    // The desk's start, then frames until six bots stand on CT: what the start and the frames
    // printed, and the game ticks they took from the start's line.
    void StartPool(std::string& printed, long& ticks) {
        const long before = DevBotPoolTick(Printed("frames 1"));
        // The coordinator's "training-started" is the only one: the pool publishes no state.
        const std::size_t started = Received("training-started").size() + 1;
        out_.str("");
        Run("desk start-training DevBotPool de_dust2\nawait training-started " +
            std::to_string(started) + "\n");
        printed = out_.str();
        ASSERT_TRUE(DeskHasStarted()) << LastError();
        ASSERT_TRUE(FramesUntil(printed, [&] { return SixBotsOnCt(); })) << Printed("players");
        ticks = DevBotPoolTick(printed) - before;
    }
    bool DeskHasStarted() {
        const std::vector<std::string> started = Received("training-started");
        return std::any_of(started.begin(), started.end(), [](const std::string& payload) {
            return payload.find(R"("module":"DevBotPool")") != std::string::npos;
        });
    }
    // What the player in `slot` hears in chat (the lines after `hears`) when he says `text`.
    SessionTextLines Says(int slot, std::string_view text, std::string_view hears) {
        out_.str("");
        Run("say " + std::to_string(slot) + " " + std::string(text) + "\n");
        return PreAimLinesAfter(out_.str(), hears);
    }
    SessionTextLines ASays(std::string_view text) { return Says(0, text, kDevBotPoolAHears); }
    // The index of the first progress message holding `fragment`; the count when none does.
    std::size_t ProgressIndex(std::string_view fragment) {
        const std::vector<std::string> progress = Received("training-progress");
        return static_cast<std::size_t>(std::find_if(progress.begin(), progress.end(),
                                                     [&](const std::string& payload) {
                                                         return payload.find(fragment) !=
                                                                std::string::npos;
                                                     }) -
                                        progress.begin());
    }
};

TEST_F(DevBotPoolTest, TheStartSetsTheServerUpAndKeepsSixBotsOnCtWithinFiveSeconds) {
    EXPECT_NE(Printed("entities func_bomb_target").find("func_bomb_target"), std::string::npos);
    EXPECT_NE(Printed("entities func_buyzone").find("func_buyzone"), std::string::npos);

    std::string printed;
    long ticks = 0;
    ASSERT_NO_FATAL_FAILURE(StartPool(printed, ticks));
    EXPECT_LE(ticks, kDevBotPoolFiveSeconds) << printed;

    // The start's engine commands: the empty name prefix, then the idle tree between two cache
    // clears (the console variables are set, no command).
    const std::string command(kSessionServerCommand);
    ExpectLinesInOrder(printed,
                       {
                           command + "bot_prefix \"\"",
                           command + "mp_bot_ai_bt_clear_cache",
                           command + "mp_bot_ai_bt \"scripts/ai/_v/20/nades/trees/nades_idle.kv3\"",
                           command + "mp_bot_ai_bt_clear_cache",
                           command + "mp_warmup_end",
                       },
                       true);
    // The game's name prefix is empty, not two quote characters.
    EXPECT_NE(Printed("cvar bot_prefix").find("[sim] cvar bot_prefix= "), std::string::npos);

    // The map's objectives are gone.
    EXPECT_EQ(Printed("entities func_bomb_target").find("func_bomb_target "), std::string::npos);
    EXPECT_EQ(Printed("entities func_buyzone").find("func_buyzone "), std::string::npos);

    // Seeding first, then the stable pool; more time keeps it so.
    EXPECT_TRUE(FramesUntil(printed, [&] {
        return ProgressIndex(kDevBotPoolStable) < Received("training-progress").size();
    })) << ::testing::PrintToString(Received("training-progress"));
    EXPECT_LT(ProgressIndex(kDevBotPoolStarted), ProgressIndex(kDevBotPoolStable));
    Run("frames 320\n");
    EXPECT_TRUE(SixBotsOnCt()) << Printed("players");

    // The status: two humans, six bots alive, the quota six above the one human on a team.
    EXPECT_EQ(ASays(".devbot status"),
              SessionTextLines{"DevBotPool: humans=2 bots=6 aliveBots=6 deadBots=0 hiddenBots=0 "
                               "desired=6 quotaMode=fill quota=7"})
        << out_.str();
    SessionWords words = ModuleWords();
    EXPECT_EQ(words["running"], "yes");
    EXPECT_EQ(words["botTeam"], "3");
    EXPECT_EQ(words["hidden"], "0");
}

TEST_F(DevBotPoolTest, DevbotHidesRestoresAndRespawnsForTheTrainingPlayerAlone) {
    std::string printed;
    long ticks = 0;
    ASSERT_NO_FATAL_FAILURE(StartPool(printed, ticks));
    EXPECT_TRUE(FramesUntil(printed, [&] {
        return ProgressIndex(kDevBotPoolStable) < Received("training-progress").size();
    })) << ::testing::PrintToString(Received("training-progress"));

    // The usage and the count errors, word for word.
    const struct {
        const char* line;
        const char* reply;
    } kErrors[] = {
        {".devbot", kDevBotPoolUsage},
        {"!dbp help", kDevBotPoolUsage},
        {".devbot fly", kDevBotPoolUsage},
        {".devbot sub 0", kDevBotPoolBadCount},
        {".devbot add -1", kDevBotPoolBadCount},
        {".dbp sub two", kDevBotPoolBadCount},
        {".devbot sub 1 2", kDevBotPoolTwoCounts},
    };
    for (const auto& error : kErrors) {
        EXPECT_EQ(ASays(error.line), SessionTextLines{error.reply}) << error.line << out_.str();
    }
    EXPECT_EQ(ASays(".devbot add"), SessionTextLines{kDevBotPoolNoneHidden}) << out_.str();

    // B reads the status but may not hide a bot.
    EXPECT_EQ(Says(1, ".devbot status", kDevBotPoolBHears),
              SessionTextLines{"DevBotPool: humans=2 bots=6 aliveBots=6 deadBots=0 hiddenBots=0 "
                               "desired=6 quotaMode=fill quota=7"})
        << out_.str();
    EXPECT_EQ(Says(1, ".devbot sub", kDevBotPoolBHears),
              SessionTextLines{kDevBotPoolOnlyTrainingPlayer})
        << out_.str();
    EXPECT_TRUE(PreAimLinesAfter(out_.str(), kDevBotPoolAHears).empty()) << out_.str();
    EXPECT_EQ(ModuleWords()["hidden"], "0");

    // Each bot somewhere of its own, then more hidden than there are: all six, dead at the
    // fixed point.
    std::vector<DevBotPoolListedBot> bots = Bots();
    ASSERT_EQ(bots.size(), 6u);
    std::vector<std::string> stood;
    for (const DevBotPoolListedBot& bot : bots) {
        const int x = 100 * bot.slot;
        Run("setpos " + std::to_string(bot.slot) + " " + std::to_string(x) + " -" +
            std::to_string(x) + " 16\n");
        stood.push_back(Pawn(bot.slot)["origin"]);
    }
    EXPECT_EQ(ASays(".devbot sub 9"), SessionTextLines{"DevBotPool: sub requested=9 hidden=6"})
        << out_.str();
    for (const DevBotPoolListedBot& bot : bots) {
        SessionWords pawn = Pawn(bot.slot);
        EXPECT_EQ(pawn["lifeState"], "2") << bot.slot;
        EXPECT_EQ(pawn["origin"], kDevBotPoolHideOrigin) << bot.slot;
    }
    // No pass replaces them: more than the periodic audit's two seconds later, the same six.
    out_.str("");
    Run("frames 320\n");
    EXPECT_EQ(out_.str().find("bot_add"), std::string::npos) << out_.str();
    bots = Bots();
    ASSERT_EQ(bots.size(), 6u) << Printed("players");
    EXPECT_TRUE(std::all_of(bots.begin(), bots.end(), [](const DevBotPoolListedBot& bot) {
        return bot.alive == "no";
    })) << Printed("players");
    EXPECT_EQ(ModuleWords()["hidden"], "6");

    // One back, alive where it stood; the others stay hidden.
    EXPECT_EQ(ASays(".devbot add 1"), SessionTextLines{"DevBotPool: add requested=1 restored=1"})
        << out_.str();
    int restored = -1;
    for (std::size_t i = 0; i < bots.size(); ++i) {
        SessionWords pawn = Pawn(bots[i].slot);
        if (pawn["lifeState"] == "0") {
            EXPECT_EQ(restored, -1) << bots[i].slot;
            restored = bots[i].slot;
            EXPECT_EQ(pawn["origin"], stood[i]) << bots[i].slot;
        } else {
            EXPECT_EQ(pawn["origin"], kDevBotPoolHideOrigin) << bots[i].slot;
        }
    }
    ASSERT_NE(restored, -1);
    EXPECT_EQ(ModuleWords()["hidden"], "5");

    // Killed, the restored bot comes back with respawnall; the hidden stay dead.
    Run("kill " + std::to_string(restored) + "\nframes 2\n");
    EXPECT_EQ(Pawn(restored)["lifeState"], "2");
    EXPECT_EQ(ASays(".devbot respawnall"),
              SessionTextLines{"DevBotPool: respawnall requested; restored=1 failed=0"})
        << out_.str();
    Run("frames 2\n");
    for (const DevBotPoolListedBot& bot : Bots()) {
        EXPECT_EQ(bot.alive, bot.slot == restored ? "yes" : "no") << bot.slot;
    }

    // The rest back; then none is hidden.
    EXPECT_EQ(ASays(".devbot add 9"), SessionTextLines{"DevBotPool: add requested=9 restored=5"})
        << out_.str();
    EXPECT_EQ(ASays(".devbot add"), SessionTextLines{kDevBotPoolNoneHidden}) << out_.str();
    EXPECT_EQ(ModuleWords()["hidden"], "0");

    // Once the desk stopped the pool, ".devbot" is ordinary chat.
    StopModule();
    out_.str("");
    Run("say 0 .devbot status\n");
    EXPECT_NE(out_.str().find("[sim] chat slot=0: .devbot status"), std::string::npos)
        << out_.str();
    EXPECT_TRUE(PreAimLinesAfter(out_.str(), kDevBotPoolAHears).empty()) << out_.str();
    EXPECT_EQ(ModuleWords()["running"], "no");
}

// The session README.md and scripts/demo show: six bots on CT, the status in chat, two hidden and
// one back.
TEST(DevBotPoolScriptTest, TheByHandSessionSeedsSixBotsAndHidesTwo) {
    InstalledPlugin plugin;
    const std::string text = RunScriptFile(plugin, VORELIX_DEV_BOT_POOL_SCRIPT);
    ExpectLinesInOrder(
        text,
        {
            "[sim] server command: bot_prefix \"\"",
            "[sim] server command: mp_bot_ai_bt_clear_cache",
            "[sim] players ready=yes listed=7 bots=6 alive=7 firstHuman=0",
            "[sim] > say 0 .devbot status",
            std::string(kDevBotPoolAHears) +
                "DevBotPool: humans=1 bots=6 aliveBots=6 deadBots=0 hiddenBots=0 desired=6 "
                "quotaMode=fill quota=7",
            std::string(kDevBotPoolAHears) + "DevBotPool: sub requested=2 hidden=2",
            "[sim] pawn slot=1 ",
            std::string(kDevBotPoolAHears) + "DevBotPool: add requested=1 restored=1",
            "[sim] module DevBotPool running=yes session=1 botTeam=3 hidden=1 switchPending=no",
        },
        false);
    EXPECT_NE(text.find(kDevBotPoolStable), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
