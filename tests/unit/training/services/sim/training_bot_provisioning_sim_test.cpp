// Bot provisioning on the simulated server: bots added with bot_add, the settle rule on a
// driven clock across two instances, kicks, team switches and respawns of the server's own
// bots, "bot_kick all" with its thread check and statistics, EquipBot's and PlaceBot's steps as
// a timer hears them, the four ways PlaceBot teleports, and the failure lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "players/player_service.h"
#include "sim/server/sim_entity_actions.h"
#include "training/services/training_bot_provisioning_service.h"
#include "unit/players/sim/player_motion_sim_fixture.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::training {
namespace {

using OpKind = TrainingBotOperationKind;
using Result = TrainingBotOperationResult;
using Lines = std::vector<std::string>;
using players::PlayerIdentity;
using players::PlayerTeam;
using players::PlayerVector;
using players::sim_fixture::kNan;
using sim::server::ServerCall;
using sim::server::ServerCallKind;

// The clock counts in nanoseconds, so 500 * kMs is 500'000'000 and a wait can be stopped one unit
// short of its deadline.
constexpr std::int64_t kMs = 1'000'000;
constexpr std::string_view kWaiting =
    "Training bot request is waiting for the bot world to settle.";
constexpr std::string_view kEquipInvalid =
    "Training Bot equipment requires a live Bot Pawn and weapon.";
constexpr std::string_view kPlaceInvalid = "Training Bot placement requires a live Bot Pawn.";

// What a step timer heard.
struct Step {
    // The timer's elapsed argument is not kept, so an expected list names just the order and
    // outcome of the steps.
    OpKind kind;
    bool ok;
    bool operator==(const Step&) const = default;
};

// Two provisioning services share one PlayerService and one human. The settle deadline belongs to
// the class rather than to an instance, so what one service does shows up in the other's remaining
// time.
class TrainingBotProvisioningSimTest : public players::sim_fixture::ServerPlayerSimTest {
  protected:
    void SetUp() override {
        ServerPlayerSimTest::SetUp();
        // The deadline is static state that outlives a fixture; a value left by an earlier test,
        // measured on that test's clock, would otherwise decide whether the first request here is
        // refused.
        TrainingBotProvisioningService::ResetSharedSettleForTesting();
        nades_.Bind(&players_);
        replay_.Bind(&players_);
        // The name given here is what failure lines print as owner=Nades. The last argument is
        // false, so a test that needs the 500 ms wait calls Prepare again with true.
        nades_.Prepare("Nades", 7, false);
        replay_.Prepare("Nades", 7, false);
        // A human is present throughout, so tests can show that kicks spare humans: the client
        // count falls back to 1, not 0.
        human_ = Join("Ann");
    }
    void TearDown() override {
        // Reset before the base class goes down, so no deadline from this test's manual clock
        // reaches the next test.
        TrainingBotProvisioningService::ResetSharedSettleForTesting();
        ServerPlayerSimTest::TearDown();
    }

    // The frame's end, where the server runs its command buffer (bots join and leave), then
    // what the plug-in's client hooks do with the server's client calls; the identity of the
    // last client put in server.
    PlayerIdentity FollowClientCalls() {
        // bot_add and bot_kick only sit in the command buffer until a frame runs, so the frame has
        // to come before the client calls are read.
        engine_->Server().RunFrame();
        PlayerIdentity joined;
        for (const ServerCall& call : engine_->Server().Calls()) {
            if (call.kind == ServerCallKind::kClientPutInServer) {
                players_.BeginSession(call.slot, call.steamId, call.value == 1);
                std::string error;
                // A failed lookup keeps the identity found before it and drops the error. If no
                // client joined, the result is a default identity, which AddBot catches with
                // IsComplete.
                joined = players_.ResolvePlayerIdentity(call.slot, error).value_or(joined);
            } else if (call.kind == ServerCallKind::kClientDisconnect) {
                players_.EndSession(call.slot);
            }
        }
        // Without this the next call would read the same entries again and begin sessions for
        // clients that already have one.
        engine_->Server().ClearCalls();
        return joined;
    }

