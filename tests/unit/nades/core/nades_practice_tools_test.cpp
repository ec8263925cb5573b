// The grenade practice tools and the per-player resets on the simulated server, through the chat
// dispatch: the clear's eight server commands, its stopsound and its reply (also without an
// engine), the rethrow (also refused), the return to the last throw's pose with its client
// commands and its refusals, and what the slot release, the transient reset and the coordinate
// capture reset drop for whom.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/chat_message.h"
#include "events/game_event_readers.h"
#include "nades/core/lineup/grenade_practice_tools.h"
#include "players/player_identity.h"
#include "sdk/entity_system.h"
#include "sim/server/sim_entity_lifecycle.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::data_flow {
namespace {

// The replies are compared as whole lines, leading space and closing period included, so a change
// of wording in the tools has to be repeated here.
constexpr std::string_view kClearReply =
    " [Nades] Requested clearing smoke/grenade effects on the map.";
constexpr std::string_view kRethrowReply = " [Nades] Replayed the last projectile.";
constexpr std::string_view kReturnedReply = " [Nades] Returned to the previous throw position.";
constexpr std::string_view kNoPoseReply = " [Nades] No previous throw position is available.";
constexpr std::string_view kNotSpawnedReply =
    " [Nades] Cannot teleport right now; the player has not spawned.";
constexpr std::string_view kReturnFailedReply =
    " [Nades] Failed to return to the previous throw position. Try again shortly.";

// The command tests note the size of the console or chat record, act, and then compare only what
// was added after that size. Whatever the session start wrote before the mark therefore never
// enters a comparison, and nothing has to be cleared in between.
class NadesPracticeToolsTest : public NadesDataFlowSimTest {
  protected:
    // The trainee on CT standing at (-200, 200, 0) looking at (5, 45, 0), bound by the start.
    void StartTrainee() {
        // Only the trainee is meant to be the training player; the other one is there for the
        // cases in which a pose or a slot belongs to somebody else.
        trainee_ = JoinSpawned("Trainee", false, 3);
        other_ = JoinSpawned("Other", false, 2);
        const std::array<float, 3> angles = {5.0F, 45.0F, 0.0F};
        std::string error;
        // The test of .back records this very pose and expects "setpos -200 200 0" and "setang 5
        // 45 0" from it, so other numbers here have to be changed there too.
        ASSERT_TRUE(
            engine_->Server().SetPosition(trainee_.slot, {-200.0F, 200.0F, 0.0F}, &angles, error))
            << error;
        StartSession();
        ASSERT_TRUE(Access::TrainingPlayer(*module_).bound);
    }

    // Says `text` as `player`: whether it was consumed and what he was told.
    std::pair<bool, Lines> Exchange(const players::PlayerRef& player, std::string_view text) {
        // Noted before the dispatch, so that replies to the same player from earlier exchanges are
        // not returned again.
        const std::size_t mark = ChatMark();
        const bool consumed =
            commands_.DispatchChat(commands::ChatMessage{players::IdentityOf(player), false, text});
        return {consumed, ChatTo(player, mark)};
    }

    GrenadePracticeTools& Tools() { return Access::PracticeTools(*module_); }

    // The server commands handed over since the first `from`, without their line feeds.
    Lines ServerCommandsFrom(std::size_t from) const {
        Lines found;
        const Lines& all = engine_->Console().Commands();
        for (std::size_t i = from; i < all.size(); ++i) {
            std::string line = all[i];
            // The commands reach the console with a line feed at the end. One is taken off so that
            // the result equals the bare entries of kClearServerCommands; the check for an empty
            // string comes first because back() needs at least one character.
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
            }
            found.push_back(std::move(line));
        }
        return found;
    }
    // The client commands of `player` since the first `from`.
    Lines ClientCommandsFrom(const players::PlayerRef& player, std::size_t from) const {
        Lines found;
        const auto& all = engine_->Console().ClientCommands();
        for (std::size_t i = from; i < all.size(); ++i) {
            // The console keeps the client commands of all players in one list, so the slot picks
            // out his. With `from` at the old size an empty result means that he was sent nothing.
            if (all[i].slot == player.slot) {
                found.push_back(all[i].line);
            }
        }
        return found;
    }

    // Built from the tools' own table, so a comparison with it proves only that the table was
    // sent. The first test compares the table itself with literal commands, which makes the
    // content count as well.
    static Lines ClearCommands() {
        Lines expected;
        for (const std::string_view command : GrenadePracticeTools::kClearServerCommands) {
            expected.emplace_back(command);
        }
        return expected;
    }

