// The Sniper controls on the simulated server in the test process, with the process clock held.
// A session is brought to a ready round with its target bot through the probes and the staged
// preparation (the server's frames run, the bots it adds join and the kicked ones leave), then
// steered as the player steers it, through his chat lines (".sniper next", ".next",
// ".sniper prev", ".sniper restart", ".sniper ai N") and the Sniper menu opened with the menu key
// ("Next", "Previous", "Restart current scenario", the Bot AI page's levels), his answers read in
// his chat and on his centre panel: the next and previous scenario through the training order
// and its position snapshots, the player on the spectators refused, the round restarted for a
// living and a dead player, and the Bot AI difficulty re-applied when unchanged and otherwise
// changed with the bot kicked (respawned when it cannot be) and the path restarted: at once from
// chat, or after the menu's second in restart_scheduled, which a new round, another change,
// another path or another session silences. A difficulty outside 0..3 and one set without a
// session, which neither the chat nor the menu passes on, go to the operation directly.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/server/engine_interfaces.h"
#include "engine/server/engine_service.h"
#include "os/thread.h"
#include "ui/chat_color_tags.h"
#include "ui/menu_service.h"
#include "unit/sniper/sniper_controls_sim_fixture.h"
#include "unit/sniper/sniper_module_access.h"

namespace vorelix::sniper {
namespace {

using ControlsAccess = SniperModuleAccess;

constexpr std::int64_t kControlsTestFrameNs = 10'000'000;
constexpr std::int64_t kControlsTestSecondNs = 1'000'000'000;
constexpr std::string_view kControlsTestRestartText =
    "[Sniper] Difficulty updated; restarting current scenario in 1 second.";

std::string ControlsTestTreeLine(std::string_view level) {
    return "mp_bot_ai_bt \"scripts/ai/_v/20/sniper_training/trees/sniper_training_" +
           std::string(level) + ".kv3\"";
}

class SniperControlsTest : public SniperControlsSimTest {
  protected:
    // The English bundle names the menu's rows.
    SniperControlsTest() : SniperControlsSimTest("0000000000000101.jsonc") {}

    // A session on "mid" (a reconfigure: no entry countdown) with the human "Ann" on CT and,
    // unless `with_bot` is false, the bot "Target" on T; frames until its round is ready.
    void BeginReady(std::string_view locale = "en", bool with_bot = true) {
        training::StartTrainingPayload payload = Payload();
        payload.targetId = "mid";
        payload.locale = std::string(locale);
        std::string error;
        logMark_ = log_.lines().size();
        ASSERT_TRUE(module_->Reconfigure(payload, ++session_, error)) << error;
        Frame();  // the start's kick of every bot runs
        player_ = JoinSpawned("Ann", false, 3);
        if (with_bot) {
            bot_ = JoinSpawned("Target", true, 2);
        }
        engine_->Server().ClearCalls();
        sniperClock_.Advance(kControlsTestSecondNs);  // the bot world settles
        if (with_bot) {
            ASSERT_TRUE(FramesUntil([this] { return Playing(); })) << module_->StatusLine();
            ASSERT_EQ(module_->State().publishedBot.sessionId, bot_.sessionId);
        }
    }

    // One frame 10 ms on: the wall-clock tasks, then, with `serverFrames_`, the server's end of
    // frame (the bots asked for join, the commands run) and the sessions it opened and closed.
    void Frame() {
        sniperClock_.Advance(kControlsTestFrameNs);
        registry_.mainScheduler.Run(sniperClock_.SteadyNanoseconds(), 128);
        if (serverFrames_) {
            engine_->Server().RunFrame();
        }
        Sessions();
    }
    // Frames until `done` holds, at most `ms` of them; whether it held.
    bool FramesUntil(const std::function<bool()>& done, std::int64_t ms = 10'000) {
        for (std::int64_t i = 0; i < ms * 1'000'000 / kControlsTestFrameNs && !done(); ++i) {
            Frame();
        }
        return done();
    }
    void Frames(std::int64_t ms) {
        FramesUntil([] { return false; }, ms);
    }

    // The round is ready or under way with a prepared bot, no preparation running.
    bool Playing() const {
        const SniperRoundState round = module_->State().roundState;
        return module_->State().managedBotReady &&
               module_->StatusLine().find(" preparing=no ") != std::string::npos &&
               (round == SniperRoundState::kReady || round == SniperRoundState::kCountdown ||
                round == SniperRoundState::kActive);
    }
    SniperRoundState Round() const { return module_->State().roundState; }
    std::uint64_t Restarts() const { return module_->State().restarts; }

