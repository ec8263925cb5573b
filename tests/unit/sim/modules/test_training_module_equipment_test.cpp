// The test modules' equipment picks on the simulated server's own players: the set hands a pick
// to the module of its key, which stores the choice, puts the weapon into its training player's
// hands and keeps what the replace gave, so the next apply reuses it; every refusal comes before
// anything reaches the game, each with its sentence and its equip line; a failed replace stores
// the slot's previous choice back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/modules/test_training_module.h"
#include "sim/modules/test_training_module_set.h"
#include "sim/server/sim_weapons.h"
#include "training/loadout/training_player_loadout_service.h"
#include "training/session/start_training_payload.h"
#include "unit/players/sim/player_motion_sim_fixture.h"
#include "unit/runtime/log_capture.h"

namespace vorelix::sim::modules {
namespace {

using players::sim_fixture::ServerPlayer;
using runtime::testing::LogCapture;
using server::ServerCallKind;

class TestModuleEquipmentTest : public players::sim_fixture::ServerPlayerSimTest {
  protected:
    void SetUp() override {
        ServerPlayerSimTest::SetUp();
        human_ = Join("Player", 3);
        for (training::TrainingModule* module : set_.Modules()) {
            static_cast<TestTrainingModule*>(module)->Bind(&players_, &loadout_);
        }
    }
    void TearDown() override {
        set_.Reset();
        loadout_.ResetToDefaults();
        ServerPlayerSimTest::TearDown();
    }

    TestTrainingModule& Module(std::string_view name) {
        for (training::TrainingModule* module : set_.Modules()) {
            if (module->Name() == name) {
                return *static_cast<TestTrainingModule*>(module);
            }
        }
        ADD_FAILURE() << "no module " << name;
        return *static_cast<TestTrainingModule*>(set_.Modules()[0]);
    }
    // Starts the module, which gives its loadout to the human.
    void Start(std::string_view name) {
        training::StartTrainingPayload payload;
        payload.module = std::string(name);
        payload.map = "de_dust2";
        std::string error;
        ASSERT_TRUE(Module(name).Start(payload, true, 1, error)) << error;
    }

    // The human's weapons as the game lists them, and the one in hand.
    std::vector<std::string> Held() {
        std::vector<std::string> names;
        for (const std::uint32_t weapon : engine_->Server().Weapons().Weapons(human_.pawn)) {
            names.push_back(NameOf(weapon));
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Active() { return NameOf(engine_->Server().Weapons().ActiveWeapon(human_.pawn)); }
    std::string NameOf(std::uint32_t weapon) {
        std::string name;
        std::string error;
        return players_.GetWeaponDesignerName(static_cast<std::int32_t>(weapon), name, error)
                   ? name
                   : "none";
    }
    std::size_t WeaponCalls() const {
        const auto& calls = engine_->Server().Calls();
        return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](auto& c) {
            return c.kind == ServerCallKind::kRemoveWeapons ||
                   c.kind == ServerCallKind::kGiveNamedItem ||
                   c.kind == ServerCallKind::kDropWeapon || c.kind == ServerCallKind::kSelectWeapon;
        }));
    }

    runtime::MainScheduler main_;
    runtime::TickScheduler tick_;
    hooks::HookRegistry hooks_;
    TestTrainingModuleSet set_{main_, tick_, hooks_};
    training::TrainingPlayerLoadoutService loadout_;
    ServerPlayer human_;
};

// A pick reaches the player's hands and is the module's choice; the record the module keeps is
// the replace's, so a reconfigure then reuses every weapon the player holds.
TEST_F(TestModuleEquipmentTest, APickIsEquippedAndRecordedForTheNextApply) {
    Start("Nades");
    ASSERT_EQ(Held(), (std::vector<std::string>{"weapon_ak47", "weapon_deagle", "weapon_knife"}));

    const LogCapture capture;
    std::string error = "stale";
    EXPECT_TRUE(set_.SelectEquipment("Nades", human_.ref, 0, "weapon_m4a1", error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(Held(), (std::vector<std::string>{"weapon_deagle", "weapon_knife", "weapon_m4a1"}));
    EXPECT_EQ(Active(), "weapon_m4a1");
    EXPECT_EQ(loadout_.StoredPrimary(), "weapon_m4a1");
    EXPECT_TRUE(set_.SelectEquipment("Nades", human_.ref, 1, "weapon_glock", error)) << error;
    EXPECT_EQ(Held(), (std::vector<std::string>{"weapon_glock", "weapon_knife", "weapon_m4a1"}));
    EXPECT_EQ(Active(), "weapon_glock");

    training::StartTrainingPayload payload;
    payload.module = "Nades";
    payload.map = "de_dust2";
    ASSERT_TRUE(Module("Nades").Reconfigure(payload, 1, error));
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  "[VORELIX] test module Nades: equip kind=0 weapon=weapon_m4a1 -> ok\n",
                  "[VORELIX] test module Nades: equip kind=1 weapon=weapon_glock -> ok\n",
                  "[VORELIX] test module Nades: reconfigure session=1 map=de_dust2\n",
                  "[VORELIX] test module Nades: loadout primary=weapon_m4a1 "
                  "secondary=weapon_glock knife=weapon_knife reused=yes\n"}));
}