    players::PlayerRef trainee_;
    players::PlayerRef other_;
};

TEST_F(NadesPracticeToolsTest, ClearRunsTheEightServerCommandsInOrderThenStopsoundAndReplies) {
    StartTrainee();
    // Pins the table to its literal commands and their order before anything is sent; the checks
    // further down compare with ClearCommands() and would follow a changed table without
    // complaint.
    ASSERT_EQ(ClearCommands(),
              (Lines{"sv_kill_smokegrenade", "ent_fire smokegrenade_projectile kill",
                     "ent_fire env_particlesmokegrenade kill", "ent_fire molotov_projectile kill",
                     "ent_fire flashbang_projectile kill", "ent_fire hegrenade_projectile kill",
                     "ent_fire decoy_projectile kill", "ent_fire inferno kill"}));
    // Gives the clear a projectile and flight statistics to drop; without them the two checks for
    // empty values below would hold even if the clear did nothing.
    Access::PutThrownProjectile(*module_, players::IdentityOf(trainee_));
    const std::size_t commands = engine_->Console().Commands().size();
    const std::size_t client = engine_->Console().ClientCommands().size();

    EXPECT_EQ(Exchange(trainee_, ".clear"), std::make_pair(true, Lines{std::string(kClearReply)}));
    EXPECT_EQ(ServerCommandsFrom(commands), ClearCommands());
    EXPECT_EQ(ClientCommandsFrom(trainee_, client), Lines{"stopsound"});
    // The clear ends the last throw's tracking and its flight.
    EXPECT_FALSE(Access::FlightTracker(*module_).LastThrownProjectile().has_value());
    EXPECT_FALSE(Access::FlightTracker(*module_).FlightStats().has_value());
    // Both error texts stay empty after a full success, one for the server commands and one for
    // the client commands sent to the player.
    EXPECT_EQ(Tools().LastServerCommandError(), "");
    EXPECT_EQ(Tools().LastPlayerToolError(), "");

    // The shortcut action does the same.
    const std::size_t again = engine_->Console().Commands().size();
    // The shortcut takes another way into the module than chat does, so its commands are counted
    // from a fresh mark and have to be the same eight.
    EXPECT_TRUE(module_->HandleShortcutAction(players::IdentityOf(trainee_), "nades.clearEffects"));
    EXPECT_EQ(ServerCommandsFrom(again), ClearCommands());
}

TEST_F(NadesPracticeToolsTest, SmokesTheCommandsMissAreRemovedByThePassesAtOneTwoAndEightTicks) {
    StartTrainee();
    sim::server::SimEntityLifecycle& game = engine_->EntityLifecycle();
    // The check inside is an EXPECT because a fatal ASSERT returns without a value and cannot
    // stand in a lambda that returns the handle.
    const auto make = [&game](std::string_view designer) {
        const std::uint32_t handle = game.CreateByName(designer);
        EXPECT_NE(handle, sdk::kInvalidEntityHandle) << designer;
        return handle;
    };
    // A handle whose entity is gone has no state in the lifecycle, so a null result stands for
    // removed.
    const auto live = [&game](std::uint32_t handle) { return game.State(handle) != nullptr; };

    // The pass of the command itself takes both classes, and nothing else.
    const std::uint32_t smoke = make("smokegrenade_projectile");
    const std::uint32_t particles = make("env_particlesmokegrenade");
    const std::uint32_t fire = make("inferno");
    EXPECT_EQ(Exchange(trainee_, ".clear").second, Lines{std::string(kClearReply)});
    EXPECT_FALSE(live(smoke));
    EXPECT_FALSE(live(particles));
    // "ent_fire inferno kill" is among the commands just sent, yet the fire is still there. So the
    // two smoke entities were taken by the direct pass and not by the console commands.
    EXPECT_TRUE(live(fire));

    // A smoke that appears after it goes at the next pass due: the next tick, the second and
    // the eighth.
    const struct {
        // The numbers are distances from the pass before and add up to the due ticks: 1, then 1 +
        // 1 = 2, then 2 + 6 = 8.
        int ticks;  // frames until its pass
    } passes[] = {{1}, {1}, {6}};
    for (const auto& pass : passes) {
        const std::uint32_t late = make("smokegrenade_projectile");
        // Runs one frame less than the distance, so not at all for the first two passes. For the
        // third the smoke has to outlive five frames, ticks 3 to 7, and the frame after the loop
        // is tick 8.
        for (int i = 1; i < pass.ticks; ++i) {
            Frame();
            EXPECT_TRUE(live(late)) << "frame " << i << " of " << pass.ticks;
        }
        Frame();
        EXPECT_FALSE(live(late)) << pass.ticks;
    }
    // After the eighth tick no pass is left.
    const std::uint32_t stays = make("smokegrenade_projectile");
    // Twelve frames are more than the longest distance between two passes, so a pass still
    // scheduled at such a distance would show up here.
    for (int i = 0; i < 12; ++i) {
        Frame();
    }
    EXPECT_TRUE(live(stays));
    EXPECT_EQ(Tools().LastEffectRemovalError(), "");
}