    // ---- What the player says and selects, and what he is told ----

    // `text` said by the player in chat, which a handler must take; a bot the line kicked has
    // left by the time it returns.
    void Say(std::string_view text) {
        EXPECT_TRUE(SniperControlsSimTest::Say(player_, text)) << text;
        Sessions();
    }
    // What the player was told in chat while he said `text`.
    SniperSimLines Replies(std::string_view text) {
        return ChatDuring(player_, [&] { Say(text); });
    }

    // The menu key opens the main page; his movement keys then go through `rows` in turn, each
    // selected once the cursor is on it. A bot the selection kicked has left when it returns.
    void Select(std::initializer_list<std::string_view> rows) {
        ASSERT_NO_FATAL_FAILURE(OpenMain(player_));
        for (const std::string_view label : rows) {
            ASSERT_TRUE(MenuOpen(player_)) << label;
            ASSERT_NO_FATAL_FAILURE(Choose(player_, label));
        }
        Sessions();
    }
    // What the player was told in chat while he selected `rows` from the main page.
    SniperSimLines MenuReplies(std::initializer_list<std::string_view> rows) {
        return ChatDuring(player_, [&] { Select(rows); });
    }
    // The Bot AI page's row `level` (its label as the page shows it) selected from the main
    // page; the centre texts he was shown meanwhile.
    SniperSimLines ChooseLevel(std::string_view level) {
        const std::size_t before = CentreTexts(player_.slot).size();
        Select({"Bot AI: " + std::string(BotAiLabel()), level});
        SniperSimLines after = CentreTexts(player_.slot);
        after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before));
        return after;
    }
    // The main page's name of the difficulty in play.
    std::string_view BotAiLabel() const {
        constexpr std::string_view kLevels[] = {"Easy", "Standard", "Hard", "Expert"};
        return kLevels[static_cast<std::size_t>(module_->BotAiDifficulty())];
    }

    std::size_t CommandCount(std::size_t mark, std::string_view line) const {
        std::size_t count = 0;
        for (const std::string& command : CommandsSince(mark)) {
            count += command == line ? 1 : 0;
        }
        return count;
    }
    std::size_t TreeLines(std::size_t mark) const {
        std::size_t count = 0;
        for (const std::string& command : CommandsSince(mark)) {
            count += command.starts_with("mp_bot_ai_bt \"") ? 1 : 0;
        }
        return count;
    }
    // The log's lines since the session began that hold `text` (the log spans the rows of a
    // table).
    std::size_t LogCount(std::string_view text) const {
        std::size_t count = 0;
        const std::vector<std::string>& lines = log_.lines();
        for (std::size_t i = logMark_; i < lines.size(); ++i) {
            count += lines[i].find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }
    void Kill(const players::PlayerRef& player) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    }
    bool Alive(const players::PlayerRef& player) {
        bool alive = false;
        std::string error;
        return players_.IsAlive(player, alive, error) && alive;
    }

    std::uint64_t session_ = 10;
    std::size_t logMark_ = 0;
    bool serverFrames_ = true;
    players::PlayerRef player_;
    players::PlayerRef bot_;
};

// ---- Scenario steps and the round restart -------------------------------------------------------

