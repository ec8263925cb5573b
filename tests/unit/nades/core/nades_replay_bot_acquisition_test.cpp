// The replay bot acquisition on the simulated server, driven frame by frame: the bot asked for is
// found when it joins at once or late, switched to the team or respawned until it is ready and
// handed over; a bot that was there before is taken only as a live "VORELIX-REPLAY" on the team;
// no bot in 10 s times out, a refused add ends with the refusal, a bot that leaves ends as
// invalid; one request at a time, and the add waits for the bot world to settle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "content/replay/bot_replay_recording.h"
#include "nades/core/throws/replay_bot_acquisition.h"
#include "players/player_identity.h"
#include "sim/server/server_call.h"
#include "training/services/training_bot_provisioning_service.h"
#include "unit/nades/core/nades_bots_fixture.h"

namespace vorelix::nades::data_flow::replay_bot {
namespace {

using sim::server::ServerCallKind;

constexpr std::string_view kPreparingLine = " [Nades] Preparing a replay bot...";
constexpr std::string_view kStartedLine = " [Nades] Replay started with VORELIX-REPLAY (0.03s).";
constexpr std::string_view kReplayBotFailedEvent = "nades-replay-bot-request-failed";

class NadesReplayBotAcquisitionTest : public NadesBotsSimTest {
  protected:
    void SetUp() override {
        NadesBotsSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        trainee_ = JoinSpawned("Trainee", false, 3);
        engine_->Server().ClearCalls();
        StartSession();
        ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
        recording_.frames.resize(2);
        // The start's own server lines run, and its settle period (a module switched to) ends.
        const std::int64_t started = clock_.SteadyNanoseconds();
        ASSERT_TRUE(StepUntil([&] {
            return clock_.SteadyNanoseconds() - started >
                   training::TrainingBotProvisioningService::kSettleAfterSwitchNs;
        }));
    }

    ReplayBotAcquisition& Acquisition() { return Access::ReplayBotAcquisition(*module_); }

    void Queue(players::PlayerTeam team = players::PlayerTeam::kCounterTerrorist) {
        Acquisition().QueueReplayBotRequest(trainee_, recording_, team);
    }

    // Steps until the request is no longer pending; the bot it had chosen last, if any.
    std::optional<players::PlayerIdentity> StepUntilRequestEnds() {
        std::optional<players::PlayerIdentity> chosen;
        EXPECT_TRUE(StepUntil([&] {
            if (Acquisition().IsPending() && Acquisition().Pending()->candidateBot.has_value()) {
                chosen = Acquisition().Pending()->candidateBot;
            }
            return !Acquisition().IsPending();
        }));
        return chosen;
    }

    // The trainee's chat lines since `mark`, colour bytes removed.

    std::size_t CountCommand(std::size_t mark, std::string_view command) const {
        const Lines commands = ServerCommands(mark);
        return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
    }

    players::PlayerRef JoinBot(const std::string& name, std::int32_t team, bool alive = true) {
        const players::PlayerRef bot = JoinSpawned(name, true, team);
        if (!alive) {
            std::string error;
            EXPECT_TRUE(engine_->Server().Kill(bot.slot, error)) << error;
        }
        engine_->Server().ClearCalls();
        return bot;
    }

    bool IsAlive(const players::PlayerRef& player) {
        bool alive = false;
        std::string error;
        EXPECT_TRUE(players_.IsAlive(player, alive, error)) << error;
        return alive;
    }
    std::uint8_t TeamOf(const players::PlayerRef& player) {
        std::uint8_t team = 0;
        std::string error;
        EXPECT_TRUE(players_.GetTeam(player, team, error)) << error;
        return team;
    }

    // Another module's bot operation moves the shared settle deadline 250 ms ahead.
    void ExtendSharedSettle(const players::PlayerRef& bot) {
        training::TrainingBotProvisioningService other;
        other.Bind(&players_);
        std::string error;
        ASSERT_TRUE(
            other.SwitchTeam(players::IdentityOf(bot), players::PlayerTeam::kTerrorist, error).ok)
            << error;
        FollowClientCalls();
    }

