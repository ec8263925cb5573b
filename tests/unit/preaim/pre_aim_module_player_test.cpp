// The Prefire training player on the simulated server in the test process: started through the
// module's slots with a human on the server, stepped by the ready probe and the countdown on the
// wall clock. The entry of a module switch (respawn, loadout and armour, 3, 2, 1, setup on the
// start pose with the rule's health), a reconfiguration's setup at once, the waits (recorded
// once), a respawn refused while dead and retried, a player dead at the countdown's end, a
// countdown cut short, a rejected teleport, the equipment pick, and a death restart left pending
// by a player who leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "ui/hud_service.h"
#include "unit/preaim/pre_aim_module_sim_fixture.h"

namespace vorelix::preaim {
namespace {

constexpr std::int64_t kPlayerTestStepNs = 10'000'000;
constexpr std::string_view kPlayerTestWaitingSpawn = "[Prefire] Waiting for player spawn.";
constexpr std::string_view kPlayerTestSetupFailedChat =
    "VORELIX Prefire player setup failed; respawn to retry";

class PreAimPlayerEntryTest : public PreAimModuleSimTest {
  protected:
    void SetUp() override {
        PreAimModuleSimTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The plug-in sets the menu input table's generation at level init.
        others_.menuInput.Reset(1);
        others_.diagnostics.enabled = true;
        // "delta": one bot, its start pose away from the origin.
        std::ofstream(scenes_ / "prefire" / "de_dust2" / "delta.txt")
            << "1 1\n100 200 300 0 90 0\n7 0 0 0 0 0\n8 0 0 0 0 0\n";
    }

    static training::StartTrainingPayload DeltaPayload(std::int64_t rule = 5) {
        training::StartTrainingPayload payload = Payload();
        payload.scenarioId = "delta";
        payload.playerRule = rule;
        return payload;
    }

    // The wall clock moved on by `ms`, the scheduler passing every 10 ms as the frames would.
    void Wall(std::int64_t ms) {
        const std::int64_t until = now_ + ms * 1'000'000;
        while (now_ < until) {
            now_ += kPlayerTestStepNs;
            registry_.mainScheduler.Run(now_, 128);
        }
    }

    PreAimSimLines TextsOn(std::uint32_t channel, std::int32_t slot) const {
        PreAimSimLines texts;
        for (const auto& message : engine_->NetworkMessages().TextMessages()) {
            if (message.dest == channel && message.slot == slot) {
                texts.push_back(message.text);
            }
        }
        return texts;
    }
    // The countdown's centre texts (the cycle HUD shares the channel).
    PreAimSimLines Centre(std::int32_t slot) const {
        PreAimSimLines texts;
        for (std::string& text : TextsOn(ui::HudService::kCentreChannel, slot)) {
            if (text.starts_with("Starting Prefire")) {
                texts.push_back(std::move(text));
            }
        }
        return texts;
    }
    PreAimSimLines Chat(std::int32_t slot) const {
        return TextsOn(ui::HudService::kChatChannel, slot);
    }