    // A bot through `nades_` once the world has settled; it joins `team` and spawns.
    PlayerIdentity AddBot(PlayerTeam team) {
        // Advances by exactly what is left. Each added bot starts a new 250 ms wait, so two AddBot
        // calls in a row work because of this line, and on return the full 250 ms is pending
        // again.
        clock_.Advance(nades_.RemainingSettleTime());
        std::string error;
        // The value is -1 because the bot does not exist yet; its identity comes from the frame
        // run below. EXPECT is used because gtest's ASSERT macros need a function returning void.
        EXPECT_EQ(nades_.RequestBot(team, "test-bot", error),
                  (Result{true, OpKind::kRequestBot, -1}))
            << error;
        const PlayerIdentity bot = FollowClientCalls();
        EXPECT_TRUE(bot.IsComplete());
        return bot;
    }

    // Looks up by slot alone and ignores the session, so the answer concerns the bot only while it
    // still holds that slot.
    std::uint32_t Pawn(const PlayerIdentity& bot) {
        return engine_->Server().Players().Entities(bot.slot).pawn;
    }
    // Reads the raw team number from the controller's memory, not from the PlayerService. The
    // tests expect 2 for T and 3 for CT.
    std::uint8_t Team(const PlayerIdentity& bot) {
        return Read<std::uint8_t>(Object(engine_->Server().Players().Entities(bot.slot).controller),
                                  "CBaseEntity", "m_iTeamNum");
    }
    // A failed query also counts as not alive, so false can mean a dead bot or a session the
    // service refuses.
    bool Alive(const PlayerIdentity& bot) {
        bool alive = false;
        std::string error;
        return players_.IsAlive({bot.slot, bot.sessionId}, alive, error) && alive;
    }
    const Lines& Commands() { return engine_->Console().Commands(); }

    // Hands out a pointer to steps_, where entries pile up across calls; a test that checks a
    // second call clears the list first.
    TrainingBotStepTimer Timer() { return {&steps_, &Record}; }
    // Static because the timer takes a plain function pointer; the vector travels through the
    // context argument.
    static void Record(void* context, OpKind kind, std::int64_t, bool ok) {
        static_cast<std::vector<Step>*>(context)->push_back({kind, ok});
    }

