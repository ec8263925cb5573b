// The Spray preparation step and the module entry countdown on the simulated server, the process
// clock held and moved on in 10 ms frames (a scheduler pass and a game tick each): a module
// switch without a scenario waits for a team every 750 ms, respawns the player (his spawn asks
// for the next run 250 ms later), counts "Starting Normal" 3, 2, 1 with his loadout given, then
// takes the first scenario of the order and prepares him on its spawn; a bot never starts it; a
// death during it counts in anew; a stop or a new session voids its rest; two requests in one
// tick run the step once, and a switch retires the run already scheduled; a missing scenario is
// reported once and looked at again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/clock.h"
#include "players/player_view.h"
#include "training/session/training_module.h"
#include "ui/hud_service.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

using SprayEntryLines = std::vector<std::string>;

constexpr std::string_view kSprayEntryWaitingTeam =
    "[Spray] Bound to player Carol; waiting for team selection before applying start...";
constexpr std::string_view kSprayEntryWaitingSpawn = "SprayControl waiting for player spawn.";
constexpr std::string_view kSprayEntryWaitingHuman =
    "[Spray] Scenario loaded; waiting for a real player to join the server...";
constexpr std::string_view kSprayEntryCallback = "operation=prepare.callback ";

class SprayEntryTest : public SprayHeldClockSimTest {
  protected:
    void SetUp() override {
        SprayModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        std::string error;
        ASSERT_TRUE(others_.localizer.StoreBundle(
            "en", ReadSprayPackFile("scripts/ai/_v/00/0000000000000101.jsonc"), error))
            << error;
    }

    // A module switch to Spray in normal mode without a scenario: the entry countdown pending.
    void StartSwitched(std::uint64_t session = 1) {
        std::string error;
        ASSERT_TRUE(module_->Start(Payload("normal"), true, session, error)) << error;
        ASSERT_EQ(module_->Status().scenarioNumber, -1);
    }

    // The entry countdown's centre texts to `slot`.
    SprayEntryLines Countdown(std::int32_t slot) const {
        SprayEntryLines texts;
        for (const auto& message : engine_->NetworkMessages().TextMessages()) {
            if (message.dest == ui::HudService::kCentreChannel && message.slot == slot &&
                message.text.starts_with("Starting ")) {
                texts.push_back(message.text);
            }
        }
        return texts;
    }

    std::size_t Scheduled(const players::PlayerRef& player) const {
        return LogWith("[VORELIX] SprayControl module entry countdown scheduled slot=" +
                       std::to_string(player.slot) + " seconds=3")
            .size();
    }

    // Every run of the scheduled step prints its trace line.
    void TraceEveryStep() {
        others_.diagnostics.enabled = true;
        others_.diagnostics.slowThresholdUs = 0;
    }

    void SetTeam(const players::PlayerRef& player, std::int32_t team) {
        std::string error;
        ASSERT_TRUE(engine_->Server().SetTeam(player.slot, team, error)) << error;
    }

    // The player stands on the current scenario's spawn.
    bool AtScenarioSpawn(const players::PlayerRef& player) {
        const std::int32_t index = module_->Status().scenarioNumber;
        const auto& scenarios = module_->Scenarios().scenarios;
        if (index < 0 || static_cast<std::size_t>(index) >= scenarios.size()) {
            return false;
        }
        players::PlayerVector position{};
        std::string error;
        EXPECT_TRUE(players_.GetPosition(player, position, error)) << error;
        return position == scenarios[static_cast<std::size_t>(index)].player_spawn.position;
    }
};

