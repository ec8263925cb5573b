// The player read-only probe over the PlayerService on the simulated engine: a spawned player
// whose controller and Pawn resolve passes and is recorded; every other spawn is deferred with
// the sentence of the step that failed; each line at most once per Load.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/players/player_spawn_probe.h"
#include "plugin/status/capability_list.h"
#include "unit/plugin/console_capture.h"
#include "unit/plugin/players/plugin_players_fixture.h"

namespace vorelix::plugin {
namespace {

using players::sim_fixture::SimPlayer;
using testing::CapturedLines;
using testing::CapturePrintf;
using testing::PluginPlayersSimTest;

// Shared by two causes, a null controller and a service that is not ready, so this sentence alone
// does not tell which one occurred.
constexpr const char* kNoControllerText =
    "Player controller lookup requires a ready game-thread PlayerService and a controller.";
constexpr const char* kObservedLine = "[VORELIX] game-event probe observed the first player_spawn.";

std::string DeferredLine(const std::string& sentence) {
    return "[VORELIX] player read-only probe deferred: " + sentence +
           " (transient player_spawn state).";
}

// Tests call Observe with the controller of a spawn and a flag saying whether the hook is settled,
// then check four things: the outcome, the recorded handles, the counters and the printed lines. A
// pass also changes the entity schema entry in capabilities_, which the probe shares with the
// test.
class PlayerSpawnProbeSimTest : public PluginPlayersSimTest {
  protected:
    void SetUp() override {
        PluginPlayersSimTest::SetUp();
        ASSERT_TRUE(capabilities_.Build());
        // Starting from unavailable with code 1601 makes both outcomes visible: a pass has to
        // change the entry to available with code 0, and a deferral has to leave it as it is.
        capabilities_.SetState(capability::kEntitySchema, CapabilityState::kUnavailable, 1601);
        CapturedLines().clear();
    }

    const CapabilityRecord& EntitySchema() const {
        return *capabilities_.Find(capability::kEntitySchema);
    }

    // Player controllers sit one entity index above their slot, as index 0 is the world: slot 3
    // has its controller at index 4.
    std::uint32_t ControllerHandleOf(std::int32_t slot) const {
        return entitySystem_->EntityAtIndex(static_cast<std::uint32_t>(slot) + 1).handle;
    }

    // Read from the controller's own m_hPawn field at each call, so the expected handle does not
    // come from the probe under test.
    std::uint32_t PawnHandleOf(std::int32_t slot) {
        return GetField<std::uint32_t>(ControllerHandleOf(slot), "CBasePlayerController",
                                       "m_hPawn");
    }