    std::int32_t PawnOf(const players::PlayerRef& player) {
        std::int32_t pawn = -1;
        std::string error;
        EXPECT_TRUE(players_.GetPlayerPawnHandle(player, pawn, error)) << error;
        return pawn;
    }
    std::int32_t Health(const players::PlayerRef& player) {
        return GetField<std::int32_t>(static_cast<std::uint32_t>(PawnOf(player)), "CBaseEntity",
                                      "m_iHealth");
    }
    std::int32_t Armor(const players::PlayerRef& player) {
        return GetField<std::int32_t>(static_cast<std::uint32_t>(PawnOf(player)), "CCSPlayerPawn",
                                      "m_ArmorValue");
    }
    bool AtDeltaStart(const players::PlayerRef& player) {
        players::PlayerVector position{};
        std::string error;
        EXPECT_TRUE(players_.GetPosition(player, position, error)) << error;
        return std::fabs(position[0] - 100.0F) < 0.5F && std::fabs(position[1] - 200.0F) < 0.5F &&
               std::fabs(position[2] - 300.0F) < 0.5F;
    }
    void Move(const players::PlayerRef& player, float x) {
        std::string error;
        ASSERT_TRUE(players_.TeleportPosition(players::IdentityOf(player), {x, 0, 0}, error))
            << error;
    }
    void SetDead(const players::PlayerRef& player, bool dead) {
        std::string error;
        const players::PlayerIdentity identity = players::IdentityOf(player);
        ASSERT_TRUE(dead ? players_.ForceDeadState(identity, error)
                         : players_.ForceAliveState(identity, error))
            << error;
    }
    bool Ready() const { return module_->RuntimeStatus().playerReady; }
    // The decal clean-up messages posted to `slot` alone.
    std::size_t DecalsTo(std::int32_t slot) const {
        std::size_t count = 0;
        for (const auto& post : engine_->NetworkMessages().Posts()) {
            const bool decal =
                post.messageId == sim::engine::SimNetworkMessages::kClearWorldDecals ||
                post.messageId == sim::engine::SimNetworkMessages::kClearEntityDecals;
            if (decal && post.recipients == (std::uint64_t{1} << slot)) {
                ++count;
            }
        }
        return count;
    }