    training::BotReplayRecording recording_;
};

bool IsSameReplayTestPlayer(const std::optional<players::PlayerIdentity>& identity,
                            const players::PlayerRef& player) {
    return identity.has_value() && identity->slot == player.slot &&
           identity->sessionId == player.sessionId;
}

TEST_F(NadesReplayBotAcquisitionTest, TheAddedBotIsFoundAtOnceOrLateAndHandedOver) {
    struct Case {
        const char* name;
        std::uint32_t joinDelayFrames;  // 70: after the 25 scans
        bool offered;                   // the module hears of it put in the server
    };
    // A bot already on the server under another name is never taken.
    const players::PlayerRef helper = JoinBot("Helper", 3);
    for (const Case& c : {Case{"at once, found by a scan", 0, false},
                          Case{"late, after the scans, offered when put in", 70, true}}) {
        SCOPED_TRACE(c.name);
        engine_->Game().SetBotJoin({c.joinDelayFrames, false});
        offerJoinedBots_ = c.offered;
        const std::size_t chat = ChatMark();
        const std::size_t log = log_.lines().size();
        const std::size_t commands = engine_->Console().Commands().size();
        std::optional<players::PlayerRef> joined;
        onBotJoined_ = [&](const players::PlayerRef& bot) { joined = bot; };

        Queue();
        ASSERT_TRUE(Acquisition().IsPending());
        const std::vector<players::PlayerRef>& before = Acquisition().Pending()->botsBeforeAdd;
        EXPECT_NE(std::find(before.begin(), before.end(), helper), before.end());
        const std::optional<players::PlayerIdentity> chosen = StepUntilRequestEnds();

        ASSERT_TRUE(joined.has_value());
        EXPECT_TRUE(IsSameReplayTestPlayer(chosen, *joined));
        EXPECT_EQ(TeamOf(*joined), 3);
        // The manual bot settings go out before the add.
        const Lines sent = ServerCommands(commands);
        const auto stop = std::find(sent.begin(), sent.end(), "bot_stop 1");
        const auto add = std::find(sent.begin(), sent.end(), "bot_add");
        EXPECT_TRUE(stop < add && add != sent.end()) << ::testing::PrintToString(sent);
        EXPECT_EQ(CountCommand(commands, "bot_add"), 1U);

        // Handed over: the playback started, the timeout was cancelled with the request and
        // nothing failed.
        for (int i = 0; i < 700; ++i) {
            Step();
        }
        EXPECT_EQ(TraineeChat(chat),
                  (Lines{std::string(kPreparingLine), std::string(kStartedLine)}));
        EXPECT_EQ(LinesWith(kReplayBotFailedEvent, log), Lines{});
        onBotJoined_ = nullptr;
        // The replay bot, now named so, leaves: the next case's bot is a new one.
        std::string error;
        ASSERT_TRUE(engine_->Server().Disconnect(joined->slot, 0, error)) << error;
        FollowClientCalls();
    }
}

TEST_F(NadesReplayBotAcquisitionTest, ABotOnTheOtherTeamIsSwitchedAndADeadOneRespawned) {
    struct Case {
        const char* name;
        bool otherTeam;
        bool killOnJoin;
    };
    for (const Case& c : {Case{"other team", true, false}, Case{"dead", false, true}}) {
        SCOPED_TRACE(c.name);
        engine_->Game().SetBotJoin({0, c.otherTeam});
        const std::size_t log = log_.lines().size();
        std::optional<players::PlayerRef> joined;
        onBotJoined_ = [&](const players::PlayerRef& bot) {
            joined = bot;
            if (c.killOnJoin) {
                std::string error;
                EXPECT_TRUE(engine_->Server().Kill(bot.slot, error)) << error;
            }
        };
        Queue(players::PlayerTeam::kTerrorist);
        const std::optional<players::PlayerIdentity> chosen = StepUntilRequestEnds();
        ASSERT_TRUE(joined.has_value());
        EXPECT_TRUE(IsSameReplayTestPlayer(chosen, *joined));
        EXPECT_EQ(TeamOf(*joined), 2);
        EXPECT_TRUE(IsAlive(*joined));
        EXPECT_EQ(LinesWith(kReplayBotFailedEvent, log), Lines{});
        onBotJoined_ = nullptr;
        // The replay bot, now named so, leaves: the next case's bot is a new one.
        std::string error;
        ASSERT_TRUE(engine_->Server().Disconnect(joined->slot, 0, error)) << error;
        FollowClientCalls();
    }
}

TEST_F(NadesReplayBotAcquisitionTest, ABotFromBeforeIsTakenOnlyAsALiveReplayBotOnTheTeam) {
    struct Case {
        const char* name;
        std::int32_t team;
        bool alive;
        bool taken;
    };
    const Case cases[] = {
        {"VORELIX-REPLAY", 3, true, true},   {"vorelix-Replay", 3, true, true},
        {"VORELIX-REPLAY", 3, false, false}, {"Vorelix-replay", 2, true, false},
        {"VORELIX-REPLAY2", 3, true, false}, {"Helper", 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.name << " team=" << c.team << " alive=" << c.alive);
        const players::PlayerRef before = JoinBot(c.name, c.team, c.alive);
        std::vector<players::PlayerRef> joined;
        onBotJoined_ = [&](const players::PlayerRef& bot) { joined.push_back(bot); };
        // A bot taken from before needs no new one to join; a new one is found by the scans
        // alone, which go past the bot passed over.
        holdServer_ = c.taken;
        offerJoinedBots_ = false;
        const std::size_t log = log_.lines().size();
        Queue();
        // Its spawn offers it as the scan would.
        Acquisition().ScheduleReplayBotAvailability(players::IdentityOf(before), "player-spawn");
        EXPECT_EQ(Acquisition().Pending()->candidateBot.has_value(), c.taken);

        const std::optional<players::PlayerIdentity> chosen = StepUntilRequestEnds();
        if (c.taken) {
            EXPECT_TRUE(IsSameReplayTestPlayer(chosen, before));
        } else {
            ASSERT_FALSE(joined.empty());
            EXPECT_TRUE(IsSameReplayTestPlayer(chosen, joined.front()));
            // The one passed over is left as it was.
            EXPECT_EQ(TeamOf(before), c.team);
            EXPECT_EQ(IsAlive(before), c.alive);
        }
        EXPECT_EQ(LinesWith(kReplayBotFailedEvent, log), Lines{});

        // The next case starts with no bot: the add held back joins, then every bot leaves.
        holdServer_ = false;
        Step();
        joined.push_back(before);
        for (const players::PlayerRef& bot : joined) {
            std::string error;
            ASSERT_TRUE(engine_->Server().Disconnect(bot.slot, 0, error)) << error;
        }
        FollowClientCalls();
        onBotJoined_ = nullptr;
    }
}

TEST_F(NadesReplayBotAcquisitionTest, NoBotInTenSecondsTimesOutAndLaterCallbacksDoNothing) {
    holdServer_ = true;
    const std::size_t chat = ChatMark();
    const std::size_t log = log_.lines().size();
    const std::int64_t queued = clock_.SteadyNanoseconds();
    Queue();
    ASSERT_TRUE(
        StepUntil([&] { return clock_.SteadyNanoseconds() - queued >= 10'000 * kMs - 16 * kMs; }));
    EXPECT_TRUE(Acquisition().IsPending());
    ASSERT_TRUE(StepUntil([&] { return !Acquisition().IsPending(); }));
    EXPECT_LE(clock_.SteadyNanoseconds() - queued, 10'050 * kMs);
    EXPECT_EQ(TraineeChat(chat),
              (Lines{std::string(kPreparingLine), " [Nades] Bot add timed out."}));
    EXPECT_EQ(LinesWith(kReplayBotFailedEvent, log),
              Lines{"[VORELIX] Nades replay nades-replay-bot-request-failed: [Nades] Bot add "
                    "timed out.\n"});

    // The bot that joins afterwards is nobody's, and the next request has the next id.
    holdServer_ = false;
    for (int i = 0; i < 20; ++i) {
        Step();
    }
    EXPECT_FALSE(Acquisition().IsPending());
    EXPECT_EQ(TraineeChat(chat).size(), 2U);
    Queue();
    EXPECT_EQ(Acquisition().Pending()->requestId, 2U);
}

TEST_F(NadesReplayBotAcquisitionTest, ARefusedAddEndsTheRequestWithTheRefusal) {
    const players::PlayerRef other = JoinBot("Other", 3);
    struct Case {
        const char* name;
        players::PlayerTeam team;
        bool unsettleAfterQueue;
        const char* text;
    };
    const Case cases[] = {
        {"the world unsettled before the add", players::PlayerTeam::kCounterTerrorist, true,
         "Training bot request is waiting for the bot world to settle."},
        {"no playing team", players::PlayerTeam::kSpectator, false,
         "Adding a training Bot requires team T or CT."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(StepUntil(
            [&] { return training::TrainingBotProvisioningService{}.RemainingSettleTime() == 0; }));
        const std::size_t chat = ChatMark();
        const std::size_t log = log_.lines().size();
        const std::size_t commands = engine_->Console().Commands().size();
        Queue(c.team);
        if (c.unsettleAfterQueue) {
            ExtendSharedSettle(other);
        }
        Step();
        EXPECT_FALSE(Acquisition().IsPending());
        EXPECT_EQ(TraineeChat(chat), (Lines{std::string(kPreparingLine), c.text}));
        EXPECT_EQ(LinesWith(kReplayBotFailedEvent, log),
                  Lines{"[VORELIX] Nades replay nades-replay-bot-request-failed: " +
                        std::string(c.text) + "\n"});
        EXPECT_EQ(CountCommand(commands, "bot_add"), 0U);
    }
}

TEST_F(NadesReplayBotAcquisitionTest, ACandidateThatLeavesEndsAsInvalidAfterItsLastAttempt) {
    std::optional<players::PlayerRef> joined;
    onBotJoined_ = [&](const players::PlayerRef& bot) { joined = bot; };
    const std::size_t chat = ChatMark();
    const std::size_t log = log_.lines().size();
    Queue();
    ASSERT_TRUE(StepUntil([&] {
        return Acquisition().IsPending() && Acquisition().Pending()->candidateBot.has_value();
    }));
    ASSERT_TRUE(joined.has_value());
    // It leaves before its first readiness check: the attempts find it invalid.
    std::string error;
    ASSERT_TRUE(engine_->Server().Disconnect(joined->slot, 0, error)) << error;
    FollowClientCalls();
    const std::int64_t left = clock_.SteadyNanoseconds();
    StepUntilRequestEnds();
    // 25 attempts 2 ticks apart, well before the 10 s timeout.
    EXPECT_LT(clock_.SteadyNanoseconds() - left, 2'000 * kMs);
    EXPECT_EQ(TraineeChat(chat), (Lines{std::string(kPreparingLine), "Replay bot is invalid."}));
    EXPECT_EQ(
        LinesWith(kReplayBotFailedEvent, log),
        Lines{"[VORELIX] Nades replay nades-replay-bot-request-failed: Replay bot is invalid.\n"});
}

TEST_F(NadesReplayBotAcquisitionTest, ADemonstrationWaitingForItsBotHoldsItUntilItsOwnerIsBack) {
    struct Case {
        const char* name;
        bool ownersDemonstration;
        players::PlayerTeam savedTeam;
        bool ownerDead;
        bool handedOver;
    };
    const Case cases[] = {
        {"owner alive on his team", true, players::PlayerTeam::kCounterTerrorist, false, true},
        {"owner on another team", true, players::PlayerTeam::kTerrorist, false, false},
        {"owner dead", true, players::PlayerTeam::kCounterTerrorist, true, false},
        {"someone else's demonstration", false, players::PlayerTeam::kTerrorist, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemonstrationState demonstration;
        demonstration.owner =
            c.ownersDemonstration ? trainee_ : players::PlayerRef{trainee_.slot + 1, 99};
        demonstration.savedTeam = c.savedTeam;
        Access::SetDemonstration(*module_, std::move(demonstration));
        std::string error;
        if (c.ownerDead) {
            ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
        }
        const std::size_t chat = ChatMark();
        Queue();
        StepUntilRequestEnds();
        // Handed over, the bot goes to the owner's own demonstration (which plays nothing
        // unannounced) or to a plain playback that says it started.
        Lines expected{std::string(kPreparingLine)};
        if (!c.handedOver) {
            expected.emplace_back("Replay viewer did not finish spawning.");
        } else if (!c.ownersDemonstration) {
            expected.emplace_back(kStartedLine);
        }
        EXPECT_EQ(TraineeChat(chat), expected);
        EXPECT_FALSE(Acquisition().IsPending());

        Access::SetDemonstration(*module_, std::nullopt);
        if (c.ownerDead) {
            ASSERT_TRUE(engine_->Server().Spawn(trainee_.slot, error)) << error;
        }
    }
}

TEST_F(NadesReplayBotAcquisitionTest, ASecondRequestWhilePendingChangesNothingAndClearCancels) {
    holdServer_ = true;
    const std::size_t chat = ChatMark();
    const std::size_t commands = engine_->Console().Commands().size();
    Queue(players::PlayerTeam::kCounterTerrorist);
    Queue(players::PlayerTeam::kTerrorist);
    ASSERT_TRUE(Acquisition().IsPending());
    EXPECT_EQ(Acquisition().Pending()->requestId, 1U);
    EXPECT_EQ(Acquisition().Pending()->team, players::PlayerTeam::kCounterTerrorist);
    EXPECT_EQ(TraineeChat(chat), Lines{std::string(kPreparingLine)});
    // Scanning: the request task ran, a scan waits, the timeout is armed.
    Step();
    Step();
    EXPECT_EQ(CountCommand(commands, "bot_add"), 1U);

    // Clearing cancels the timeout and the scan on their groups.
    runtime::ModuleResourceScope& scope = Access::Context(*module_).scope;
    const std::size_t wall = scope.WallTasks().LiveCount();
    const std::size_t tick = scope.TickTasks().LiveCount();
    Acquisition().ClearPendingReplayBot();
    EXPECT_FALSE(Acquisition().IsPending());
    EXPECT_EQ(wall - scope.WallTasks().LiveCount(), 1U);
    EXPECT_EQ(tick - scope.TickTasks().LiveCount(), 1U);
}

TEST_F(NadesReplayBotAcquisitionTest, TheAddWaitsForTheBotWorldToSettle) {
    const players::PlayerRef other = JoinBot("Other", 3);
    ExtendSharedSettle(other);
    const std::int64_t settled = clock_.SteadyNanoseconds() + 250 * kMs;
    const std::size_t commands = engine_->Console().Commands().size();
    Queue();
    ASSERT_TRUE(StepUntil([&] { return CountCommand(commands, "bot_add") > 0; }));
    EXPECT_GE(clock_.SteadyNanoseconds(), settled);
    EXPECT_LT(clock_.SteadyNanoseconds(), settled + 50 * kMs);
    StepUntilRequestEnds();
    EXPECT_EQ(CountCommand(commands, "bot_add"), 1U);
}

}  // namespace
}  // namespace vorelix::nades::data_flow::replay_bot