    // Members are built in declaration order and destroyed in reverse: the clock exists before the
    // override that refers to it, and the override is in place before both services are built.
    os::ManualClock clock_{10'000 * kMs};
    os::ScopedClockOverride clockOverride_{clock_};
    runtime::testing::LogCapture log_;
    TrainingBotProvisioningService nades_;
    TrainingBotProvisioningService replay_;
    players::sim_fixture::ServerPlayer human_;
    std::vector<Step> steps_;
};

TEST_F(TrainingBotProvisioningSimTest, RequestsWaitForTheSharedDeadlineAndTouchNothingMeanwhile) {
    // Preparing nades_ with true starts the 500 ms wait. replay_ is not prepared again, yet it is
    // refused too.
    nades_.Prepare("Nades", 8, true);
    const auto refused = [&](TrainingBotProvisioningService& service) {
        // The stale text proves that the call itself wrote the waiting sentence.
        std::string error = "stale";
        const Result result = service.RequestBot(PlayerTeam::kTerrorist, "manual-nades-bot", error);
        return result == Result{false, OpKind::kRequestBot, -1} && error == kWaiting;
    };
    EXPECT_FALSE(nades_.IsBotWorldSettled());
    EXPECT_TRUE(refused(nades_));
    EXPECT_TRUE(refused(replay_)) << "the other instance waits as well";
    // 499'999'999 ns have passed, so 1 is left and the request is still refused. The three
    // refusals do not move the deadline: one more nanosecond settles the world.
    clock_.Advance(500 * kMs - 1);
    EXPECT_EQ(replay_.RemainingSettleTime(), 1);
    EXPECT_TRUE(refused(nades_));
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(players_.GetStatus().botAdditions, 0u) << "the PlayerService is not asked";
    EXPECT_TRUE(log_.lines().empty());

    clock_.Advance(1);
    EXPECT_TRUE(nades_.IsBotWorldSettled());
    // Starts non-empty to show that a successful request clears the error.
    std::string error = "stale";
    EXPECT_EQ(nades_.RequestBot(PlayerTeam::kTerrorist, "manual-nades-bot", error),
              (Result{true, OpKind::kRequestBot, -1}));
    EXPECT_EQ(error, "");
    // One request makes two commands, the team first, so that the bot added next joins that side.
    EXPECT_EQ(Commands(), (Lines{"bot_join_team T\n", "bot_add\n"}));
    // The bot exists only after the frame run inside this call, so its team cannot be checked
    // earlier.
    EXPECT_EQ(Team(FollowClientCalls()), 2);

    // 250 ms for every instance, the second of the same module included.
    EXPECT_EQ(replay_.RemainingSettleTime(), 250 * kMs);
    EXPECT_TRUE(refused(replay_));
    // Of the 250 ms, 100 pass and 150 remain, so nades_ is refused; the next 150 bring it to zero
    // and replay_ may add its bot.
    clock_.Advance(100 * kMs);
    EXPECT_TRUE(refused(nades_));
    clock_.Advance(150 * kMs);
    ASSERT_EQ(replay_.RequestBot(PlayerTeam::kCounterTerrorist, "nades-replay-bot", error),
              (Result{true, OpKind::kRequestBot, -1}))
        << error;
    EXPECT_EQ(Team(FollowClientCalls()), 3);
    // Two commands for each accepted request; the refused ones sent none.
    EXPECT_EQ(Commands().size(), 4u);
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(TrainingBotProvisioningSimTest, KickSwitchAndRespawnActOnTheServersBotsDuringTheSettle) {
    const PlayerIdentity first = AddBot(PlayerTeam::kTerrorist);
    const PlayerIdentity second = AddBot(PlayerTeam::kTerrorist);
    std::string error;

    // 150 ms of the last request's wait remain. SwitchTeam works all the same, since the settle
    // rule holds back new bots and not actions on existing ones, and it sets the wait back to 250.
    clock_.Advance(100 * kMs);
    ASSERT_EQ(nades_.SwitchTeam(first, PlayerTeam::kCounterTerrorist, error),
              (Result{true, OpKind::kSwitchTeam, -1}))
        << error;
    EXPECT_EQ(Team(first), 3);
    EXPECT_EQ(replay_.RemainingSettleTime(), 250 * kMs) << "a switch extends the settle period";

    clock_.Advance(100 * kMs);
    ASSERT_TRUE(engine_->Server().Kill(second.slot, error)) << error;
    ASSERT_FALSE(Alive(second));
    ASSERT_EQ(replay_.Respawn(second, error), (Result{true, OpKind::kRespawn, -1})) << error;
    EXPECT_TRUE(Alive(second));
    // 250 less the 100 ms just advanced: the respawn went through during the wait and left the
    // deadline alone.
    EXPECT_EQ(nades_.RemainingSettleTime(), 150 * kMs) << "a respawn does not";

    ASSERT_EQ(nades_.KickBot(first, error), (Result{true, OpKind::kKickBot, -1})) << error;
    // The first kick set 250 ms and 150 are left here; the second kick sets the full 250 again
    // instead of adding to it.
    clock_.Advance(100 * kMs);
    ASSERT_EQ(replay_.KickBot(second, error), (Result{true, OpKind::kKickBot, -1})) << error;
    EXPECT_EQ(nades_.RemainingSettleTime(), 250 * kMs) << "250 ms after the second kick";
    EXPECT_EQ(engine_->DisconnectRequests(),
              (std::vector<sim::engine::SimEngine::DisconnectRequest>{
                  {first.slot, 39, "VORELIX targeted bot kick"},
                  {second.slot, 39, "VORELIX targeted bot kick"}}));
    // The clients are gone without a FollowClientCalls, because a targeted kick disconnects the
    // slot directly and does not wait in the command buffer.
    EXPECT_EQ(engine_->Server().Client(first.slot), nullptr);
    EXPECT_EQ(engine_->Server().Client(second.slot), nullptr);
    EXPECT_EQ(engine_->Server().ClientCount(), 1u) << "Ann stays";
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(TrainingBotProvisioningSimTest, EachFailedBasicOperationPrintsItsLineAndNeverExtends) {
    const PlayerIdentity bot = AddBot(PlayerTeam::kTerrorist);
    // Starts each case from a remaining time of zero, so any extension by a failed operation would
    // show up as a non-zero value.
    clock_.Advance(nades_.RemainingSettleTime());
    PlayerIdentity stale = bot;
    // Same slot and user id but the next session number, as if the identity came from another
    // session in that slot.
    ++stale.sessionId;
    // Builds the full expected line. A failed request has no player to name, so its case passes
    // slot -1, user id -1 and session 0.
    const auto line = [](std::string_view event, std::string_view reason,
                         const PlayerIdentity& who) {
        return "[VORELIX] bot provisioning failed event=" + std::string(event) +
               " owner=Nades reason=" + std::string(reason) + " slot=" + std::to_string(who.slot) +
               " userId=" + std::to_string(who.userId) +
               " session=" + std::to_string(who.sessionId) + "\n";
    };
    struct Case {
        const char* what;
        std::function<Result(std::string&)> run;
        Result result;
        std::string error;
        std::string line;
    };
    // For RequestBot the printed reason is the caller's own string, here "manual"; the other
    // operations print a fixed one. The lambdas capture by reference and run while bot and stale
    // are still in scope.
    const Case cases[] = {
        {"a spectator bot",
         [&](std::string& e) { return nades_.RequestBot(PlayerTeam::kSpectator, "manual", e); },
         {false, OpKind::kRequestBot, -1},
         "Adding a training Bot requires team T or CT.",
         line("bot-provision-request-failed", "manual", {-1, -1, 0})},
        {"kicking a human",
         [&](std::string& e) { return nades_.KickBot(human_.identity, e); },
         {false, OpKind::kKickBot, -1},
         "Kicking a training Bot requires a current Bot identity.",
         line("bot-provision-kick-failed", "kick-bot", human_.identity)},
        {"switching to the spectators",
         [&](std::string& e) { return nades_.SwitchTeam(bot, PlayerTeam::kSpectator, e); },
         {false, OpKind::kSwitchTeam, -1},
         "Switching a player team requires T or CT.",
         line("bot-provision-switch-team-failed", "switch-team", bot)},
        {"respawning a stale session",
         [&](std::string& e) { return nades_.Respawn(stale, e); },
         {false, OpKind::kRespawn, -1},
         "Player action rejected a stale or missing PlayerSession.",
         line("bot-provision-respawn-failed", "respawn", stale)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Remembers how many lines earlier cases left, so the check below sees this case's output
        // alone and fails on a second line as well as on a missing one.
        const std::size_t printed = log_.lines().size();
        std::string error;
        EXPECT_EQ(c.run(error), c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(
            Lines(log_.lines().begin() + static_cast<std::ptrdiff_t>(printed), log_.lines().end()),
            Lines{c.line});
        EXPECT_EQ(nades_.RemainingSettleTime(), 0);
    }
}

TEST_F(TrainingBotProvisioningSimTest, KickingAllBotsLeavesTheHumansAndCountsAsAKick) {
    AddBot(PlayerTeam::kTerrorist);
    AddBot(PlayerTeam::kCounterTerrorist);
    clock_.Advance(nades_.RemainingSettleTime());
    std::string error = "stale";
    ASSERT_EQ(replay_.KickAllBots(error), (Result{true, OpKind::kKickAllBots, -1}));
    EXPECT_EQ(error, "");
    EXPECT_EQ(Commands().back(), "bot_kick all\n");
    // The wait starts when the command is sent, before any bot has left.
    EXPECT_EQ(nades_.RemainingSettleTime(), 250 * kMs);
    // Runs the queued bot_kick and ends the bots' sessions; before this both bots are still
    // clients and the PlayerService would still list them.
    FollowClientCalls();
    EXPECT_EQ(engine_->Server().ClientCount(), 1u);
    EXPECT_NE(engine_->Server().Client(human_.slot), nullptr);
    std::vector<players::PlayerRef> bots;
    ASSERT_TRUE(players_.ListBots(bots, error)) << error;
    EXPECT_TRUE(bots.empty());
    // Two bots left but the counter reads 1: it counts the request, not the bots.
    EXPECT_EQ(players_.GetStatus().botKicks, 1u);
    EXPECT_EQ(players_.GetStatus().botKickFailures, 0u);
    EXPECT_TRUE(log_.lines().empty());

    // A PlayerService whose game thread is another: refused, counted, printed, nothing sent.
    AddBot(PlayerTeam::kTerrorist);
    // Clears the wait left by AddBot, so the zero checked at the end shows that a refused kick
    // starts none.
    clock_.Advance(nades_.RemainingSettleTime());
    players::PlayerEntityServices services;
    services.collisionRules = &collisionRules_;
    services.lifecycle = &lifecycle_;
    services.teleport = &teleport_;
    services.weapons = &weapons_;
    // Any id other than the current thread's makes this thread the wrong one. The counters survive
    // the call: botKicks still reads 1 below.
    players_.Initialize(&interfaces_, &clients_, entitySystem_.get(), services, &schema_,
                        os::CurrentThreadId() + 1);
    // Readiness does not include the thread check, so the refusal below must come from the thread
    // and not from a service that is not ready.
    ASSERT_TRUE(nades_.IsPlayerServiceReady()) << "ready, but not on this thread";
    const std::size_t sent = Commands().size();
    EXPECT_EQ(nades_.KickAllBots(error), (Result{false, OpKind::kKickAllBots, -1}));
    EXPECT_EQ(error, "Kicking all training Bots requires a ready game-thread PlayerService.");
    EXPECT_EQ(Commands().size(), sent);
    // Ann and the bot added just before; nothing was queued to remove it.
    EXPECT_EQ(engine_->Server().ClientCount(), 2u);
    EXPECT_EQ(players_.GetStatus().botKicks, 1u);
    // A refused kick raises the failure counter alone, unlike a failed teleport, which raises both
    // of its counters.
    EXPECT_EQ(players_.GetStatus().botKickFailures, 1u);
    EXPECT_EQ(nades_.RemainingSettleTime(), 0);
    // Compares the whole log of the test, so the successful kick and the added bots printed
    // nothing.
    EXPECT_EQ(log_.lines(),
              Lines{"[VORELIX] bot provisioning failed event=bot-provision-kick-all-failed "
                    "owner=Nades reason=kick-all-bots slot=-1 userId=-1 session=0\n"});
}

TEST_F(TrainingBotProvisioningSimTest, EquipBotRunsItsStepsInOrderAndTheTimerHearsEach) {
    const PlayerIdentity bot = AddBot(PlayerTeam::kCounterTerrorist);
    sim::server::SimWeapons& weapons = engine_->Server().Weapons();
    // Every optional step is switched on, so the timer list below gives the complete order.
    TrainingBotEquipment full;
    full.applyVitals = true;
    full.health = 80;
    full.armor = 50;
    full.helmet = true;
    full.applyMoney = true;
    full.money = 1200;
    full.removeWeapons = true;
    full.weaponClass = "weapon_ak47";
    full.clip = 25;
    full.reserve = 60;
    full.selectWeapon = true;
    full.applyMoveType = true;
    full.moveType = 2;
    std::string error = "stale";
    const Result equipped = nades_.EquipBot(bot, full, error, Timer());
    ASSERT_TRUE(equipped.ok) << error;
    // Success reports kNone and carries the handle of the weapon given in value; a failure reports
    // the kind of the step that stopped it.
    EXPECT_EQ(equipped.kind, OpKind::kNone);
    EXPECT_EQ(error, "");
    const auto rifle = static_cast<std::uint32_t>(equipped.value);
    // Exactly one weapon is held, so the removal ran before the new weapon was given; in the other
    // order the list would be empty.
    EXPECT_EQ(weapons.Weapons(Pawn(bot)), std::vector<std::uint32_t>{rifle}) << "stripped first";
    EXPECT_EQ(weapons.ActiveWeapon(Pawn(bot)), rifle);
    EXPECT_EQ(Read<std::int32_t>(Object(rifle), "CBasePlayerWeapon", "m_iClip1"), 25);
    EXPECT_EQ(Read<std::int32_t>(Object(Pawn(bot)), "CBaseEntity", "m_iHealth"), 80);
    // Seven steps: health, armor and helmet share one vitals step, and clip and reserve share one
    // ammo step.
    EXPECT_EQ(steps_, (std::vector<Step>{{OpKind::kSetVitals, true},
                                         {OpKind::kSetMoney, true},
                                         {OpKind::kRemoveWeapons, true},
                                         {OpKind::kGiveItem, true},
                                         {OpKind::kSetAmmo, true},
                                         {OpKind::kSelectWeapon, true},
                                         {OpKind::kSetMoveType, true}}));

    // A refused account reaches the timer only; the bot is equipped all the same.
    steps_.clear();
    // Steps whose flags are left at their defaults are skipped, but the ammo step has no flag and
    // runs after each weapon given.
    TrainingBotEquipment pistol;
    pistol.applyMoney = true;
    pistol.money = -1;
    pistol.weaponClass = "weapon_deagle";
    const Result armed = nades_.EquipBot(bot, pistol, error, Timer());
    EXPECT_TRUE(armed.ok);
    EXPECT_NE(armed.value, -1);
    EXPECT_EQ(error, "");
    EXPECT_EQ(steps_, (std::vector<Step>{{OpKind::kSetMoney, false},
                                         {OpKind::kGiveItem, true},
                                         {OpKind::kSetAmmo, true}}));

    // A failing step ends it with its own kind and sentence; the weapon given stays.
    steps_.clear();
    // Money is switched off so that the negative clip is the first and only failure.
    pistol.applyMoney = false;
    pistol.clip = -1;
    const std::size_t held = weapons.Weapons(Pawn(bot)).size();
    // The result holds -1 and not the new weapon's handle, though that weapon was already given
    // and stays with the bot: completed steps are not undone.
    EXPECT_EQ(nades_.EquipBot(bot, pistol, error, Timer()), (Result{false, OpKind::kSetAmmo, -1}));
    EXPECT_EQ(error, "Weapon ammo has an invalid context or value.");
    EXPECT_EQ(steps_, (std::vector<Step>{{OpKind::kGiveItem, true}, {OpKind::kSetAmmo, false}}));
    EXPECT_EQ(weapons.Weapons(Pawn(bot)).size(), held + 1);
    EXPECT_TRUE(log_.lines().empty()) << "EquipBot prints nothing";
}

TEST_F(TrainingBotProvisioningSimTest, EquipAndPlaceRefuseAnythingButALiveBotOfTheCurrentSession) {
    const PlayerIdentity bot = AddBot(PlayerTeam::kTerrorist);
    const PlayerIdentity dead = AddBot(PlayerTeam::kTerrorist);
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(dead.slot, error)) << error;
    PlayerIdentity stale = bot;
    ++stale.sessionId;
    struct Case {
        const char* what;
        PlayerIdentity target;
        std::string_view weapon;
    };
    // Each target breaks one requirement of a live bot in its current session, except the first,
    // which is a valid bot with an empty weapon name.
    const Case cases[] = {
        {"no weapon to give", bot, ""},
        {"a human", human_.identity, "weapon_ak47"},
        {"a dead bot", dead, "weapon_ak47"},
        {"a stale session", stale, "weapon_ak47"},
        {"no session id", {bot.slot, bot.userId, 0}, "weapon_ak47"},
        {"a slot out of range", {64, -1, bot.sessionId}, "weapon_ak47"},
    };
    const std::size_t weapons = engine_->Server().Weapons().Weapons(Pawn(bot)).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrainingBotEquipment equipment;
        equipment.weaponClass = c.weapon;
        equipment.applyVitals = true;
        // A marker value: had the vitals step run on the bot before the refusal, its health would
        // read 1 at the end instead of 100.
        equipment.health = 1;
        EXPECT_EQ(nades_.EquipBot(c.target, equipment, error, Timer()),
                  (Result{false, OpKind::kValidate, -1}));
        EXPECT_EQ(error, kEquipInvalid);
        // The empty-weapon case targets a valid live bot, which PlaceBot would accept because a
        // placement has no weapon, so that case is left out.
        if (!c.weapon.empty()) {
            EXPECT_EQ(nades_.PlaceBot(c.target, {}, error, Timer()),
                      (Result{false, OpKind::kValidate, -1}));
            EXPECT_EQ(error, kPlaceInvalid);
        }
    }
    // The list is not cleared in the loop, so this covers all eleven calls, six to EquipBot and
    // five to PlaceBot. The validation itself is not reported to the timer either.
    EXPECT_TRUE(steps_.empty()) << "no step ran";
    EXPECT_EQ(engine_->Server().Weapons().Weapons(Pawn(bot)).size(), weapons);
    EXPECT_EQ(Read<std::int32_t>(Object(Pawn(bot)), "CBaseEntity", "m_iHealth"), 100);
    EXPECT_EQ(players_.GetStatus().teleports, 0u);
    EXPECT_TRUE(log_.lines().empty());
}

TEST_F(TrainingBotProvisioningSimTest, PlaceBotTeleportsByItsTwoFlags) {
    const PlayerIdentity bot = AddBot(PlayerTeam::kTerrorist);
    const players::PlayerRef ref{bot.slot, bot.sessionId};
    const PlayerVector position{100.0F, -200.0F, 64.0F};
    const PlayerVector angles{10.0F, 90.0F, 0.0F};
    const PlayerVector velocity{0.0F, 0.0F, 250.0F};
    struct Case {
        bool withAngles;
        bool withVelocity;
    };
    // Angles and velocity are filled in for all four cases, so the two flags alone decide what
    // reaches the engine.
    for (const Case c :
         {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(::testing::Message()
                     << "angles " << c.withAngles << " velocity " << c.withVelocity);
        std::string error;
        // Sets the view back to zero, since the previous round may have left the placement's
        // angles there and would hide a missing write. The recorded calls are cleared afterwards,
        // so the list holds PlaceBot's own.
        ASSERT_TRUE(players_.SetViewAngles(ref, PlayerVector{}, error)) << error;
        engine_->EntityActions().ClearCalls();
        const std::uint64_t teleports = players_.GetStatus().teleports;
        TrainingBotPlacement placement;
        placement.position = position;
        placement.angles = angles;
        placement.velocity = velocity;
        placement.teleportWithAngles = c.withAngles;
        placement.withVelocity = c.withVelocity;
        ASSERT_EQ(nades_.PlaceBot(bot, placement, error), (Result{true, OpKind::kNone, -1}))
            << error;
        ASSERT_EQ(engine_->EntityActions().Calls().size(), 1u);
        const sim::server::EntityAction& call = engine_->EntityActions().Calls()[0];
        EXPECT_EQ(call.entity, Object(Pawn(bot)));
        EXPECT_EQ(call.position, position);
        // A flag that is off must pass no value at all, not a zero vector, which would turn or
        // stop the player.
        EXPECT_EQ(call.angles, c.withAngles ? std::optional(angles) : std::nullopt);
        EXPECT_EQ(call.velocity, c.withVelocity ? std::optional(velocity) : std::nullopt);
        PlayerVector view{};
        ASSERT_TRUE(players_.GetViewAngles(ref, view, error)) << error;
        // With angles in the teleport the view stays at the zero set above, because PlaceBot makes
        // no separate write. Without them the teleport carries none and the view reads {10, 90,
        // 0}.
        EXPECT_EQ(view, c.withAngles ? PlayerVector{} : angles)
            << "without angles in the teleport they are written after it";
        EXPECT_EQ(players_.GetStatus().teleports, teleports + 1);
    }

    // The move type before and the crouch after the teleport, each heard by the timer.
    TrainingBotPlacement crouched;
    crouched.position = position;
    crouched.applyMoveType = true;
    crouched.moveType = 2;
    crouched.applyCrouch = true;
    crouched.crouching = true;
    std::string error;
    ASSERT_EQ(nades_.PlaceBot(bot, crouched, error, Timer()), (Result{true, OpKind::kNone, -1}))
        << error;
    EXPECT_EQ(steps_, (std::vector<Step>{{OpKind::kSetMoveType, true},
                                         {OpKind::kTeleport, true},
                                         {OpKind::kSetCrouching, true}}));
    // Read back through the PlayerService, because the timer shows only that the step reported
    // success.
    bool crouching = false;
    ASSERT_TRUE(players_.GetCrouchState(ref, crouching, error)) << error;
    EXPECT_TRUE(crouching);
    EXPECT_TRUE(log_.lines().empty()) << "PlaceBot prints nothing";
}

TEST_F(TrainingBotProvisioningSimTest, APlacementTeleportThatFailsFailsTheTeleportStep) {
    const PlayerIdentity bot = AddBot(PlayerTeam::kTerrorist);
    TrainingBotPlacement placement;
    placement.position = {1.0F, 2.0F, 3.0F};
    placement.withVelocity = true;
    // 20 million is a finite float and is still refused, so the check limits size as well; the 250
    // of the placement test passes.
    placement.velocity = {0.0F, 0.0F, 20'000'000.0F};
    placement.applyCrouch = true;
    const players::PlayerServiceStatus before = players_.GetStatus();
    std::string error;
    EXPECT_EQ(nades_.PlaceBot(bot, placement, error, Timer()),
              (Result{false, OpKind::kTeleport, -1}));
    EXPECT_EQ(error, "Position teleport requires a ready game thread and finite vectors.");
    // A failed attempt counts as a teleport and as a failure, so teleports is the number of
    // attempts.
    EXPECT_EQ(players_.GetStatus().teleports, before.teleports + 1);
    EXPECT_EQ(players_.GetStatus().teleportFailures, before.teleportFailures + 1);
    // The refusal comes before the engine is called, so the bot has not moved.
    EXPECT_TRUE(engine_->EntityActions().Calls().empty());
    EXPECT_EQ(steps_, (std::vector<Step>{{OpKind::kTeleport, false}})) << "no crouch after it";

    // The position stands when the angles that follow it are refused.
    placement.withVelocity = false;
    placement.angles = {kNan, 0.0F, 0.0F};
    // The refused angle write is reported as kTeleport too, so that kind does not tell a caller
    // whether the bot moved.
    EXPECT_EQ(nades_.PlaceBot(bot, placement, error), (Result{false, OpKind::kTeleport, -1}));
    EXPECT_EQ(error,
              "Player view-angle write requires a ready game-thread player and finite angles.");
    // The list was empty after the first placement, so this single call belongs to the second: the
    // bot was moved before its angles were refused.
    ASSERT_EQ(engine_->EntityActions().Calls().size(), 1u);
    EXPECT_EQ(engine_->EntityActions().Calls()[0].position, placement.position);
}

}  // namespace
}  // namespace vorelix::training