TEST_F(SprayEntryTest, ASpectatorWaitsForATeamThenIsRespawnedCountedInAndGivenTheFirstScenario) {
    const players::PlayerRef player = JoinSpectator("Carol");
    ASSERT_NO_FATAL_FAILURE(StartSwitched());
    Wall(260);
    EXPECT_EQ(Progress(10, kSprayEntryWaitingTeam), 1U);
    EXPECT_EQ(module_->Status().lastPlayerSetupError, "SprayControl waiting for a playable team.");
    EXPECT_TRUE(module_->Status().trainingPlayerBound);
    Wall(700);
    EXPECT_EQ(Progress(10, kSprayEntryWaitingTeam), 1U) << "the next look is 750 ms later";
    Wall(100);
    EXPECT_EQ(Progress(10, kSprayEntryWaitingTeam), 2U);
    EXPECT_EQ(Progress(10, kSprayEntryWaitingSpawn), 0U);

    // On CT, dead: the next run respawns him; his spawn asks for the run that counts in 250 ms
    // later, well before the 750 ms retry.
    ASSERT_NO_FATAL_FAILURE(SetTeam(player, 3));
    Wall(750);
    EXPECT_EQ(Progress(10, kSprayEntryWaitingSpawn), 1U);
    EXPECT_EQ(Scheduled(player), 0U);
    EXPECT_LE(WallUntil([&] { return Scheduled(player) == 1U; }, 750), 300);
    const auto shown = [&](std::size_t count) {
        return [this, &player, count] { return Countdown(player.slot).size() >= count; };
    };
    EXPECT_LE(WallUntil(shown(1), 100), 20) << "the first second is shown at once";
    EXPECT_EQ(Countdown(player.slot), SprayEntryLines{"Starting Normal 3"});
    const SprayEntryLines weapons = Weapons(player);
    EXPECT_NE(std::find(weapons.begin(), weapons.end(), "weapon_ak47"), weapons.end())
        << "the loadout is given as the countdown starts";
    EXPECT_FALSE(module_->Status().playerPawnPrepared);
    EXPECT_NEAR(WallUntil(shown(2)), 1000, kSprayFrameMs) << "a second apart";
    EXPECT_NEAR(WallUntil(shown(3)), 1000, kSprayFrameMs);
    EXPECT_EQ(Countdown(player.slot),
              (SprayEntryLines{"Starting Normal 3", "Starting Normal 2", "Starting Normal 1"}));
    EXPECT_EQ(module_->Status().scenarioNumber, -1);

    // The end takes the first scenario of the order; the normal path prepares the player on its
    // spawn.
    EXPECT_NEAR(WallUntil([this] { return module_->Status().scenarioNumber >= 0; }), 1000,
                2 * kSprayFrameMs);
    const std::uint64_t failures = module_->Status().playerSetupFailures;
    Wall(1600);
    EXPECT_TRUE(module_->Status().playerPawnPrepared);
    EXPECT_TRUE(AtScenarioSpawn(player));
    EXPECT_EQ(module_->Status().playerSetupFailures, failures);
    EXPECT_EQ(Countdown(player.slot).size(), 3U);
    EXPECT_EQ(Scheduled(player), 1U);
    EXPECT_EQ(Progress(10, kSprayEntryWaitingSpawn), 1U) << "one respawn only";
}

TEST_F(SprayEntryTest, ABotNeverStartsTheCountdown) {
    const players::PlayerRef bot = JoinSpawned("Bot", true);
    ASSERT_NO_FATAL_FAILURE(StartSwitched());
    module_->OnClientPutInServer(players::IdentityOf(bot), 1);
    Wall(3000);
    EXPECT_GE(Progress(8, kSprayEntryWaitingHuman), 3U);
    EXPECT_FALSE(module_->Status().trainingPlayerBound);
    EXPECT_EQ(Scheduled(bot), 0U);
    EXPECT_TRUE(Countdown(bot.slot).empty());
    EXPECT_EQ(module_->Status().scenarioNumber, -1);
}

TEST_F(SprayEntryTest, APlayerWhoDiesDuringTheCountdownIsRespawnedAndCountedInAnew) {
    const players::PlayerRef player = JoinSpawned("Alice", false);
    ASSERT_NO_FATAL_FAILURE(StartSwitched());
    Wall(1030);
    ASSERT_EQ(Scheduled(player), 1U);
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    Wall(3100);  // the end finds him dead
    EXPECT_EQ(module_->Status().scenarioNumber, -1);
    EXPECT_EQ(Progress(10, kSprayEntryWaitingSpawn), 1U);
    Wall(800);
    EXPECT_EQ(Progress(10, kSprayEntryWaitingSpawn), 2U) << "respawned again";
    Wall(800);
    EXPECT_EQ(Scheduled(player), 2U);
    Wall(3100);
    EXPECT_GE(module_->Status().scenarioNumber, 0);
    EXPECT_EQ(Countdown(player.slot).size(), 6U);
}

TEST_F(SprayEntryTest, AStopOrANewSessionVoidsTheRestOfTheCountdown) {
    const players::PlayerRef player = JoinSpawned("Bob", false);
    ASSERT_NO_FATAL_FAILURE(StartSwitched());
    Wall(1100);
    ASSERT_EQ(Countdown(player.slot).size(), 1U);

    // A new session: its own respawn and countdown, none of the old one's seconds or end.
    ASSERT_NO_FATAL_FAILURE(StartSwitched(2));
    Wall(6000);
    EXPECT_EQ(Scheduled(player), 2U);
    EXPECT_EQ(Countdown(player.slot), (SprayEntryLines{"Starting Normal 3", "Starting Normal 3",
                                                       "Starting Normal 2", "Starting Normal 1"}));
    EXPECT_GE(module_->Status().scenarioNumber, 0);

    // A stop during the next one, its first second shown.
    ASSERT_NO_FATAL_FAILURE(StartSwitched(3));
    WallUntil([&] { return Countdown(player.slot).size() >= 5U; });
    Wall(500);
    ASSERT_EQ(Countdown(player.slot).size(), 5U);
    module_->Stop(training::TrainingStopReason::kAppRequested);
    Wall(4000);
    EXPECT_EQ(Countdown(player.slot).size(), 5U);
    EXPECT_EQ(module_->Status().scenarioNumber, -1);
}

