// The Prefire managed bots on the simulated server in the test process, on a manual clock: the
// provisioning run asks for one bot at a time after each settle period and starts over once its
// 3 s are up; a bot on the player's side is switched every 50 ms check, eight times, then
// kicked with the time-out line, or adopted once the switch takes; the refresh pass removes at
// most two surplus bots and sets up at most the active count, finishing with its reason; a dead
// managed bot comes back 8 ticks after the pass that found it; a surplus kick happens once.
// A first request the scheduler refuses (its task cannot be allocated) is reported and counted
// once, and ends the run so that a later request starts a new one.
// The bots are driven in with the simulated server's own calls (a bot_add here joins nobody).
// This program's allocator fails on demand (the one file that includes it).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "os/clock.h"
#include "players/player_entities.h"
#include "unit/failing_operator_new.h"
#include "unit/preaim/pre_aim_module_sim_fixture.h"

namespace vorelix::preaim {
namespace {

constexpr std::int64_t kBotsFrameNs = 10'000'000;
constexpr std::int64_t kBotsMs = 1'000'000;

struct PreAimBotsManualClock {
    os::ManualClock botsClock_{1'000'000'000'000, 1'800'000'000'000};
    os::ScopedClockOverride botsClockOverride_{botsClock_};
};

class PreAimBotsSimTest : protected PreAimBotsManualClock, public PreAimModuleSimTest {
  protected:
    // "Bravo long" (3 bots, all 6 targets) started, developer diagnostics on; with `player`,
    // the human "ann" on `team` bound as the ready training player.
    void StartBravo(bool player = true, std::int32_t team = 3) {
        others_.diagnostics.enabled = true;
        training::StartTrainingPayload payload = Payload();
        payload.targetId = "2";
        payload.trainingMode = 1;
        std::string error;
        ASSERT_TRUE(module_->Start(payload, false, 7, error)) << error;
        if (player) {
            ann_ = JoinSpawned("ann", false, team);
            PreAimModuleAccess::BindReadyPlayer(*module_, players::IdentityOf(ann_));
        }
        started_ = os::SteadyNowNs();
    }

    // One game frame `ns` after the last: the wall-clock tasks, then the tick tasks.
    void BotFrame(std::int64_t ns = kBotsFrameNs) {
        ASSERT_TRUE(botsClock_.Advance(ns));
        registry_.mainScheduler.TakeQueued();
        registry_.mainScheduler.Run(os::SteadyNowNs(),
                                    runtime::MainScheduler::kMaxCallbacksPerFrame);
        Tick();
    }

    std::int64_t SinceStartMs() const { return (os::SteadyNowNs() - started_) / kBotsMs; }

    // A bot of ours on the map: joined on `team` and spawned, bound to `target` when asked.
    players::PlayerRef AddBot(const std::string& name, std::int32_t team,
                              std::optional<std::uint64_t> target = std::nullopt) {
        const players::PlayerRef bot = JoinSpawned(name, true, team);
        if (target.has_value()) {
            ManagedBotBinding binding;
            binding.bot = players::IdentityOf(bot);
            binding.targetIndex = *target;
            PreAimModuleAccess::ManagedBots(*module_).push_back(std::move(binding));
        }
        return bot;
    }

    std::int32_t PawnTeam(const players::PlayerRef& player) {
        players::PlayerEntities entities;
        std::string error;
        if (!players_.ResolvePlayerEntities(players::IdentityOf(player),
                                            players::PlayerEntityMode::kPawn, entities, error)) {
            return -1;
        }
        return Read<std::uint8_t>(entities.pawn, "CBaseEntity", "m_iTeamNum");
    }
    // The game undoes a switch: pawn and controller back on `team`.
    void PutBackOnTeam(const players::PlayerRef& player, std::uint8_t team) {
        players::PlayerEntities entities;
        std::string error;
        ASSERT_TRUE(players_.ResolvePlayerEntities(
            players::IdentityOf(player), players::PlayerEntityMode::kPawn, entities, error))
            << error;
        Write<std::uint8_t>(entities.pawn, "CBaseEntity", "m_iTeamNum", team);
        Write<std::uint8_t>(entities.controller, "CBaseEntity", "m_iTeamNum", team);
    }

    bool Alive(const players::PlayerRef& player) {
        bool alive = false;
        std::string error;
        return players_.IsAlive(player, alive, error) && alive;
    }

    std::size_t KicksOf(std::int32_t slot) const {
        const auto& kicks = engine_->DisconnectRequests();
        return static_cast<std::size_t>(std::count_if(
            kicks.begin(), kicks.end(), [slot](const auto& kick) { return kick.slot == slot; }));
    }