TEST_F(NadesPracticeToolsTest, WithoutAnEngineEveryCommandFailsAloudAndTheClearStillEnds) {
    StartTrainee();
    // A reference, not a copy: the null pointer has to land in the bindings the module itself
    // reads. The old pointer is kept and put back at the end of the test.
    NadesBindings& bindings = Access::Context(*module_).bindings;
    engine::EngineService* engine = bindings.engine;
    bindings.engine = nullptr;
    const std::size_t mark = log_.lines().size();
    const std::size_t client = engine_->Console().ClientCommands().size();

    EXPECT_EQ(Exchange(trainee_, ".clear"), std::make_pair(true, Lines{std::string(kClearReply)}));
    Lines expected;
    // One line per command is expected, in table order, which shows that a rejected command does
    // not keep the following ones from being tried.
    for (const std::string& command : ClearCommands()) {
        expected.push_back("[VORELIX] Nades nades-clear-server-command-failed: " + command + "\n");
    }
    EXPECT_EQ(LinesWith("nades-clear-server-command-failed", mark), expected);
    EXPECT_EQ(Tools().LastServerCommandError(), "Nades clear effect command failed.");
    // The stopsound still arrives, so the client commands do not depend on the engine binding that
    // was taken away, and the failed server commands do not cut the clear short.
    EXPECT_EQ(ClientCommandsFrom(trainee_, client), Lines{"stopsound"});

    // The rethrow without an engine: the reply still comes, the console says why.
    const std::size_t rethrow = log_.lines().size();
    EXPECT_EQ(Exchange(trainee_, ".r"), std::make_pair(true, Lines{std::string(kRethrowReply)}));
    EXPECT_EQ(LinesWith("rethrow failed", rethrow),
              Lines{"[VORELIX] Nades rethrow failed: server command rejected\n"});
    // Restored so that whatever runs after the test body finds the bindings as the fixture made
    // them.
    bindings.engine = engine;
}

TEST_F(NadesPracticeToolsTest, RethrowSendsTheGamesCommandAndEndsTheTracking) {
    StartTrainee();
    // The projectile, its statistics and the follow hold are set up first so that the three checks
    // after the rethrow can tell dropped from never there.
    Access::PutThrownProjectile(*module_, players::IdentityOf(trainee_));
    Access::HoldProjectileFollow(*module_);
    const std::size_t commands = engine_->Console().Commands().size();
    EXPECT_EQ(Exchange(trainee_, ".r"), std::make_pair(true, Lines{std::string(kRethrowReply)}));
    EXPECT_EQ(ServerCommandsFrom(commands), Lines{"sv_rethrow_last_grenade"});
    EXPECT_FALSE(Access::FlightTracker(*module_).LastThrownProjectile().has_value());
    EXPECT_FALSE(Access::FlightTracker(*module_).FlightStats().has_value());
    EXPECT_FALSE(Access::Follow(*module_).HoldActive());

    // By now there is no tracked projectile left, and the shortcut still sends the command: the
    // rethrow does not need one.
    const std::size_t shortcut = engine_->Console().Commands().size();
    EXPECT_TRUE(module_->HandleShortcutAction(players::IdentityOf(trainee_), "nades.rethrow"));
    EXPECT_EQ(ServerCommandsFrom(shortcut), Lines{"sv_rethrow_last_grenade"});
}