TEST_F(SniperControlsTest, StepsWalkTheTrainingOrderAndComeBackToWhatEachPositionPlayed) {
    BeginReady();
    EXPECT_EQ(Replies(".sniper prev"),
              SniperChatLines({"No previous training scene is available."}));
    EXPECT_EQ(ControlsAccess::Order(*module_).Current(), 0u);

    struct Played {
        std::string scenario;
        std::string path;
    };
    // One step by chat or menu: the one line he is told names the scenario the preparation took.
    const auto step = [&](const std::function<SniperSimLines()>& steer) {
        const SniperSimLines told = steer();
        if (!FramesUntil([this] { return Playing(); })) {
            ADD_FAILURE() << module_->StatusLine();
            return Played{};
        }
        // Each step goes to another scenario: its name alone.
        EXPECT_EQ(told, SniperChatLines(
                            {PathSwitchQueuedMessage(ControlsAccess::ActiveScenario(*module_),
                                                     ControlsAccess::ActivePath(*module_), true)}));
        return Played{module_->State().scenarioId, module_->State().pathId};
    };
    const Played first = step([this] { return Replies(".sniper next"); });
    EXPECT_NE(first.scenario, "mid");
    const Played second = step([this] { return Replies(".next"); });
    EXPECT_NE(second.scenario, first.scenario);
    EXPECT_EQ(ControlsAccess::Order(*module_).Current(), 2u);

    const Played back = step([this] { return MenuReplies({"Previous"}); });
    EXPECT_EQ(ControlsAccess::Order(*module_).Current(), 1u);
    EXPECT_EQ(back.scenario, first.scenario);
    EXPECT_EQ(back.path, first.path);
    const Played again = step([this] { return MenuReplies({"Next"}); });
    EXPECT_EQ(ControlsAccess::Order(*module_).Current(), 2u);
    EXPECT_EQ(again.scenario, second.scenario);
    EXPECT_EQ(again.path, second.path);
    EXPECT_EQ(module_->State().pathSwitches, 4u);
}

// The training player moved to the spectators is still the one bound, so the chat and the menu
// hand his step and his restart on; the operations refuse them.
TEST_F(SniperControlsTest, ThePlayerOnTheSpectatorsIsRefusedStepsAndRestarts) {
    constexpr std::string_view kSwitch = "[Sniper] Switch requires a real player on T or CT.";
    constexpr std::string_view kRestart = "[Sniper] Restart requires a real player on T or CT.";
    BeginReady();
    const std::string scenario = module_->State().scenarioId;
    std::string error;
    ASSERT_TRUE(engine_->Server().SetTeam(player_.slot, 1, error)) << error;
    struct Row {
        std::function<SniperSimLines()> steer;
        std::string_view told;
    };
    const Row rows[] = {
        {[this] { return Replies(".sniper next"); }, kSwitch},
        {[this] { return Replies(".sniper prev"); }, kSwitch},
        {[this] { return Replies(".sniper restart"); }, kRestart},
        {[this] { return MenuReplies({"Next"}); }, kSwitch},
        {[this] { return MenuReplies({"Restart current scenario"}); }, kRestart},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.told);
        EXPECT_EQ(row.steer(), SniperChatLines({row.told}));
    }
    EXPECT_EQ(module_->State().scenarioId, scenario);
    EXPECT_EQ(ControlsAccess::Order(*module_).Current(), 0u);
    EXPECT_EQ(module_->State().pathSwitches, 0u);
    EXPECT_EQ(Restarts(), 0u);
    EXPECT_EQ(module_->State().lastError, kRestart) << "each refusal reported";
}

TEST_F(SniperControlsTest, ARestartPreparesTheRoundAgainAndADeadPlayerIsRespawnedFirst) {
    BeginReady();
    const std::string path = module_->State().pathId;
    EXPECT_EQ(Replies(".sniper restart"), SniperChatLines({"[Sniper] Round restart queued."}));
    EXPECT_EQ(Restarts(), 1u);
    EXPECT_NE(module_->StatusLine().find(" preparing=yes "), std::string::npos);
    ASSERT_TRUE(FramesUntil([this] { return Playing(); })) << module_->StatusLine();
    EXPECT_EQ(module_->State().pathId, path) << "no round was won: the cycle's first path again";

    // Dead, through the menu: respawned at once, the round reset; the player ready probe
    // prepares it after.
    Kill(player_);
    EXPECT_EQ(MenuReplies({"Restart current scenario"}),
              SniperChatLines({"[Sniper] Round will restart after spawn."}));
    EXPECT_TRUE(Alive(player_));
    EXPECT_EQ(Restarts(), 2u);
    EXPECT_EQ(Round(), SniperRoundState::kPreparing);
    EXPECT_EQ(module_->State().roundsLost, 1u) << "the death ended the round before";
    ASSERT_TRUE(FramesUntil([this] { return Playing(); })) << module_->StatusLine();
    EXPECT_EQ(module_->State().pathId, path);
    EXPECT_EQ(module_->State().roundsLost, 1u) << "the reset round's transition never ran";
    EXPECT_EQ(Restarts(), 2u);
}

// ---- The Bot AI difficulty ----------------------------------------------------------------------