    // The refresh passes' finish reasons, in order.
    std::vector<std::string> RefreshReasons() const {
        std::vector<std::string> reasons;
        for (const std::string& line : LogWith("operation=bot-refresh ")) {
            const std::size_t at = line.find("reason=");
            reasons.push_back(line.substr(at + 7, line.size() - at - 8));
        }
        return reasons;
    }

    players::PlayerRef ann_;
    std::int64_t started_ = 0;
};

TEST_F(PreAimBotsSimTest, ProvisioningAsksOneBotAtATimeAfterEachSettleAndStartsOverAfter3s) {
    StartBravo();
    const std::size_t mark = CommandMark();
    std::vector<std::int64_t> adds;  // ms after the start
    std::size_t seen = mark;
    while (SinceStartMs() < 3600 && adds.size() < 4) {
        BotFrame();
        const std::vector<std::string>& all = engine_->Console().Commands();
        for (; seen < all.size(); ++seen) {
            if (all[seen] == "bot_add\n") {
                ASSERT_GT(seen, mark);
                EXPECT_EQ(all[seen - 1], "bot_join_team T\n") << "bots join the other side";
                adds.push_back(SinceStartMs());
            }
        }
    }
    ASSERT_EQ(adds.size(), 4U);
    // The kick of every bot at the start settles 250 ms; each request settles 250 ms more.
    EXPECT_GE(adds[0], 250);
    EXPECT_GE(adds[1] - adds[0], 250);
    EXPECT_GE(adds[2] - adds[1], 250);
    EXPECT_LT(adds[2], 1000);
    // No bot came: 3 s after the run began it times out and the next pass starts a new run.
    EXPECT_GE(adds[3], 3000);
    EXPECT_EQ(module_->RuntimeStatus().lastError, "Prefire Bot provisioning timed out.");
    EXPECT_EQ(LogWith("operation=bot-add ").size(), 4U);
    EXPECT_TRUE(PreAimModuleAccess::Roster(*module_).provisioningPending);

    // A run under way: a second request does nothing.
    const std::size_t before = CommandsSince(mark).size();
    PreAimModuleAccess::RequestMissingBots(*module_, players::PlayerTeam::kTerrorist, 3);
    BotFrame();
    EXPECT_EQ(CommandsSince(mark).size(), before);
}

TEST_F(PreAimBotsSimTest, AFirstRequestTheSchedulerRefusesIsReportedAndCountedOnce) {
    StartBravo(false);
    ASSERT_FALSE(PreAimModuleAccess::Roster(*module_).provisioningPending);
    const std::uint64_t failures = module_->RuntimeStatus().botSetupFailures;
    const std::size_t reports = LogWith("operation=bot-setup-failure ").size();
    const std::size_t mark = CommandMark();

    // The request's task is the first allocation of the run: it alone fails.
    vorelix::testing::FailAllocationsAfter(0, 1);
    PreAimModuleAccess::RequestMissingBots(*module_, players::PlayerTeam::kTerrorist, 3);
    vorelix::testing::StopFailingAllocations();

    EXPECT_EQ(module_->RuntimeStatus().botSetupFailures, failures + 1);
    const PreAimSimLines lines = LogWith("operation=bot-setup-failure ");
    ASSERT_EQ(lines.size(), reports + 1);
    EXPECT_NE(lines.back().find("reason=Prefire Bot provisioning scheduling failed."),
              std::string::npos)
        << lines.back();
    EXPECT_EQ(module_->RuntimeStatus().lastError, "Prefire Bot provisioning scheduling failed.");
    EXPECT_FALSE(PreAimModuleAccess::Roster(*module_).provisioningPending);
    const auto bot_adds = [this, mark] {
        const PreAimSimLines sent = CommandsSince(mark);
        return std::count(sent.begin(), sent.end(), "bot_add");
    };
    while (SinceStartMs() < 500) {
        BotFrame();
    }
    EXPECT_EQ(bot_adds(), 0) << "no run is under way";

    // The run is over, not stuck: the next request asks for a bot.
    PreAimModuleAccess::RequestMissingBots(*module_, players::PlayerTeam::kTerrorist, 3);
    while (SinceStartMs() < 1000 && bot_adds() == 0) {
        BotFrame();
    }
    EXPECT_EQ(bot_adds(), 1);
    EXPECT_EQ(module_->RuntimeStatus().botSetupFailures, failures + 1);
}

TEST_F(PreAimBotsSimTest, ABotThatNeverChangesSideIsSwitchedEightTimesThenKicked) {
    StartBravo();
    const players::PlayerRef carl = AddBot("carl", 3);  // on the player's side
    const std::int32_t carl_user_id = players_.GetUserId(carl);
    std::vector<std::int64_t> switches;
    std::int64_t kicked_at = -1;
    while (SinceStartMs() < 3000 && kicked_at < 0) {
        BotFrame();
        if (KicksOf(carl.slot) != 0) {
            kicked_at = SinceStartMs();
        } else if (PawnTeam(carl) == 2) {
            switches.push_back(SinceStartMs());
            PutBackOnTeam(carl, 3);
        }
    }
    ASSERT_EQ(switches.size(), 8U);
    for (std::size_t i = 1; i < switches.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(switches[i] - switches[i - 1], 50) << "a check 50 ms after the last";
        EXPECT_LE(switches[i] - switches[i - 1], 50 + 2 * kBotsFrameNs / kBotsMs);
    }
    ASSERT_GE(kicked_at, 0);
    EXPECT_GE(kicked_at - switches.back(), 50);
    EXPECT_LT(kicked_at - switches.front(), 2000);
    EXPECT_EQ(engine_->DisconnectRequests().back().reason, 39);
    EXPECT_EQ(module_->RuntimeStatus().lastError, "Prefire Bot team correction timed out.");
    // Only the time-out reaches the console, with the bot's user id as the game gave it.
    const std::string who = "slot=" + std::to_string(carl.slot) +
                            " userId=" + std::to_string(carl_user_id) +
                            " session=" + std::to_string(carl.sessionId) + " target=1";
    const PreAimSimLines lines = LogWith("Prefire Bot warning event=bot-team-correction");
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], "[VORELIX] Prefire Bot warning event=bot-team-correction-timeout " + who +
                            " reason= error=\n");
    EXPECT_NE(lines[1].find("event=bot-team-correction-timeout-removed slot=" +
                            std::to_string(carl.slot) + " "),
              std::string::npos)
        << lines[1];
    EXPECT_EQ(PreAimModuleAccess::Roster(*module_).teamCorrections.size(), 0U);
}