TEST_F(NadesPracticeToolsTest, BackReturnsTheThrowerToThePoseOfHisLastThrow) {
    StartTrainee();
    // Nothing thrown yet.
    EXPECT_EQ(Exchange(trainee_, ".back"), std::make_pair(true, Lines{std::string(kNoPoseReply)}));

    // Records the trainee's pose as he stands now, without a real throw. The weapon name is kept
    // along with it but does not appear in the commands of the return.
    Tools().RecordLastThrowPose(trainee_, "smokegrenade");
    ASSERT_TRUE(Tools().LastPose().has_value());
    EXPECT_EQ(Tools().LastPose()->weaponName, "smokegrenade");
    std::string error;
    // Moved away so that the commands below can only carry the recorded pose and not the one he
    // happens to have.
    ASSERT_TRUE(
        engine_->Server().SetPosition(trainee_.slot, {300.0F, 300.0F, 0.0F}, nullptr, error))
        << error;

    // Twice to the same pose: it stays for further returns.
    for (int i = 0; i < 2; ++i) {
        const std::size_t client = engine_->Console().ClientCommands().size();
        EXPECT_EQ(Exchange(trainee_, ".back"),
                  std::make_pair(true, Lines{std::string(kReturnedReply)}));
        // The position goes out before the angles, both with six decimals. Each round starts from
        // its own mark, so a command left out in the second return would be noticed.
        EXPECT_EQ(ClientCommandsFrom(trainee_, client),
                  (Lines{"setpos -200.000000 200.000000 0.000000",
                         "setang 5.000000 45.000000 0.000000"}));
    }

    // Another player has no pose of his own.
    EXPECT_EQ(Exchange(other_, ".back").second, Lines{});
    EXPECT_EQ(Exchange(trainee_, ".back").second, Lines{std::string(kReturnedReply)});
}

TEST_F(NadesPracticeToolsTest, BackRefusesAnotherThrowerADeadPlayerAndAnUnformattablePose) {
    StartTrainee();
    LastThrowPose pose;
    pose.player = other_;
    Access::SetLastThrowPose(*module_, pose);
    EXPECT_EQ(Exchange(trainee_, ".back").second, Lines{std::string(kNoPoseReply)});

    // Coordinates of 1e32 do not fit a 127-character command: nothing is sent.
    pose.player = trainee_;
    // Written with six decimals, 1e32 takes 33 digits, a point and 6 more, 40 characters. Three of
    // them with two spaces and "setpos " make 120 + 2 + 7 = 129, over the 127 that fit.
    pose.position = {1e32F, 1e32F, 1e32F};
    Access::SetLastThrowPose(*module_, pose);
    const std::size_t mark = log_.lines().size();
    const std::size_t client = engine_->Console().ClientCommands().size();
    EXPECT_EQ(Exchange(trainee_, ".back").second, Lines{std::string(kReturnFailedReply)});
    // Nothing goes out, the angles included, although "setang" with this pose would be short
    // enough: both commands are built before one is sent.
    EXPECT_EQ(ClientCommandsFrom(trainee_, client), Lines{});
    EXPECT_EQ(Tools().LastPlayerToolError(),
              "Nades return pose client commands could not be built.");
    EXPECT_EQ(LinesWith("nades-return-last-throw-failed", mark),
              Lines{"[VORELIX] Nades nades-return-last-throw-failed: Nades return pose client "
                    "commands could not be built.\n"});

    // Coordinates that fit again, so that the next refusal can only come from the death of the
    // player.
    pose.position = {1.0F, 2.0F, 3.0F};
    Access::SetLastThrowPose(*module_, pose);
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
    Frame();
    EXPECT_EQ(Exchange(trainee_, ".back").second, Lines{std::string(kNotSpawnedReply)});
    // A dead thrower records no pose.
    Tools().RecordLastThrowPose(trainee_, "flashbang");
    // The stored pose is neither overwritten nor cleared by the attempt of a dead player.
    EXPECT_EQ(Tools().LastPose()->position, (std::array<float, 3>{1.0F, 2.0F, 3.0F}));
}