// Each refusal leaves the choices and the player's weapons alone; a module answers with its
// equip line, an unknown key with no line.
TEST_F(TestModuleEquipmentTest, ARefusedPickTouchesNothing) {
    const ServerPlayer other = Join("Other", 2);
    struct Case {
        const char* what;
        std::string_view key;
        players::PlayerRef player;
        std::uint8_t kind;
        std::string_view weapon;
        std::string error;
        bool printed;
    };
    const players::PlayerRef stale{human_.ref.slot, human_.ref.sessionId + 1};
    const std::string notTraining = " equipment requires its training player.";
    const Case cases[] = {
        {"a rifle for the sniper module", "SniperTraining", human_.ref, 0, "weapon_ak47",
         "Test module SniperTraining equipment selection is not available for this module.", true},
        {"a pistol for a module without one", "SniperTraining", human_.ref, 1, "weapon_glock",
         "Test module SniperTraining equipment selection is not available for this module.", true},
        {"no such slot", "SniperTraining", human_.ref, 3, "weapon_awp",
         "Test module SniperTraining equipment selection is not available for this module.", true},
        {"another player", "SniperTraining", other.ref, 0, "weapon_ssg08",
         "Test module SniperTraining" + notTraining, true},
        {"the player's earlier session", "SniperTraining", stale, 0, "weapon_ssg08",
         "Test module SniperTraining" + notTraining, true},
        {"a module without a session", "Nades", human_.ref, 0, "weapon_m4a1",
         "Test module Nades" + notTraining, true},
        {"a module without equipment", "DevBotPool", human_.ref, 0, "weapon_m4a1",
         "Player equipment is unavailable for this module.", true},
        {"no module of the key", "nades", human_.ref, 0, "weapon_m4a1",
         "Player equipment is unavailable for this module.", false},
    };
    Start("SniperTraining");
    Start("DevBotPool");
    const std::vector<std::string> held = Held();
    const std::size_t calls = WeaponCalls();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LogCapture capture;
        std::string error;
        EXPECT_FALSE(set_.SelectEquipment(c.key, c.player, c.kind, c.weapon, error));
        EXPECT_EQ(error, c.error);
        std::vector<std::string> lines;
        if (c.printed) {
            lines.push_back("[VORELIX] test module " + std::string(c.key) +
                            ": equip kind=" + std::to_string(c.kind) +
                            " weapon=" + std::string(c.weapon) + " -> failed: " + c.error + "\n");
        }
        EXPECT_EQ(capture.lines(), lines);
        EXPECT_EQ(loadout_.StoredPrimary(), "weapon_awp");
        EXPECT_EQ(loadout_.StoredSecondary(), "weapon_deagle");
        EXPECT_EQ(Held(), held);
        EXPECT_EQ(WeaponCalls(), calls);
    }
}

// A replace the service refuses (the player died) fails with its sentence, console-safe on the
// line, and the slot's choice goes back to what the module used before.
TEST_F(TestModuleEquipmentTest, AFailedReplaceStoresThePreviousChoiceBack) {
    Start("Nades");
    std::string error;
    ASSERT_TRUE(engine_->Server().Kill(human_.slot, error)) << error;
    const LogCapture capture;
    EXPECT_FALSE(set_.SelectEquipment("Nades", human_.ref, 2, "weapon_knife_karambit", error));
    EXPECT_EQ(error, training::kTrainingReplaceLiveHumanError);
    EXPECT_EQ(loadout_.StoredKnife(), "weapon_knife");
    EXPECT_EQ(capture.lines(),
              std::vector<std::string>{
                  "[VORELIX] test module Nades: equip kind=2 weapon=weapon_knife_karambit -> "
                  "failed: Training player slot replacement requires a live human player.\n"});

    // A class that cannot break the line: the module prints it console-safe.
    const LogCapture forged;
    EXPECT_FALSE(set_.SelectEquipment("Nades", human_.ref, 0, "weapon_x\n[VORELIX] y", error));
    ASSERT_EQ(forged.lines().size(), 1U);
    EXPECT_EQ(forged.lines()[0].find('\n'), forged.lines()[0].size() - 1);
}

}  // namespace
}  // namespace vorelix::sim::modules
