// The Nades training player's loadout on the simulated server: the entry loadout given once he is
// usable and who receives it, the wait for a PlayerPawn that is not there yet, the loadout menu's
// choices, the equipment panel's pick with its refusals and its rollback, and the module without
// a loadout service.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "players/player_identity.h"
#include "players/player_weapons.h"
#include "sim/server/server_call.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::loadout_test {
namespace {

using data_flow::Access;
using data_flow::Lines;
using sim::server::ServerCallKind;

// Runs the module's loadout code against a simulated server and compares four views of the result:
// the calls the server recorded, the weapons the player holds, the module's status and the choices
// stored in the loadout service. The entry loadout is reached through the availability refresh or
// by a direct call. Menu and panel picks change the stored choice, and a panel pick also changes
// what the player holds. The service keeps its choices when the module is prepared again, so a
// case must not count on defaults after an earlier pick.
constexpr std::string_view kGermanBundle = R"json({
  "common.playerLoadout.primary": "Primärwaffe",
  "common.playerLoadout.knife": "Messer",
  "common.playerLoadout.knife.default": "Standardmesser"
})json";

// What the game was asked for by the last full give: the items after the last strip.
const Lines kEntryItems = {
    "weapon_knife",     "weapon_deagle",       "weapon_ak47",
    "item_assaultsuit", "weapon_smokegrenade", "weapon_flashbang",
    "weapon_hegrenade", "weapon_molotov",      "weapon_incgrenade",
};

// Helpers that return a value use EXPECT, because a fatal gtest assertion needs a function
// returning void. They carry on after a failure, and the caller still gets a value.
class NadesLoadoutTest : public data_flow::NadesDataFlowSimTest {
  protected:
    const NadesTrainingPlayerBinding& Binding() const { return Access::TrainingPlayer(*module_); }
    training::TrainingPlayerLoadoutService& Service() { return others_.loadout; }

    // A session whose lineup data and surfaces are ready, the entry respawn not owed.
    void StartWithData(const training::StartTrainingPayload& payload = Payload()) {
        StartSession(payload);
        // The cluster, the surface flag and the cleared respawn debt are written straight into the
        // module after the start, so no loading or respawn has to run first.
        NadesCluster cluster;
        NadesItem item;
        item.id = "l-0";
        cluster.items.push_back(item);
        Access::LoadClusters(*module_, {cluster});
        Flags().staticSurfacesReady = true;
        Access::EntryLoadout(*module_).pending = false;
    }

    // A bound, usable training player.
    players::PlayerRef UsableTrainee() {
        StartWithData();
        const players::PlayerRef human = JoinSpawned("Trainee", false);
        Access::RefreshPlayerAvailability(*module_, "test");
        EXPECT_TRUE(Status().trainingPlayerReady);
        return human;
    }

    std::uint32_t Controller(const players::PlayerRef& player) {
        return engine_->Server().Players().Entities(player.slot).controller;
    }
    std::int32_t PlayerPawnField(const players::PlayerRef& player) {
        return GetField<std::int32_t>(Controller(player), "CCSPlayerController", "m_hPlayerPawn");
    }
    void SetPlayerPawnField(const players::PlayerRef& player, std::int32_t handle) {
        SetField<std::int32_t>(Controller(player), "CCSPlayerController", "m_hPlayerPawn", handle);
    }
    void Kill(const players::PlayerRef& player) {
        std::string error;
        ASSERT_TRUE(engine_->Server().Kill(player.slot, error)) << error;
    }
    void Leave(const players::PlayerRef& player) {
        std::string ignored;
        // Both the server and the player service have to drop the slot before the next case joins
        // its own player.
        engine_->Server().Disconnect(player.slot, 0, ignored);
        players_.EndSession(player.slot);
    }