    std::int64_t now_ = 0;
};

TEST_F(PreAimPlayerEntryTest, AModuleSwitchRespawnsArmsCountsDownThenSetsThePlayerUp) {
    const players::PlayerRef player = JoinSpawned("Alice", false);
    Move(player, 900);
    std::string error;
    ASSERT_TRUE(module_->Start(DeltaPayload(), true, 7, error)) << error;
    // The respawn goes out at once, with the progress the desktop shows.
    EXPECT_EQ(EventsWith("Waiting for player spawn").size(), 1U);
    EXPECT_NE(EventsWith(R"("progress":12,"message":"[Prefire] Waiting for player spawn.")").size(),
              0U)
        << kPlayerTestWaitingSpawn;
    EXPECT_NE(
        module_->StatusLine().find("player=" + std::to_string(player.slot) + " playerReady=no"),
        std::string::npos)
        << module_->StatusLine();
    EXPECT_EQ(module_->RuntimeStatus().playerName, "Alice");

    // The probe 250 ms later finds him alive: loadout and armour, then the countdown's first
    // text on the next pass.
    Wall(300);
    EXPECT_EQ(Weapons(player),
              (std::vector<std::string>{"weapon_ak47", "weapon_deagle", "weapon_knife"}));
    EXPECT_EQ(Armor(player), 100);
    EXPECT_EQ(Centre(player.slot), PreAimSimLines{"Starting Prefire training 3"});
    EXPECT_FALSE(AtDeltaStart(player)) << "not placed before the countdown ends";
    Wall(950);
    EXPECT_EQ(Centre(player.slot).size(), 1U) << "the second text waits a whole second";
    Wall(1100);
    EXPECT_EQ(Centre(player.slot),
              (PreAimSimLines{"Starting Prefire training 3", "Starting Prefire training 2",
                              "Starting Prefire training 1"}));
    EXPECT_FALSE(Ready());

    // At 3 s: on the start pose with the health of rule 5, his preloaded weapons reused.
    Wall(1000);
    EXPECT_TRUE(Ready());
    EXPECT_TRUE(AtDeltaStart(player));
    EXPECT_EQ(Health(player), 500);
    EXPECT_EQ(Armor(player), 100);
    EXPECT_EQ(LogWith("operation=player-loadout ").size(), 1U);
    EXPECT_EQ(LogWith("reason=reused-preload").size(), 1U);
    EXPECT_EQ(DecalsTo(player.slot), 2U) << "world and entity decals cleared";
    EXPECT_NE(module_->StatusLine().find(" playerReady=yes"), std::string::npos);
    void* services = nullptr;
    ASSERT_TRUE(players_.GetMovementServices(player, services, error)) << error;
    EXPECT_EQ(others_.menuInput.Slot(player.slot).owner, services)
        << "his menu keys are bound to the pawn he has now";
    EXPECT_TRUE(LogWith("Prefire player warning").empty());
    // The practice's bots never join here (a bot_add brings nobody in process): their request
    // run's time-out is the only failure that may stand.
    const std::string& last_error = module_->RuntimeStatus().lastError;
    EXPECT_TRUE(last_error.empty() || last_error == "Prefire Bot provisioning timed out.")
        << last_error;

    // Nothing more comes: no second countdown, no second setup.
    Wall(3000);
    EXPECT_EQ(Centre(player.slot).size(), 3U);
    EXPECT_EQ(LogWith("operation=player-setup ").size(), 1U);

    // A stop lets him go; a new start brings him in the same way.
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_NE(module_->StatusLine().find("player=none playerReady=no"), std::string::npos);
    EXPECT_EQ(others_.menuInput.Slot(player.slot).owner, nullptr);
    ASSERT_TRUE(module_->Start(DeltaPayload(), true, 8, error)) << error;
    EXPECT_EQ(EventsWith("Waiting for player spawn").size(), 2U);
    Wall(3300);
    EXPECT_EQ(Centre(player.slot).size(), 6U);
    EXPECT_TRUE(Ready());
}

TEST_F(PreAimPlayerEntryTest, AReconfigurationSetsThePlayerUpAtOnceWithoutRespawnOrCountdown) {
    const players::PlayerRef player = JoinSpawned("Bob", false, 2);
    std::string error;
    ASSERT_TRUE(module_->Reconfigure(DeltaPayload(2), 3, error)) << error;
    EXPECT_TRUE(Ready());
    EXPECT_TRUE(AtDeltaStart(player));
    EXPECT_EQ(Health(player), 100);
    EXPECT_EQ(Armor(player), 100);
    EXPECT_EQ(Weapons(player),
              (std::vector<std::string>{"weapon_ak47", "weapon_deagle", "weapon_knife"}));
    EXPECT_TRUE(EventsWith("Waiting for player spawn").empty());
    EXPECT_EQ(LogWith("reason=applied-loadout").size(), 1U);
    EXPECT_EQ(DecalsTo(player.slot), 2U);
    Wall(4000);
    EXPECT_TRUE(Centre(player.slot).empty());
}

TEST_F(PreAimPlayerEntryTest, WaitsAreRecordedOnceAndEndWhenThePlayerCanPlay) {
    std::string error;
    ASSERT_TRUE(module_->Reconfigure(DeltaPayload(), 3, error)) << error;
    EXPECT_EQ(module_->RuntimeStatus().entryStatusText, "player-waiting-human");
    EXPECT_NE(module_->StatusLine().find("player=none"), std::string::npos);

    // A spectator: bound, waiting for a team, however often the probe looks.
    const players::PlayerRef player = JoinSpectator("Carol");
    Wall(2000);
    EXPECT_EQ(module_->RuntimeStatus().entryStatusText, "player-waiting-team");
    EXPECT_TRUE(module_->RuntimeStatus().playerBound);
    EXPECT_TRUE(LogWith("Prefire player warning").empty()) << "waits print nothing";

    // Joining CT ends the wait at the next probe.
    ASSERT_TRUE(engine_->Server().SetTeam(player.slot, 3, error)) << error;
    ASSERT_TRUE(engine_->Server().Spawn(player.slot, error)) << error;
    Wall(1600);
    EXPECT_TRUE(Ready());
    EXPECT_EQ(module_->RuntimeStatus().entryStatusText, "");
    EXPECT_TRUE(AtDeltaStart(player));
}

TEST_F(PreAimPlayerEntryTest, ARespawnRefusedWhileDeadIsTriedAgainUntilItGoesOut) {
    const players::PlayerRef player = JoinSpawned("Dave", false);
    SetDead(player, true);
    // Without a player pawn to give him the game cannot respawn him.
    std::int32_t controller = -1;
    void* object = nullptr;
    std::string error;
    ASSERT_TRUE(players_.ResolveController(players::IdentityOf(player), controller, object, error));
    const std::int32_t pawn = Read<std::int32_t>(object, "CCSPlayerController", "m_hPlayerPawn");
    Write<std::int32_t>(object, "CCSPlayerController", "m_hPlayerPawn", -1);

    ASSERT_TRUE(module_->Start(DeltaPayload(), true, 7, error)) << error;
    EXPECT_EQ(module_->RuntimeStatus().entryStatusText, "player-waiting-spawn");
    EXPECT_EQ(LogWith("event=module-entry-respawn-failed").size(), 1U);
    Wall(260);
    EXPECT_EQ(LogWith("event=module-entry-respawn-failed").size(), 2U) << "tried again";
    EXPECT_TRUE(EventsWith("Waiting for player spawn").empty());

    Write<std::int32_t>(object, "CCSPlayerController", "m_hPlayerPawn", pawn);
    Wall(600);
    EXPECT_EQ(EventsWith("Waiting for player spawn").size(), 1U);
    Wall(3800);
    EXPECT_EQ(Centre(player.slot).size(), 3U);
    EXPECT_TRUE(Ready());
    EXPECT_EQ(LogWith("event=module-entry-respawn-failed").size(), 2U);
}

TEST_F(PreAimPlayerEntryTest, APlayerDeadAtTheCountdownsEndWaitsAndCountsDownAgain) {
    const players::PlayerRef player = JoinSpawned("Erin", false);
    std::string error;
    ASSERT_TRUE(module_->Start(DeltaPayload(), true, 7, error)) << error;
    Wall(1500);
    SetDead(player, true);
    Wall(2000);
    EXPECT_FALSE(Ready());
    EXPECT_EQ(Centre(player.slot).size(), 3U);
    EXPECT_EQ(module_->RuntimeStatus().entryStatusText, "player-waiting-spawn");
    Wall(2000);
    EXPECT_EQ(Centre(player.slot).size(), 3U) << "nothing while he is dead";

    SetDead(player, false);
    Wall(600);
    EXPECT_EQ(Centre(player.slot).size(), 4U) << "a new countdown";
    Wall(3000);
    EXPECT_TRUE(Ready());
    EXPECT_EQ(Centre(player.slot).size(), 6U);
    EXPECT_EQ(LogWith("operation=player-setup ").size(), 1U);
}

TEST_F(PreAimPlayerEntryTest, ACountdownCutShortByAReconfigurationShowsNothingMore) {
    const players::PlayerRef player = JoinSpawned("Finn", false);
    std::string error;
    ASSERT_TRUE(module_->Start(DeltaPayload(), true, 7, error)) << error;
    Wall(1500);
    ASSERT_EQ(Centre(player.slot).size(), 2U);
    ASSERT_TRUE(module_->Reconfigure(DeltaPayload(), 8, error)) << error;
    EXPECT_TRUE(Ready()) << "set up at once";
    Wall(4000);
    EXPECT_EQ(Centre(player.slot).size(), 2U);
    EXPECT_EQ(LogWith("operation=player-setup ").size(), 1U);
}

TEST_F(PreAimPlayerEntryTest, ARejectedTeleportFailsOnceAndWaitsForARespawn) {
    const players::PlayerRef player = JoinSpawned("Gail", false);
    teleport_.Reset();
    std::string error;
    ASSERT_TRUE(module_->Reconfigure(DeltaPayload(), 3, error)) << error;
    EXPECT_FALSE(Ready());
    EXPECT_TRUE(module_->RuntimeStatus().playerSetupFailed);
    EXPECT_FALSE(module_->RuntimeStatus().entryStatusText.empty());
    Wall(5000);
    EXPECT_EQ(LogWith("event=player-setup-failed").size(), 1U);
    EXPECT_EQ(LogWith("operation=player-setup-step-failed").size(), 1U);
    EXPECT_EQ(Chat(player.slot), PreAimSimLines{std::string(kPlayerTestSetupFailedChat)});

    // His respawn tries again on the next tick, with the teleport back.
    std::string ignored;
    void* server = engine_->Interface("Source2Server001");
    ASSERT_TRUE(teleport_.Prepare((*static_cast<const void* const* const*>(server))[0],
                                  os::CurrentThreadId(), ignored))
        << ignored;
    teleport_.SetMapGeneration(1);
    ASSERT_TRUE(engine_->Server().Spawn(player.slot, error)) << error;
    EXPECT_FALSE(Ready()) << "the spawn is handled on the next tick";
    Tick();
    EXPECT_TRUE(Ready());
    EXPECT_TRUE(AtDeltaStart(player));
    EXPECT_EQ(Chat(player.slot).size(), 1U);
}

TEST_F(PreAimPlayerEntryTest, TheEquipmentPickGoesToTheReadyPlayerAndARefusalChangesNothing) {
    const players::PlayerRef player = JoinSpawned("Hana", false);
    std::string error;
    ASSERT_TRUE(module_->Reconfigure(DeltaPayload(), 3, error)) << error;
    ASSERT_TRUE(Ready());

    EXPECT_TRUE(
        module_->SelectEquipment(player, training::WeaponSlot::kPrimary, "weapon_m4a1", error))
        << error;
    EXPECT_EQ(Weapons(player),
              (std::vector<std::string>{"weapon_deagle", "weapon_knife", "weapon_m4a1"}));
    EXPECT_EQ(others_.loadout.StoredPrimary(), "weapon_m4a1");

    EXPECT_FALSE(
        module_->SelectEquipment(player, training::WeaponSlot::kPrimary, "weapon_nothing", error));
    EXPECT_EQ(error, "Prefire equipment selection is not available for this module.");
    EXPECT_EQ(others_.loadout.StoredPrimary(), "weapon_m4a1");

    SetDead(player, true);
    EXPECT_FALSE(
        module_->SelectEquipment(player, training::WeaponSlot::kPrimary, "weapon_ak47", error));
    EXPECT_EQ(error, "Prefire equipment requires a live human player.");
    EXPECT_EQ(others_.loadout.StoredPrimary(), "weapon_m4a1") << "untouched";

    const players::PlayerRef other{.slot = 9, .sessionId = 99};
    EXPECT_FALSE(
        module_->SelectEquipment(other, training::WeaponSlot::kPrimary, "weapon_ak47", error));
    EXPECT_EQ(error, "Prefire equipment requires the active training player.");
}

// A training player who dies and leaves would keep the death restart pending for the next one:
// letting him go clears it and restarts the practice.
TEST_F(PreAimPlayerEntryTest, APlayerWhoLeavesWithADeathRestartPendingLeavesNoneBehind) {
    const players::PlayerRef first = JoinSpectator("Ivan");
    std::string error;
    ASSERT_TRUE(module_->Reconfigure(DeltaPayload(), 3, error)) << error;
    ASSERT_TRUE(module_->RuntimeStatus().playerBound);
    PreAimModuleAccess::DeathRestartPending(*module_) = true;

    ASSERT_TRUE(engine_->Server().Disconnect(first.slot, 2, error)) << error;
    players_.EndSession(first.slot);
    const players::PlayerRef second = JoinSpawned("Jane", false);
    Wall(1600);
    EXPECT_FALSE(PreAimModuleAccess::DeathRestartPending(*module_));
    EXPECT_TRUE(Ready());
    EXPECT_NE(module_->StatusLine().find("player=" + std::to_string(second.slot) + " "),
              std::string::npos)
        << module_->StatusLine();
    EXPECT_TRUE(AtDeltaStart(second));
    Tick();  // the restart runs on the tick after
    EXPECT_EQ(module_->RuntimeStatus().lastError, "");

    // While the session ends there is nothing to restart: the flag just clears.
    PreAimModuleAccess::DeathRestartPending(*module_) = true;
    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(PreAimModuleAccess::DeathRestartPending(*module_));
    EXPECT_EQ(module_->ResourceScope().TickTasks().LiveCount(), 0U);
}

}  // namespace
}  // namespace vorelix::preaim
