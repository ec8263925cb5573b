// The Sniper module's scenario order and path switches on the simulated server: a reconfigure
// that asks for no other scene keeps the order, the scenario and path in play and the path
// order; going forward then back restores the scenario, its path and its cycle; a switch for a
// dead player holds only when his respawn is accepted (else it answers the respawn's error and
// the scenario switch rolls back); the answers for unavailable targets and player states.

#include <string>
#include <vector>

#include "unit/sniper/sniper_module_access.h"
#include "unit/sniper/sniper_module_sim_fixture.h"

namespace vorelix::sniper {
namespace {

using NavAccess = SniperModuleAccess;

// Drives the module directly through NavAccess instead of through player commands. A test starts a
// session, joins a player, kills him where the switch should respawn him at once, then compares
// the scenario state, the order's position and the path cycle with what it noted before.
class SniperNavigationTest : public SniperModuleSimTest {
  protected:
    // A failed ASSERT leaves only this helper and the calling test runs on. The session number is
    // chosen by the caller, and each start or reconfigure here uses a new one.
    void StartSession(std::uint64_t session) {
        std::string error;
        ASSERT_TRUE(module_->Start(Payload(), true, session, error)) << error;
    }
    void KillPlayer(const players::PlayerRef& player) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    }
    // A respawn of the player fails while his life still reads through his Pawn.
    void BreakRespawn(const players::PlayerRef& player) {
        // Call this on a player already killed. The -1 makes the controller's PlayerPawn handle
        // invalid, which is the error the respawn then answers with.
        const std::uint32_t controller =
            engine_->Server().Players().Entities(player.slot).controller;
        SetField<std::int32_t>(controller, "CCSPlayerController", "m_hPlayerPawn", -1);
    }
    // A failed lookup is recorded as a test failure and reads as dead. EXPECT is used because
    // ASSERT cannot return from a function with a value.
    bool Alive(const players::PlayerRef& player) {
        bool alive = false;
        std::string error;
        EXPECT_TRUE(players_.IsAlive(player, alive, error)) << error;
        return alive;
    }
    // Looks at the next step without moving the order: Current() reads the same after a peek, and
    // moves only once a switch to that step has held.
    training::TrainingOrderStep PeekNext() {
        std::string error;
        const training::TrainingOrderStep step = NavAccess::Order(*module_).PeekNext(error);
        EXPECT_TRUE(step.ok) << error;
        return step;
    }
    // Refers to the module's live path order, so tests copy pathCycle before acting; a kept
    // reference would compare the cycle with itself.
    const SniperPathOrder& Paths() const { return NavAccess::PathOrder(*module_); }
};

TEST_F(SniperNavigationTest, ReconfigureKeepsTheScenarioOrderAndWhatIsInPlay) {
    StartSession(60);
    const players::PlayerRef player = JoinSpawned("A", false);
    KillPlayer(player);
    std::string message;
    ASSERT_TRUE(NavAccess::SwitchScenario(*module_, player, PeekNext(), message)) << message;
    // The order starts at 0 and the accepted switch moved it to 1, so an order rebuilt by the
    // reconfigure below would show as 0.
    ASSERT_EQ(NavAccess::Order(*module_).Current(), 1u);
    const std::string scenario = module_->State().scenarioId;
    const std::string path = module_->State().pathId;
    const std::vector<std::string> cycle = Paths().pathCycle;
    const std::size_t snapshots = Paths().positionSnapshots.size();
    // Noted before the reconfigure: the same position alone would not reveal a rebuilt order, but
    // a different upcoming scene could.
    const training::TrainingOrderStep next = PeekNext();

    training::StartTrainingPayload payload = Payload();
    // Only the difficulty is set on top of the start payload. The target stays as the session
    // began with it, although the scenario in play has since moved on.
    payload.botAiDifficulty = 2;
    std::string error;
    ASSERT_TRUE(module_->Reconfigure(payload, 61, error)) << error;
    EXPECT_TRUE(module_->State().active);
    EXPECT_EQ(module_->State().scenarioId, scenario);
    EXPECT_EQ(module_->State().pathId, path);
    EXPECT_EQ(Paths().pathCycle, cycle);
    EXPECT_EQ(Paths().positionSnapshots.size(), snapshots);
    EXPECT_EQ(NavAccess::Order(*module_).Current(), 1u);
    const training::TrainingOrderStep after = PeekNext();
    EXPECT_EQ(after.scene, next.scene);
    EXPECT_EQ(after.position, next.position);

    // A reconfigure naming another scene starts a fresh order there; a plain start after a
    // stop starts fresh too.
    const std::string other = scenario == "mid" ? "banana" : "mid";
    // Picked against the scenario in play, so it names a different scene whichever one the order
    // had reached: "mid" gives "banana", anything else gives "mid".
    payload.targetId = other;
    ASSERT_TRUE(module_->Reconfigure(payload, 62, error)) << error;
    EXPECT_EQ(module_->State().scenarioId, other);
    EXPECT_EQ(NavAccess::Order(*module_).Current(), 0u);
    module_->Stop(training::TrainingStopReason::kAppRequested);
    // Stopping drops both the cycle and the snapshots, so nothing from the old session can be
    // restored in the next one.
    EXPECT_TRUE(Paths().pathCycle.empty());
    EXPECT_TRUE(Paths().positionSnapshots.empty());
    StartSession(63);
    EXPECT_EQ(NavAccess::Order(*module_).Current(), 0u);
    EXPECT_TRUE(Paths().positionSnapshots.empty());
}

TEST_F(SniperNavigationTest, ForwardThenBackRestoresTheScenarioPathAndCycle) {
    StartSession(70);
    const players::PlayerRef player = JoinSpawned("A", false);
    const std::string first = module_->State().scenarioId;
    const std::string first_path = module_->State().pathId;
    // Taken by value, because the forward switch replaces the live cycle before the comparison at
    // the end.
    std::vector<std::string> first_cycle = Paths().pathCycle;
    ASSERT_FALSE(first_cycle.empty());
    EXPECT_EQ(first_cycle.front(), first_path);

    KillPlayer(player);
    std::string message;
    ASSERT_TRUE(NavAccess::SwitchScenario(*module_, player, PeekNext(), message)) << message;
    EXPECT_EQ(message, "[Sniper] Switched scenario; round will restart after spawn.");
    EXPECT_NE(module_->State().scenarioId, first);
    // The path in play heads its cycle after a switch just as it does after a start.
    EXPECT_EQ(Paths().pathCycle.front(), module_->State().pathId);
    EXPECT_TRUE(Alive(player));

    // The forward switch respawned him, so he has to die again for the way back to take the
    // respawn route too.
    KillPlayer(player);
    std::string error;
    const training::TrainingOrderStep back = NavAccess::Order(*module_).Previous(error);
    ASSERT_TRUE(back.ok) << error;
    ASSERT_TRUE(NavAccess::SwitchScenario(*module_, player, back, message)) << message;
    EXPECT_EQ(module_->State().scenarioId, first);
    EXPECT_EQ(module_->State().pathId, first_path);
    EXPECT_EQ(Paths().pathCycle, first_cycle);
    EXPECT_EQ(Paths().pathCycleScenario, first);
    EXPECT_EQ(NavAccess::Order(*module_).Current(), 0u);
    // Going back counts as a switch like going forward: one each makes 2.
    EXPECT_EQ(module_->State().pathSwitches, 2u);
}

TEST_F(SniperNavigationTest, DeadPlayerSwitchHoldsOnlyWhenTheRespawnIsAccepted) {
    StartSession(80);
    const players::PlayerRef player = JoinSpawned("A", false);
    const std::string first = module_->State().scenarioId;
    const std::string first_path = module_->State().pathId;
    const std::vector<std::string> first_cycle = Paths().pathCycle;

    KillPlayer(player);
    BreakRespawn(player);
    std::string message;
    // The respawn's own error comes back as the message, and the checks below confirm that
    // scenario, path, cycle and order position are all as before the attempt.
    EXPECT_FALSE(NavAccess::SwitchScenario(*module_, player, PeekNext(), message));
    EXPECT_EQ(message, "PlayerPawn handle is invalid.");
    EXPECT_EQ(module_->State().scenarioId, first);
    EXPECT_EQ(module_->State().pathId, first_path);
    EXPECT_EQ(Paths().pathCycle, first_cycle);
    EXPECT_EQ(NavAccess::Order(*module_).Current(), 0u);
    // The counter covers switches that held, so a rolled back one leaves it at 0.
    EXPECT_EQ(module_->State().pathSwitches, 0u);
}

TEST_F(SniperNavigationTest, PathSwitchAnswers) {
    StartSession(90);
    const players::PlayerRef player = JoinSpawned("A", false);
    // The valid rows aim at the scenario and path already in play, so a switch to the current path
    // is accepted as well.
    const std::uint64_t scenario = static_cast<std::uint64_t>(module_->State().scenarioIndex);
    const std::uint64_t path = static_cast<std::uint64_t>(module_->State().pathIndex);
    const content::SniperScenario& current = module_->Scenarios().scenarios[scenario];
    // Built before the table because the row's message is a string_view into this string, which
    // must outlive the rows.
    const std::string queued = PathSwitchQueuedMessage(current, current.paths[path], false);
    struct Row {
        const char* name;
        std::uint64_t scenarioIndex;
        std::uint64_t pathIndex;
        bool dead;
        players::PlayerRef who;
        bool switched;
        std::string_view message;
    };
    // The rows share one session and run in order. The stale row keeps the player's slot but
    // raises his session id by one, so the slot alone is not enough to match. The dead row comes
    // last, since it kills the player the others need alive.
    const Row rows[] = {
        {"scenario outside", 3, 0, false, player, false,
         "[Sniper] Path switch target scenario is unavailable."},
        {"path outside", scenario, 9, false, player, false,
         "[Sniper] Path switch target is unavailable."},
        {"stale player",
         scenario,
         path,
         false,
         {player.slot, player.sessionId + 1},
         false,
         "Player validity lookup rejected a stale or replaced player."},
        // A living player's switch starts the staged preparation of the path.
        {"alive, preparation queued", scenario, path, false, player, true, queued},
        {"dead, same scenario", scenario, path, true, player, true,
         "[Sniper] Switched path; round will restart after spawn."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.dead) {
            KillPlayer(player);
        }
        PathSwitchRequest request;
        request.scenarioIndex = row.scenarioIndex;
        request.pathIndex = row.pathIndex;
        std::string message;
        // Both the answer and the text are checked, as refusals and accepted switches alike report
        // through the message.
        EXPECT_EQ(NavAccess::ApplyPathSwitch(*module_, row.who, request, message), row.switched);
        EXPECT_EQ(message, row.message);
    }
    // Two of the five rows switch, the living player's and the dead player's; the three refusals
    // add nothing.
    EXPECT_EQ(module_->State().pathSwitches, 2u);
}

}  // namespace
}  // namespace vorelix::sniper