    // The items the game was asked for since the last strip of every weapon.
    Lines ItemsSinceLastStrip() const {
        Lines items;
        for (const auto& call : engine_->Server().Calls()) {
            // Each strip throws away what was collected so far, so a repeated give leaves just its
            // last round: strip, knife, strip, AK-47 yields the AK-47 alone. Without a strip the
            // list holds every item given since the calls were last cleared.
            if (call.kind == ServerCallKind::kRemoveWeapons) {
                items.clear();
            } else if (call.kind == ServerCallKind::kGiveNamedItem) {
                items.push_back(call.name);
            }
        }
        return items;
    }
    std::size_t GiveCalls() const {
        std::size_t count = 0;
        for (const auto& call : engine_->Server().Calls()) {
            count += call.kind == ServerCallKind::kGiveNamedItem ? 1U : 0U;
        }
        return count;
    }
    Lines HeldWeapons(const players::PlayerRef& player) {
        std::vector<players::WeaponIdentity> weapons;
        std::string error;
        EXPECT_TRUE(players_.ListWeapons(players::IdentityOf(player), weapons, error)) << error;
        Lines names;
        for (const players::WeaponIdentity& weapon : weapons) {
            names.push_back(weapon.className);
        }
        return names;
    }
    std::string InHand(const players::PlayerRef& player) {
        std::string name;
        std::string error;
        EXPECT_TRUE(players_.GetActiveWeaponName(player, name, error)) << error;
        return name;
    }
    Lines Choices() const {
        // These come from the module's status, while Stored asks the service itself, both in the
        // order primary, secondary, knife. Comparing the two shows that the status followed a
        // change.
        return {Status().loadoutPrimary, Status().loadoutSecondary, Status().loadoutKnife};
    }
    Lines Stored() {
        return {Service().StoredPrimary(), Service().StoredSecondary(), Service().StoredKnife()};
    }
};

TEST_F(NadesLoadoutTest, TheUsablePlayerHoldsTheWholeEntryLoadoutWithThePrimaryInHand) {
    const players::PlayerRef human = UsableTrainee();
    EXPECT_EQ(ItemsSinceLastStrip(), kEntryItems);
    // The simulated game makes no weapon of the armour.
    EXPECT_EQ(
        HeldWeapons(human),
        (Lines{"weapon_knife", "weapon_deagle", "weapon_ak47", "weapon_smokegrenade",
               "weapon_flashbang", "weapon_hegrenade", "weapon_molotov", "weapon_incgrenade"}));
    EXPECT_EQ(InHand(human), "weapon_ak47");
    // More than one attempt is allowed on the way to being usable, but each must have succeeded,
    // so the counters are compared with one another instead of with 1.
    EXPECT_GE(Status().loadoutAttempts, 1U);
    EXPECT_EQ(Status().loadoutSuccesses, Status().loadoutAttempts);
    EXPECT_EQ(Status().loadoutFailures, 0U);
    // The record of what he holds, for the slot replacements to reuse.
    const training::TrainingEquipmentSnapshot& equipment = Binding().equipment;
    EXPECT_EQ(equipment.player.slot, human.slot);
    EXPECT_EQ(equipment.pawnHandle, PlayerPawnField(human));
    EXPECT_EQ(equipment.weapons.primary, "weapon_ak47");
    EXPECT_NE(equipment.primaryHandle, -1);
    // Eight weapons are held; without knife, pistol and rifle, the five grenades remain as extras.
    EXPECT_EQ(equipment.extraWeapons.size(), 5U);
}