TEST_F(NadesPracticeToolsTest, TheSlotReleaseDropsOnlyWhatBelongsToTheGivenPlayer) {
    StartTrainee();
    const players::PlayerIdentity trainee = players::IdentityOf(trainee_);
    Access::PutThrownProjectile(*module_, trainee);
    Access::HoldProjectileFollow(*module_);
    const ProjectileFlightTracker& flights = Access::FlightTracker(*module_);
    // The counter's value before the releases; only the one that really belongs to the trainee may
    // raise it.
    const std::uint64_t dropped = Status().flightsDropped;

    // Another player's release (a bot's team change, say) leaves the trainee's state alone.
    Access::OnPlayerSlotReleased(*module_, other_, "player-team");
    EXPECT_TRUE(flights.LastThrownProjectile().has_value());
    EXPECT_TRUE(flights.FlightStats().has_value());
    EXPECT_TRUE(Access::Follow(*module_).HoldActive());
    // A stale reference of the trainee's slot is another player too.
    Access::OnPlayerSlotReleased(*module_, players::PlayerRef{trainee_.slot, 9999}, "player-team");
    EXPECT_TRUE(flights.LastThrownProjectile().has_value());

    Access::OnPlayerSlotReleased(*module_, trainee_, "player-death");
    EXPECT_FALSE(flights.LastThrownProjectile().has_value());
    EXPECT_FALSE(flights.FlightStats().has_value());
    // Exactly one more: the two releases of others before it were not counted as drops.
    EXPECT_EQ(Status().flightsDropped, dropped + 1);
    EXPECT_FALSE(Access::Follow(*module_).HoldActive());
    const NadesInputEdges& edges = Access::Context(*module_).inputEdges;
    EXPECT_FALSE(edges.reloadPressed.load());
    EXPECT_FALSE(edges.reloadRearm.load());

    // The trainee's death, as the host hands it to the module, releases his slot.
    Access::PutThrownProjectile(*module_, trainee);
    Access::HoldProjectileFollow(*module_);
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(trainee_.slot, error)) << error;
    events::PlayerDeathEvent death;
    // The event names a slot and no player reference, so the module has to find out by itself
    // whose slot it is.
    death.playerSlot = trainee_.slot;
    module_->OnPlayerDeath(death);
    EXPECT_FALSE(flights.LastThrownProjectile().has_value());
    EXPECT_FALSE(flights.FlightStats().has_value());
    EXPECT_FALSE(Access::Follow(*module_).HoldActive());
}

TEST_F(NadesPracticeToolsTest, TheTransientResetKeepsTheLastProjectileOnlyForTheMenu) {
    StartTrainee();
    const ProjectileFlightTracker& flights = Access::FlightTracker(*module_);
    const struct {
        std::string_view reason;
        // Handed to the reset as its own argument; the reset does not have to derive it from the
        // reason.
        bool dropLastProjectile;
    } cases[] = {{"menu-open", false}, {"module-switch", true}, {"nades-stop", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Access::PutThrownProjectile(*module_, players::IdentityOf(trainee_));
        Access::HoldProjectileFollow(*module_);
        // A half-finished Ctrl sequence, so that the zero expected afterwards is the work of the
        // reset.
        Access::Navigation(*module_).ctrlPressSequence.pressCount = 2;
        const std::uint64_t hides = Status().hintHideCount;
        module_->ResetPlayerTransientState(c.reason, c.dropLastProjectile);
        EXPECT_EQ(flights.LastThrownProjectile().has_value(), !c.dropLastProjectile);
        // The flight statistics are the caller's to drop.
        EXPECT_TRUE(flights.FlightStats().has_value());
        EXPECT_FALSE(Access::Follow(*module_).HoldActive());
        EXPECT_EQ(Access::Navigation(*module_).ctrlPressSequence.pressCount, 0);
        // A pending follow HUD clear is voided.
        EXPECT_GT(Status().hintHideCount, hides);
    }
    // The stop drops them right after the reset.
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(flights.FlightStats().has_value());
    EXPECT_FALSE(flights.LastThrownProjectile().has_value());
}

TEST_F(NadesPracticeToolsTest, TheCaptureResetKeepsTheLiveThrowCaptureInDebugMode) {
    StartTrainee();
    const CoordinateCapture& capture = Access::CoordinateCapture(*module_);
    const LiveThrowCapture& live = Access::LiveCapture(*module_);
    const struct {
        const char* name;
        bool clearEnabled;
        bool debug;
    } cases[] = {
        {"keep enabled", false, false}, {"disable", true, false}, {"debug mode", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled anew in every round because each reset empties it. The second case switches the
        // capture off and the third expects it on, so the fill has to switch it on as well.
        Access::FillCoordinateCapture(*module_);
        Access::SetDebugMode(*module_, c.debug);
        const std::uint64_t generation = live.LiveThrowGeneration();
        module_->ResetCoordinateCapture(c.clearEnabled);
        EXPECT_FALSE(capture.Target().has_value());
        EXPECT_FALSE(capture.Candidate().has_value());
        EXPECT_FALSE(capture.PendingSave().has_value());
        EXPECT_EQ(Access::ClaimedProjectiles(*module_), 0U);
        EXPECT_EQ(capture.Enabled(), !c.clearEnabled);
        // The generation goes up by one when the live capture is dropped, which outdates whatever
        // was started under the old number. In debug mode it stands still, while target, candidate
        // and pending save are cleared all the same.
        EXPECT_EQ(live.LiveThrowGeneration(), c.debug ? generation : generation + 1);
    }
    // The last case leaves debug mode on; it is turned off again before the fixture is torn down.
    Access::SetDebugMode(*module_, false);
}

}  // namespace
}  // namespace vorelix::nades::data_flow