    CapabilityList capabilities_;
    PlayerSpawnProbe probe_{players_, capabilities_, &CapturePrintf};
};

TEST_F(PlayerSpawnProbeSimTest, ASpawnedPlayerPassesOnceAndIsRecordedUntilTheHookIsSettled) {
    const std::int32_t alice = Join("alice");
    Spawn(alice, 3);
    const std::uint32_t controller = ControllerHandleOf(alice);
    const std::uint32_t pawn = PawnHandleOf(alice);
    // Without this, a missing Pawn could make the comparison below agree on the "no entity" value.
    ASSERT_NE(pawn, entities::kNoEntityHandle);

    EXPECT_EQ(probe_.Observe(ControllerOf(alice), false), PlayerSpawnProbe::Outcome::kPassed);
    EXPECT_EQ(probe_.LastController(), static_cast<std::int32_t>(controller));
    EXPECT_EQ(probe_.LastPawn(), static_cast<std::int32_t>(pawn));
    EXPECT_EQ(EntitySchema().state, CapabilityState::kAvailable);
    EXPECT_EQ(EntitySchema().errorCode, 0u);
    const std::vector<std::string> lines = {
        kObservedLine,
        "[VORELIX] player read-only probe passed: controller=" + std::to_string(controller) +
            " pawn=" + std::to_string(pawn) + " team=3 alive=yes."};
    EXPECT_EQ(CapturedLines(), lines);

    // While the hook still needs a Pawn every spawn runs the probe again, silently.
    EXPECT_EQ(probe_.Observe(ControllerOf(alice), false), PlayerSpawnProbe::Outcome::kPassed);
    // Installed or given up, with a Pawn known: spawns are counted and skipped.
    EXPECT_EQ(probe_.Observe(ControllerOf(alice), true), PlayerSpawnProbe::Outcome::kSkipped);
    // Skipping is decided before the controller is looked at: a null controller would otherwise be
    // deferred and print a line.
    EXPECT_EQ(probe_.Observe(nullptr, true), PlayerSpawnProbe::Outcome::kSkipped);
    // Four calls were made: all count as events, but only the two with the hook unsettled are
    // attempts, and both succeeded. The two skipped ones add neither a success nor a deferral.
    const PlayerSpawnProbe::Counters counters = probe_.GetCounters();
    EXPECT_EQ(counters.events, 4u);
    EXPECT_EQ(counters.attempts, 2u);
    EXPECT_EQ(counters.successes, 2u);
    EXPECT_EQ(counters.deferrals, 0u);
    EXPECT_EQ(CapturedLines(), lines);
}

TEST_F(PlayerSpawnProbeSimTest, AFailingStepDefersWithItsSentenceAndChangesNothing) {
    const std::int32_t alice = Join("alice");
    Spawn(alice, 3);
    // This player is spawned in full before the session ends, so the missing session is the only
    // thing that can stop the probe.
    const std::int32_t ended = Join("ended");
    Spawn(ended, 2);
    players_.EndSession(ended);  // its controller stays, its session is gone
    const SimPlayer pawnless = AddPlayer(40, {.pawn = false});
    const SimPlayer hltv = AddPlayer(41, {.bot = true, .hltv = true});
    const SimPlayer away = AddPlayer(42, {.connected = 2});

    struct Case {
        const char* what;
        const void* controller;
        bool shutdown;
        std::string sentence;
    };
    // The rows follow the probe's steps: the controller, its slot, the player's registration, then
    // the player's validity. The last three players all resolve but are not valid, so they share
    // one sentence. The row that shuts the service down has to stay last, as nothing in the loop
    // starts it again.
    const Case cases[] = {
        {"no controller", nullptr, false, kNoControllerText},
        {"a stale player", ControllerOf(ended), false,
         "PlayerObject lookup found no registered PlayerObject."},
        {"a Pawn in place of a controller", Memory(PawnHandleOf(alice)), false,
         "Player controller lookup resolved outside player slots."},
        {"no Pawn", Memory(pawnless.controller), false, PlayerSpawnProbe::kInvalidPlayerText},
        {"an HLTV client", Memory(hltv.controller), false, PlayerSpawnProbe::kInvalidPlayerText},
        {"a disconnected client", Memory(away.controller), false,
         PlayerSpawnProbe::kInvalidPlayerText},
        {"a service that is not ready", ControllerOf(alice), true, kNoControllerText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset the "observed" line would print for the first row only, a repeated
        // sentence might stay silent and the deferral count would grow from row to row instead of
        // being 1.
        probe_.ResetPerLoad();
        CapturedLines().clear();
        if (c.shutdown) {
            players_.Shutdown();
        }
        EXPECT_EQ(probe_.Observe(c.controller, false), PlayerSpawnProbe::Outcome::kDeferred);
        EXPECT_EQ(probe_.LastDeferral(), c.sentence);
        EXPECT_EQ(CapturedLines(),
                  (std::vector<std::string>{kObservedLine, DeferredLine(c.sentence)}));
        EXPECT_EQ(probe_.GetCounters().deferrals, 1u);
        EXPECT_EQ(probe_.GetCounters().successes, 0u);
        // -1 means no handle recorded. Even the rows whose controller was found leave it so:
        // handles are recorded on a pass only.
        EXPECT_EQ(probe_.LastController(), -1);
        EXPECT_EQ(probe_.LastPawn(), -1);
        EXPECT_EQ(EntitySchema().state, CapabilityState::kUnavailable);
        EXPECT_EQ(EntitySchema().errorCode, 1601u);
    }
}

TEST_F(PlayerSpawnProbeSimTest, EachLineIsPrintedOncePerLoadWhateverSpawnsAndMapsFollow) {
    const std::int32_t alice = Join("alice");
    Spawn(alice, 2);
    // Three deferrals with the same sentence print two lines in total, the "observed" line and one
    // deferral. The pass that follows adds the third, and the two calls after it add none.
    for (int i = 0; i < 3; ++i) {
        probe_.Observe(nullptr, false);
    }
    EXPECT_EQ(probe_.Observe(ControllerOf(alice), false), PlayerSpawnProbe::Outcome::kPassed);
    probe_.Observe(ControllerOf(alice), false);
    // A deferral after a success keeps the recorded handles.
    probe_.Observe(nullptr, false);
    EXPECT_EQ(probe_.LastPawn(), static_cast<std::int32_t>(PawnHandleOf(alice)));
    ASSERT_EQ(CapturedLines().size(), 3u);
    EXPECT_EQ(CapturedLines()[0], kObservedLine);
    EXPECT_EQ(CapturedLines()[1], DeferredLine(kNoControllerText));
    EXPECT_NE(CapturedLines()[2].find("probe passed"), std::string::npos);

    // A new map clears the counters and the handles, not the lines' record.
    probe_.ResetPerMap();
    // The handles belong to entities of the old map, so they go back to -1 together with the
    // counters.
    EXPECT_EQ(probe_.LastController(), -1);
    EXPECT_EQ(probe_.LastPawn(), -1);
    EXPECT_EQ(probe_.GetCounters().events, 0u);
    probe_.Observe(nullptr, false);
    probe_.Observe(ControllerOf(alice), false);
    // One more deferral and one more pass are counted from zero, yet the total stays at three
    // lines because both kinds were already printed in this Load.
    EXPECT_EQ(CapturedLines().size(), 3u);
    EXPECT_EQ(probe_.GetCounters().successes, 1u);
    EXPECT_EQ(probe_.GetCounters().deferrals, 1u);

    // The next Load prints them again.
    probe_.ResetPerLoad();
    // This time the pass comes first. It prints the "observed" line and its own, and the deferral
    // prints one more, which takes the total from three to six.
    probe_.Observe(ControllerOf(alice), false);
    probe_.Observe(nullptr, false);
    EXPECT_EQ(CapturedLines().size(), 6u);
}

}  // namespace
}  // namespace vorelix::plugin