// The chat and the menu pass only 0..3 and only during a session: the clamp and the keeping
// without one are the operation's own.
TEST_F(SniperControlsTest, ADifficultyIsClampedAndWithoutASessionKeptForTheNextStart) {
    struct Row {
        std::int64_t requested;
        std::int64_t stored;
    };
    const Row rows[] = {{4, 3},
                        {std::numeric_limits<std::int64_t>::max(), 3},
                        {-1, 0},
                        {std::numeric_limits<std::int64_t>::min(), 0},
                        {2, 2}};
    const std::size_t mark = CommandMark();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.requested);
        std::string error = "stale";
        EXPECT_TRUE(ControlsAccess::SetBotAiDifficultyAfter(*module_, row.requested, 1000, error));
        EXPECT_EQ(error, "");
        EXPECT_EQ(module_->BotAiDifficulty(), row.stored);
        EXPECT_EQ(module_->State().botAiDifficultyPreference, row.stored);
    }
    EXPECT_TRUE(CommandsSince(mark).empty()) << "no tree without a session";
    Frames(2000);
    EXPECT_EQ(Restarts(), 0u);

    // The next start without a difficulty of its own takes the kept one.
    std::string error;
    ASSERT_TRUE(module_->Start(Payload(), false, 40, error)) << error;
    EXPECT_EQ(CommandCount(mark, ControlsTestTreeLine("hard")), 1u);
    EXPECT_EQ(module_->BotAiDifficulty(), 2);
}