TEST_F(PreAimBotsSimTest, ABotOnThePlayersSideIsMovedAcrossAndThenAdopted) {
    const struct {
        std::int32_t playerTeam;
        std::uint8_t botTeam;
    } cases[] = {{3, 2}, {2, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.playerTeam);
        StartBravo(true, c.playerTeam);
        const players::PlayerRef bot = AddBot("dora", c.playerTeam);
        while (SinceStartMs() < 1000 && PreAimModuleAccess::ManagedBots(*module_).empty()) {
            BotFrame();
        }
        EXPECT_EQ(PawnTeam(bot), c.botTeam);
        const std::vector<ManagedBotBinding>& bots = PreAimModuleAccess::ManagedBots(*module_);
        ASSERT_EQ(bots.size(), 1U);
        EXPECT_EQ(bots[0].bot.slot, bot.slot);
        EXPECT_EQ(bots[0].bot.userId, -1);
        EXPECT_EQ(PreAimModuleAccess::Roster(*module_).teamCorrections.size(), 0U);
        EXPECT_EQ(KicksOf(bot.slot), 0U);
        EXPECT_TRUE(LogWith("event=bot-team-correction").empty()) << "nothing failed";
        module_->Stop(training::TrainingStopReason::kAppRequested);
        std::string error;
        ASSERT_TRUE(engine_->Server().Disconnect(bot.slot, 2, error)) << error;
        ASSERT_TRUE(engine_->Server().Disconnect(ann_.slot, 2, error)) << error;
        players_.EndSession(bot.slot);
        players_.EndSession(ann_.slot);
    }
}