// Two bots joining in one tick while the countdown runs ask for the step twice: it runs once,
// and leaves the counted-in player alone (no second respawn).
TEST_F(SprayEntryTest, TwoRequestsInOneTickRunTheStepOnce) {
    TraceEveryStep();
    const players::PlayerRef player = JoinSpawned("Dave", false);
    ASSERT_NO_FATAL_FAILURE(StartSwitched());
    Wall(1100);
    ASSERT_EQ(Scheduled(player), 1U);
    const std::size_t runs = LogWith(kSprayEntryCallback).size();
    const players::PlayerRef first = JoinSpawned("BotA", true);
    const players::PlayerRef second = JoinSpawned("BotB", true);
    module_->OnClientPutInServer(players::IdentityOf(first), 1);
    module_->OnClientPutInServer(players::IdentityOf(second), 1);
    Wall(500);
    EXPECT_EQ(LogWith(kSprayEntryCallback).size(), runs + 1);
    EXPECT_EQ(Progress(10, kSprayEntryWaitingSpawn), 1U);
    Wall(2600);
    EXPECT_GE(module_->Status().scenarioNumber, 0);
}

// A bot joining just before the countdown's end asks for the step 250 ms later; the end's switch
// to the first scenario asks for it at the next tick. Only the newer request runs: it prepares
// the player, and the bot pass after it comes 250 ms after that run.
TEST_F(SprayEntryTest, TheScenarioSwitchRetiresTheStepAlreadyScheduled) {
    TraceEveryStep();
    const players::PlayerRef player = JoinSpawned("Erin", false);
    ASSERT_NO_FATAL_FAILURE(StartSwitched());
    // The countdown's last second is shown 1000 ms before its end.
    WallUntil([&] { return Countdown(player.slot).size() == 3U; });
    Wall(850);
    ASSERT_EQ(Scheduled(player), 1U);
    ASSERT_EQ(module_->Status().scenarioNumber, -1);
    const std::size_t runs = LogWith(kSprayEntryCallback).size();
    const std::uint64_t readies = module_->Status().playerReadies;
    const players::PlayerRef bot = JoinSpawned("Bot", true);
    module_->OnClientPutInServer(players::IdentityOf(bot), 1);
    WallUntil([this] { return module_->Status().scenarioNumber >= 0; }, 250);
    Wall(200);  // past the bot's request, short of the next bot pass
    EXPECT_EQ(LogWith(kSprayEntryCallback).size(), runs + 1);
    EXPECT_EQ(module_->Status().playerReadies, readies + 1);
    EXPECT_TRUE(module_->Status().playerPawnPrepared);
    EXPECT_TRUE(AtScenarioSpawn(player));
}

// A session that lost its scenario outside the entry reports it once and keeps looking: once a
// scenario is there again the step goes on.
TEST_F(SprayEntryTest, AMissingScenarioIsReportedOnceAndLookedAtAgain) {
    TraceEveryStep();
    const players::PlayerRef player = JoinSpectator("Carol");
    std::string error;
    ASSERT_TRUE(module_->Start(Payload("normal"), false, 1, error)) << error;
    const std::vector<content::SprayScenario> scenarios = module_->Scenarios().scenarios;
    ASSERT_FALSE(scenarios.empty());
    SprayControlModuleAccess::SetScenarios(*module_, scenarios, std::nullopt);
    const std::uint64_t failures = module_->Status().playerSetupFailures;
    Wall(2600);
    EXPECT_EQ(module_->Status().playerSetupFailures, failures + 1);
    EXPECT_EQ(module_->Status().lastPlayerSetupError, "SprayControl has no active scenario.");
    EXPECT_GE(LogWith(kSprayEntryCallback).size(), 3U) << "looked at every 750 ms";
    EXPECT_EQ(Progress(10, kSprayEntryWaitingTeam), 0U);

    SprayControlModuleAccess::SetScenarios(*module_, scenarios, 0);
    Wall(800);
    EXPECT_EQ(Progress(10, kSprayEntryWaitingTeam), 1U);
    EXPECT_EQ(Scheduled(player), 0U) << "no entry countdown outside a module switch";
}

}  // namespace
}  // namespace vorelix::spray