// True means there is nothing to wait for, which covers a finished give as well as a dead player,
// a bot or a stopped session, for whom nothing is given. False is kept for the live player whose
// PlayerPawn is missing: no error and no attempt counted, so the caller can ask again.
TEST_F(NadesLoadoutTest, OnlyALivePlayerWithAPlayerPawnIsGivenItAndOneOnTheWayIsToldToWait) {
    using Setup = std::function<players::PlayerRef()>;
    const struct {
        const char* name;
        Setup setup;  // after the start: the player to give the loadout to
        bool result;
        std::uint64_t attempts;
    } cases[] = {
        {"alive on CT", [this] { return JoinSpawned("Trainee", false); }, true, 1},
        {"dead",
         [this] {
             const players::PlayerRef human = JoinSpawned("Trainee", false);
             Kill(human);
             return human;
         },
         true, 0},
        {"a bot", [this] { return JoinSpawned("Bot", true); }, true, 0},
        {"alive on T, no PlayerPawn yet",
         [this] {
             const players::PlayerRef human = JoinSpawned("Trainee", false, 2);
             SetPlayerPawnField(human, -1);
             return human;
         },
         false, 0},
        {"no session",
         [this] {
             module_->Stop(training::TrainingStopReason::kAppRequested);
             return JoinSpawned("Trainee", false);
         },
         true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareModule();
        StartSession();
        const players::PlayerRef player = c.setup();
        // Cleared after the setup, so that a give counted below can only come from the direct
        // call.
        engine_->Server().ClearCalls();
        std::string error = "stale";
        EXPECT_EQ(module_->ApplyModuleEntryLoadout(player, error), c.result);
        EXPECT_EQ(error, "");
        EXPECT_EQ(Status().loadoutAttempts, c.attempts);
        EXPECT_EQ(GiveCalls() != 0, c.attempts != 0);
        module_->Stop(training::TrainingStopReason::kAppRequested);
        Leave(player);
    }
}

// The refresh binds the player but leaves him not ready, and plans another check while the handle
// is -1. At 250 ms the handle is still missing and a new check is planned. It is restored before
// the second 250 ms pass, so the check at 500 ms gives the loadout and ends the waiting.
TEST_F(NadesLoadoutTest, APlayerWithoutAPlayerPawnIsCheckedAgainEvery250MsUntilItIsThere) {
    StartWithData();
    const players::PlayerRef human = JoinSpawned("Trainee", false);
    const std::int32_t pawn = PlayerPawnField(human);
    SetPlayerPawnField(human, -1);
    Access::RefreshPlayerAvailability(*module_, "test");
    EXPECT_TRUE(Binding().bound);
    EXPECT_FALSE(Status().trainingPlayerReady) << "not usable without his weapons";
    EXPECT_NE(module_->ScheduledHandles().availabilityRefresh, 0U);
    AdvanceMs(250);
    EXPECT_FALSE(Status().trainingPlayerReady);
    EXPECT_NE(module_->ScheduledHandles().availabilityRefresh, 0U) << "still waiting";
    EXPECT_EQ(Status().loadoutAttempts, 0U);

    SetPlayerPawnField(human, pawn);
    AdvanceMs(250);
    EXPECT_TRUE(Status().trainingPlayerReady);
    EXPECT_TRUE(Status().inputBound);
    EXPECT_EQ(ItemsSinceLastStrip(), kEntryItems);
    EXPECT_EQ(InHand(human), "weapon_ak47");
    EXPECT_EQ(module_->ScheduledHandles().availabilityRefresh, 0U);
}

// "primary:1" changes just the primary, to weapon_m4a1, and reports slot 0, the localised slot
// name and the weapon's display name; the other two slots keep the values set below. A refusal
// changes nothing in the service.
TEST_F(NadesLoadoutTest, AMenuChoiceIsStoredByItsSlotAndNumber) {
    std::string error;
    // The German bundle has no entry for the secondary slot, so that case shows the fallback: the
    // label is the key itself.
    ASSERT_TRUE(others_.localizer.StoreBundle("de", kGermanBundle, error)) << error;
    training::StartTrainingPayload payload = Payload();
    payload.locale = "de";
    const struct {
        const char* id;
        bool ok;
        // Two kinds of refusal are told apart. "knife:" and "primary:24" have a known prefix with
        // an unusable number, which is an error; "Primary:1" is no loadout id at all, so it is
        // refused with an empty text.
        const char* error;
        int slot;
        const char* label;
        const char* weapon;
        Lines stored;  // primary, secondary, knife afterwards
    } cases[] = {
        {"primary:1",
         true,
         "",
         0,
         "Primärwaffe",
         "M4A4",
         {"weapon_m4a1", "weapon_deagle", "weapon_knife_karambit"}},
        {"secondary:9",
         true,
         "",
         1,
         "common.playerLoadout.secondary",
         "CZ75-Auto",
         {"weapon_ak47", "weapon_cz75a", "weapon_knife_karambit"}},
        {"knife:0",
         true,
         "",
         2,
         "Messer",
         "Standardmesser",
         {"weapon_ak47", "weapon_deagle", "weapon_knife"}},
        {"primary:24",
         false,
         "Nades loadout selection is invalid.",
         0,
         "",
         "",
         {"weapon_ak47", "weapon_deagle", "weapon_knife_karambit"}},
        {"knife:",
         false,
         "Nades loadout selection is invalid.",
         0,
         "",
         "",
         {"weapon_ak47", "weapon_deagle", "weapon_knife_karambit"}},
        {"Primary:1",
         false,
         "",
         0,
         "",
         "",
         {"weapon_ak47", "weapon_deagle", "weapon_knife_karambit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        PrepareModule();
        StartSession(payload);
        // The starting choices are written in every case because the service keeps the previous
        // case's pick. The karambit is not the default, so "knife:0" has something to change.
        ASSERT_TRUE(Service().SetSlot("Nades", training::WeaponSlot::kPrimary, "weapon_ak47"));
        ASSERT_TRUE(Service().SetSlot("Nades", training::WeaponSlot::kSecondary, "weapon_deagle"));
        ASSERT_TRUE(
            Service().SetSlot("Nades", training::WeaponSlot::kKnife, "weapon_knife_karambit"));
        // Values that no case expects, so an output the call leaves untouched is noticed; on
        // refusal they must be reset to 0 or empty.
        int slot = 5;
        std::string label = "stale";
        std::string weapon = "stale";
        error = "stale";
        EXPECT_EQ(Access::SelectLoadoutFromMenu(*module_, c.id, slot, label, weapon, error), c.ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(slot, c.slot);
        EXPECT_EQ(label, c.label);
        EXPECT_EQ(weapon, c.weapon);
        EXPECT_EQ(Stored(), c.stored);
        if (c.ok) {
            EXPECT_EQ(Choices(), c.stored) << "the menus' current choices follow";
        }
        module_->Stop(training::TrainingStopReason::kAppRequested);
    }
}

TEST_F(NadesLoadoutTest, ThePanelPickPutsTheWeaponInHisHandAndADegradedKnifeIsReported) {
    const players::PlayerRef human = UsableTrainee();
    const std::uint64_t attempts = Status().loadoutAttempts;
    std::string error;
    ASSERT_TRUE(
        module_->SelectEquipment(human, training::WeaponSlot::kPrimary, "weapon_m4a1", error))
        << error;
    EXPECT_EQ(InHand(human), "weapon_m4a1");
    const Lines held = HeldWeapons(human);
    EXPECT_NE(std::find(held.begin(), held.end(), "weapon_m4a1"), held.end());
    EXPECT_EQ(std::find(held.begin(), held.end(), "weapon_ak47"), held.end());
    EXPECT_EQ(Stored(), (Lines{"weapon_m4a1", "weapon_deagle", "weapon_knife"}));
    EXPECT_EQ(Choices(), Stored());
    EXPECT_EQ(Binding().equipment.weapons.primary, "weapon_m4a1");
    EXPECT_EQ(Status().loadoutAttempts, attempts + 1);
    EXPECT_EQ(Status().loadoutSuccesses, attempts + 1);

    // A knife whose model cannot be changed here: the default knife stays, and the console says
    // so.
    ASSERT_TRUE(module_->SelectEquipment(human, training::WeaponSlot::kKnife,
                                         "weapon_knife_karambit", error))
        << error;
    // A model that cannot be applied does not fail the pick: the call returns true and the
    // karambit stays the current choice, although the player keeps the default knife.
    EXPECT_EQ(Status().loadoutKnife, "weapon_knife_karambit");
    EXPECT_EQ(
        LinesWith("Nades loadout knife subclass degraded"),
        (Lines{"[VORELIX] Nades loadout knife subclass degraded "
               "weapon=weapon_knife_karambit error=Weapon subclass input is unavailable.\n"}));
}

// Each refusal has to come without any effect: the stored choices remain the defaults and the
// server is asked for no item. The reasons differ, since a dead trainee is still the training
// player and gets the live-player message, while a stranger or a stopped session gets the one
// about the active training player.
TEST_F(NadesLoadoutTest, ThePanelIsRefusedForAnyoneButTheLiveTrainingPlayer) {
    using Setup = std::function<players::PlayerRef(const players::PlayerRef& trainee)>;
    const struct {
        const char* name;
        Setup setup;  // the player the pick is for
        training::WeaponSlot slot;
        const char* weapon;
        const char* error;
    } cases[] = {
        {"another player",
         [this](const players::PlayerRef&) { return JoinSpawned("Second", false); },
         training::WeaponSlot::kPrimary, "weapon_m4a1",
         "Nades equipment requires the active training player."},
        {"no session",
         [this](const players::PlayerRef& trainee) {
             module_->Stop(training::TrainingStopReason::kAppRequested);
             return trainee;
         },
         training::WeaponSlot::kPrimary, "weapon_m4a1",
         "Nades equipment requires the active training player."},
        {"dead",
         [this](const players::PlayerRef& trainee) {
             Kill(trainee);
             return trainee;
         },
         training::WeaponSlot::kPrimary, "weapon_m4a1",
         "Nades equipment requires a live human player."},
        {"a primary for the knife", [](const players::PlayerRef& trainee) { return trainee; },
         training::WeaponSlot::kKnife, "weapon_m4a1",
         "Nades equipment selection is not available for this module."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareModule();
        const players::PlayerRef trainee = UsableTrainee();
        const players::PlayerRef player = c.setup(trainee);
        // The trainee's entry loadout has just been recorded; without this the count of gives
        // below could not be 0.
        engine_->Server().ClearCalls();
        std::string error;
        EXPECT_FALSE(module_->SelectEquipment(player, c.slot, c.weapon, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(Stored(), (Lines{"weapon_ak47", "weapon_deagle", "weapon_knife"}));
        EXPECT_EQ(GiveCalls(), 0U);
        module_->Stop(training::TrainingStopReason::kAppRequested);
        Leave(trainee);
        // In three of the cases the pick is for the trainee himself, whose slot has already been
        // released above.
        if (!(player == trainee)) {
            Leave(player);
        }
    }
}

// The pick fails when the weapon is to be put in his hand, so the new choice has to be undone: the
// service and the status both return to the defaults, the failure is counted once and its text is
// kept in the status.
TEST_F(NadesLoadoutTest, AFailedPanelReplacementStoresThePreviousChoiceBack) {
    const struct {
        training::WeaponSlot slot;
        const char* weapon;
    } cases[] = {
        {training::WeaponSlot::kSecondary, "weapon_usp_silencer"},
        {training::WeaponSlot::kKnife, "weapon_knife_karambit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weapon);
        Service().ResetToDefaults();
        PrepareModule();
        const players::PlayerRef human = UsableTrainee();
        const std::uint64_t failures = Status().loadoutFailures;
        // The game refuses to put the new weapon in his hand (the primary stays there).
        engine_->Server().Weapons().RefuseSelection(true);
        std::string error;
        EXPECT_FALSE(module_->SelectEquipment(human, c.slot, c.weapon, error));
        // Lifted before the checks, so the refusal cannot reach the next case's entry loadout.
        engine_->Server().Weapons().RefuseSelection(false);
        EXPECT_EQ(error, "The engine rejected player weapon selection.");
        EXPECT_EQ(Status().playerError, error);
        EXPECT_EQ(Status().loadoutFailures, failures + 1);
        EXPECT_EQ(Stored(), (Lines{"weapon_ak47", "weapon_deagle", "weapon_knife"}));
        EXPECT_EQ(Choices(), Stored());
        // The choice is restored, but the record of his weapons is given up: its pawn handle
        // becomes -1 instead of naming his pawn as it does after a successful give.
        EXPECT_EQ(Binding().equipment.pawnHandle, -1) << "what he holds is no longer known";
        module_->Stop(training::TrainingStopReason::kAppRequested);
        Leave(human);
    }
}

TEST_F(NadesLoadoutTest, WithoutALoadoutServiceTheMenusShowTheDefaultsAndStoreNothing) {
    // This is not the default, so the two preparations can be told apart: with the service the
    // status shows weapon_m4a1, and without it weapon_ak47, although the service object was not
    // reset in between.
    ASSERT_TRUE(Service().SetSlot("Nades", training::WeaponSlot::kPrimary, "weapon_m4a1"));
    PrepareModule();
    ASSERT_EQ(Choices(), (Lines{"weapon_m4a1", "weapon_deagle", "weapon_knife"}));

    testing::TrainingModuleServiceObjects& s = others_;
    // The null pointer takes the loadout service's place while the other services are still
    // passed, so the defaults below come from its absence alone.
    module_->Prepare(&gameEvents_, &commands_, &engineService_, &players_, &s.hud, &s.customHud,
                     &s.menus, &s.menuInput, &s.contentStore, &s.manifest, &s.publisher,
                     &s.menuRegistry, nullptr, &s.environment, &s.aiProfile, &s.localizer,
                     &s.schemaSystem, &s.entityLifecycle, &s.entitySystem, &s.entityOutput,
                     &s.entityTeleport, &s.trace, &s.boundary, os::CurrentThreadId(), {});
    InstallSender();
    EXPECT_EQ(Choices(), (Lines{"weapon_ak47", "weapon_deagle", "weapon_knife"}));

    int slot = 0;
    std::string label;
    std::string weapon;
    std::string error;
    EXPECT_FALSE(Access::SelectLoadoutFromMenu(*module_, "primary:1", slot, label, weapon, error));
    EXPECT_EQ(error, "Nades player loadout service is unavailable.");
}

}  // namespace
}  // namespace vorelix::nades::loadout_test