TEST_F(PreAimBotsSimTest, APassRemovesTwoSurplusBotsSetsUpTheActiveCountAndComesBackForTheRest) {
    StartBravo();
    std::vector<players::PlayerRef> bots;
    for (std::uint64_t target = 0; target < 6; ++target) {
        bots.push_back(AddBot("bot" + std::to_string(target), 2, target));
    }
    BotFrame(300 * kBotsMs);  // the settle of the start's kick has passed
    while (SinceStartMs() < 1000 && RefreshReasons().empty()) {
        BotFrame();
    }
    ASSERT_EQ(RefreshReasons(), std::vector<std::string>{"stale-cleanup"});
    const std::int64_t first_pass = SinceStartMs();
    EXPECT_EQ(KicksOf(bots[3].slot), 1U) << "managed-excess";
    EXPECT_EQ(KicksOf(bots[4].slot), 1U);
    EXPECT_EQ(KicksOf(bots[5].slot), 0U) << "beyond the two removals of a pass";
    const std::vector<ManagedBotBinding>& managed = PreAimModuleAccess::ManagedBots(*module_);
    ASSERT_EQ(managed.size(), 4U);
    EXPECT_EQ(managed[3].bot.slot, bots[5].slot);
    EXPECT_TRUE(LogWith("operation=bot-setup ").empty()) << "the kicks settle first";

    while (SinceStartMs() < 2000 && RefreshReasons().size() < 2) {
        BotFrame();
    }
    ASSERT_EQ(RefreshReasons().size(), 2U);
    EXPECT_GE(SinceStartMs() - first_pass, 100) << "work was deferred: 100 ms";
    EXPECT_EQ(KicksOf(bots[5].slot), 1U);
    EXPECT_EQ(PreAimModuleAccess::ManagedBots(*module_).size(), 3U);
    EXPECT_EQ(PreAimModuleAccess::CountManagedBots(*module_), 3U);

    // Once the kicks have settled the three bots stand set up on their targets (their spawns'
    // layout or the pass's setup, whichever comes first).
    while (SinceStartMs() < 3000 && module_->RuntimeStatus().botsInPlace < 3) {
        BotFrame();
    }
    EXPECT_EQ(module_->RuntimeStatus().botsInPlace, 3U);
}

TEST_F(PreAimBotsSimTest, APassWithoutAReadyTrainingPlayerLeavesTheBotsAlone) {
    StartBravo(false);
    const players::PlayerRef bot = AddBot("emil", 3, 0);
    while (SinceStartMs() < 500 && RefreshReasons().empty()) {
        BotFrame();
    }
    EXPECT_EQ(RefreshReasons(), std::vector<std::string>{"player-unbound"});

    const players::PlayerRef watcher = JoinSpawned("ann", false, 3);
    std::string error;
    ASSERT_TRUE(engine_->Server().SetTeam(watcher.slot, 1, error)) << error;  // now watching
    PreAimModuleAccess::BindReadyPlayer(*module_, players::IdentityOf(watcher));
    PreAimModuleAccess::RequestRefresh(*module_, 0);
    BotFrame();
    EXPECT_EQ(RefreshReasons().back(), "player-not-ready");
    EXPECT_EQ(PawnTeam(bot), 3) << "no correction without the player's side";
    EXPECT_EQ(PreAimModuleAccess::ManagedBots(*module_).size(), 1U);
}

TEST_F(PreAimBotsSimTest, ADeadManagedBotComesBackEightTicksAfterItsDeathWasHandled) {
    StartBravo();
    const players::PlayerRef bot = AddBot("finn", 2, 0);
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(bot.slot, error)) << error;
    ASSERT_FALSE(Alive(bot));
    const std::vector<ManagedBotBinding>& managed = PreAimModuleAccess::ManagedBots(*module_);
    while (SinceStartMs() < 500 && !managed.at(0).respawnPending) {
        BotFrame();
    }
    ASSERT_TRUE(managed.at(0).respawnPending);
    EXPECT_TRUE(managed.at(0).layoutPending);
    // The death is handled on the tick after it; the respawn comes 8 ticks after that.
    int ticks = 1;
    while (ticks < 20 && !Alive(bot)) {
        Tick();
        ++ticks;
    }
    EXPECT_EQ(ticks, 9);
    EXPECT_FALSE(managed.at(0).respawnPending);
    EXPECT_EQ(managed.at(0).respawnTaskId, 0U);
}

TEST_F(PreAimBotsSimTest, ASurplusBotIsKickedOnceAndAHumanNever) {
    StartBravo();
    const players::PlayerRef bot = AddBot("gus", 2);
    const players::PlayerIdentity id = players::IdentityOf(bot);
    EXPECT_TRUE(PreAimModuleAccess::RemoveExcessBot(*module_, id));
    EXPECT_TRUE(PreAimModuleAccess::RemoveExcessBot(*module_, id));
    EXPECT_EQ(KicksOf(bot.slot), 1U);
    EXPECT_FALSE(PreAimModuleAccess::RemoveExcessBot(*module_, players::IdentityOf(ann_)));
    EXPECT_EQ(KicksOf(ann_.slot), 0U);
    EXPECT_EQ(PreAimModuleAccess::Roster(*module_).removedBots.size(), 1U);
}

}  // namespace
}  // namespace vorelix::preaim