TEST_F(SniperControlsTest, TheSameDifficultyAgainOnlyReappliesTheTree) {
    BeginReady();
    struct Row {
        const char* name;
        std::function<void()> choose;
    };
    const Row rows[] = {
        {"chat",
         [this] {
             EXPECT_EQ(Replies(".sniper ai 1"),
                       SniperChatLines({"[Sniper] Difficulty updated to Standard."}));
         }},
        {"menu",
         [this] {
             EXPECT_EQ(ChooseLevel("Standard (current)"),
                       SniperSimLines{"Difficulty changed to Standard"});
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t mark = CommandMark();
        row.choose();
        EXPECT_EQ(TreeLines(mark), 1u);
        EXPECT_EQ(CommandCount(mark, ControlsTestTreeLine("normal")), 1u);
        Frames(1500);
        EXPECT_TRUE(Playing());
        EXPECT_EQ(module_->State().publishedBot.sessionId, bot_.sessionId);
        EXPECT_TRUE(players_.IsBot(bot_)) << "not kicked";
        EXPECT_EQ(module_->State().botRecreations, 0u);
        EXPECT_EQ(Restarts(), 0u);
        EXPECT_EQ(Progress(35, kControlsTestRestartText), 0u);
    }
}

// The chat's change: the bot kicked and the path restarted at once, for a living player through
// the preparation and for a dead one after his respawn.
TEST_F(SniperControlsTest, AChatChangeRestartsThePathAtOnceWithANewBot) {
    for (const bool dead : {false, true}) {
        SCOPED_TRACE(dead ? "dead player" : "living player");
        TearDown();
        SetUp();
        BeginReady();
        ASSERT_FALSE(HasFatalFailure());
        const std::string scenario = module_->State().scenarioId;
        const std::int32_t path = module_->State().pathIndex;
        if (dead) {
            Kill(player_);
        }
        const std::size_t mark = CommandMark();
        EXPECT_EQ(Replies(".sniper ai 3"),
                  SniperChatLines({"[Sniper] Difficulty updated to Expert."}));
        EXPECT_EQ(module_->BotAiDifficulty(), 3);
        EXPECT_EQ(CommandCount(mark, ControlsTestTreeLine("expert")), 1u);
        EXPECT_FALSE(players_.IsBot(bot_)) << "kicked";
        EXPECT_FALSE(module_->State().botBound);
        EXPECT_EQ(module_->State().publishedBot.slot, -1);
        EXPECT_EQ(module_->State().botRecreations, 1u);
        EXPECT_EQ(Restarts(), 1u);
        EXPECT_EQ(Progress(35, kControlsTestRestartText), 0u);
        EXPECT_EQ(Progress(12, "[Sniper] Waiting for player spawn."), dead ? 1u : 0u);
        EXPECT_TRUE(Alive(player_));

        ASSERT_TRUE(FramesUntil([this] { return Playing(); })) << module_->StatusLine();
        EXPECT_NE(module_->State().publishedBot.sessionId, bot_.sessionId);
        EXPECT_EQ(CommandCount(mark, "bot_add"), 1u);
        EXPECT_EQ(module_->State().scenarioId, scenario);
        EXPECT_EQ(module_->State().pathIndex, path);
        EXPECT_EQ(Restarts(), 1u);
        EXPECT_EQ(module_->State().roundsLost, dead ? 1u : 0u);
    }
}

// The menu's change: progress 35 in the session's language, restart_scheduled for exactly a
// second with no bot asked for, then the same path with a new bot.
TEST_F(SniperControlsTest, AMenuChangeRestartsTheSamePathASecondLaterWithANewBot) {
    constexpr std::string_view kRussian =
        "[Снайпер] Сложность изменена; перезапуск через 1 секунду.";
    std::string error;
    ASSERT_TRUE(others_.localizer.StoreBundle(
        "ru", R"({"sniper.progress.difficultyRestart":")" + std::string(kRussian) + "\"}", error))
        << error;
    BeginReady("ru");
    const std::int32_t path = module_->State().pathIndex;
    const std::size_t mark = CommandMark();
    const std::int64_t changed = sniperClock_.SteadyNanoseconds();
    EXPECT_EQ(ChooseLevel("Easy"),
              SniperSimLines{"Difficulty changed to Easy\xE2\x80\xA9Restarting current scenario in "
                             "1 second"});
    EXPECT_EQ(module_->BotAiDifficulty(), 0);
    EXPECT_EQ(CommandCount(mark, ControlsTestTreeLine("easy")), 1u);
    EXPECT_EQ(Round(), SniperRoundState::kRestartScheduled);
    EXPECT_EQ(Progress(35, kRussian), 1u);
    EXPECT_FALSE(players_.IsBot(bot_)) << "kicked at once";
    EXPECT_EQ(Restarts(), 0u);

    ASSERT_TRUE(FramesUntil([this] { return Restarts() == 1; }, 2000));
    const std::int64_t waited = sniperClock_.SteadyNanoseconds() - changed;
    EXPECT_GE(waited, kControlsTestSecondNs);
    EXPECT_LE(waited, kControlsTestSecondNs + 2 * kControlsTestFrameNs);
    EXPECT_EQ(CommandCount(mark, "bot_add"), 0u) << "the bot probe waits in restart_scheduled";

    ASSERT_TRUE(FramesUntil([this] { return Playing(); })) << module_->StatusLine();
    EXPECT_NE(module_->State().publishedBot.sessionId, bot_.sessionId);
    EXPECT_EQ(CommandCount(mark, "bot_add"), 1u);
    EXPECT_EQ(module_->State().pathIndex, path);
    EXPECT_EQ(Restarts(), 1u);
}

TEST_F(SniperControlsTest, ADelayedRestartIsSilencedByWhatChangesDuringItsWait) {
    struct Row {
        const char* name;
        std::function<void()> change;  // half a second into the wait
        std::uint64_t restartsAt1200;
        std::uint64_t restartsAt2600;
    };
    const std::vector<Row> rows = {
        {"a new round: the player's restart",
         [this] {
             EXPECT_EQ(Replies(".sniper restart"),
                       SniperChatLines({"[Sniper] Round restart queued."}));
         },
         1, 1},
        {"another difficulty from the menu: its own restart a second after it",
         [this] { EXPECT_EQ(ChooseLevel("Hard").size(), 1u); }, 0, 1},
        {"another scenario and path: the player's next",
         [this] { EXPECT_EQ(Replies(".next").size(), 1u); }, 0, 0},
        // Every step and restart the player asks for begins a new round as well; the path alone
        // changes only here.
        {"another path alone",
         [this] {
             std::string error;
             const std::uint64_t other = module_->State().pathIndex == 0 ? 1 : 0;
             EXPECT_TRUE(ControlsAccess::SelectPath(*module_, other, error)) << error;
         },
         0, 0},
        {"a new session",
         [this] {
             training::StartTrainingPayload payload = Payload();
             payload.targetId = "mid";
             std::string error;
             EXPECT_TRUE(module_->Reconfigure(payload, ++session_, error)) << error;
         },
         0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        BeginReady();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(ChooseLevel("Expert").size(), 1u);
        ASSERT_EQ(Round(), SniperRoundState::kRestartScheduled);
        Frames(500);
        row.change();
        Frames(700);
        EXPECT_EQ(Restarts(), row.restartsAt1200);
        Frames(1400);
        EXPECT_EQ(Restarts(), row.restartsAt2600);
    }
}

// A kick the engine refuses falls back to respawning the same bot; a bot already gone (its
// session ended before the module looked) can be neither kicked nor respawned and the next
// preparation asks for a new one. Either way the path restarts.
TEST_F(SniperControlsTest, ABotThatCannotBeKickedIsRespawnedOrReplacedByTheNextPreparation) {
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "the bot gone" : "the kick refused");
        TearDown();
        SetUp();
        BeginReady();
        ASSERT_FALSE(HasFatalFailure());
        // The kick goes through the engine's server interface, which the tree also needs: the
        // tree is sent through an engine service of its own while the interface is withdrawn.
        engine::EngineInterfaces kept = interfaces_;
        engine::EngineService tree_engine;
        tree_engine.Bind(&kept, os::CurrentThreadId());
        others_.aiProfile.BindEngine(tree_engine);
        if (gone) {
            players_.EndSession(bot_.slot);
        } else {
            interfaces_.Set(engine::EngineInterfaceId::kEngineServer, nullptr);
        }
        const SniperSimLines told = Replies(".sniper ai 2");
        interfaces_ = kept;
        others_.aiProfile.BindEngine(engineService_);
        EXPECT_EQ(told, SniperChatLines({"[Sniper] Difficulty updated to Hard."}));
        EXPECT_EQ(LogCount("bot provisioning failed event=bot-provision-kick-failed "
                           "owner=SniperTraining reason=kick-bot slot=" +
                           std::to_string(bot_.slot)),
                  1u);
        EXPECT_EQ(LogCount("event=bot-provision-respawn-failed owner=SniperTraining "
                           "reason=respawn"),
                  gone ? 1u : 0u);
        EXPECT_EQ(module_->State().botRespawnFallbacks, 1u);
        EXPECT_EQ(module_->State().botRecreations, 1u);
        EXPECT_FALSE(module_->State().managedBotReady);
        EXPECT_EQ(module_->State().publishedBot.sessionId, bot_.sessionId) << "kept in place";
        if (gone) {
            const std::string kick_error = module_->State().lastBotError;
            EXPECT_FALSE(kick_error.empty());
            EXPECT_NE(kick_error, "Player action rejected a stale or missing PlayerSession.")
                << "the kick's text, not the respawn's";
            EXPECT_EQ(
                LogCount("[VORELIX] Sniper bot-ai-difficulty-bot-recreate-failed: " + kick_error),
                1u);
        } else {
            EXPECT_TRUE(Alive(bot_));
            EXPECT_EQ(LogCount("bot-ai-difficulty-bot-recreate-failed"), 0u);
        }
        EXPECT_EQ(Restarts(), 1u);

        const std::size_t mark = CommandMark();
        ASSERT_TRUE(FramesUntil([this] { return Playing(); })) << module_->StatusLine();
        EXPECT_EQ(module_->State().publishedBot.sessionId == bot_.sessionId, !gone);
        EXPECT_EQ(CommandCount(mark, "bot_add"), gone ? 1u : 0u);
    }
}

TEST_F(SniperControlsTest, AChangeWithoutABotKicksNothingAndStillRestartsThePath) {
    // The bot asked for does not come while the server's frames stand still.
    serverFrames_ = false;
    BeginReady("en", false);
    ASSERT_TRUE(FramesUntil([this] { return Progress(26, "[Sniper] Bot requested.") == 1; }));
    EXPECT_EQ(Replies(".sniper ai 0"), SniperChatLines({"[Sniper] Difficulty updated to Easy."}));
    EXPECT_EQ(module_->BotAiDifficulty(), 0);
    EXPECT_EQ(module_->State().botRecreations, 0u);
    EXPECT_EQ(LogCount("bot provisioning failed"), 0u);
    EXPECT_EQ(Restarts(), 1u);

    serverFrames_ = true;
    ASSERT_TRUE(FramesUntil([this] { return Playing(); })) << module_->StatusLine();
    EXPECT_EQ(Restarts(), 1u);
}

}  // namespace
}  // namespace vorelix::sniper
