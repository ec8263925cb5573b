// The operations over the PlayerService itself, before it is ready: every give, apply and
// replace fails at the live-human check with its own sentence, and a knife model change is
// refused at its first check without counting a weapon failure.

#include <gtest/gtest.h>

#include <string>

#include "players/player_service.h"
#include "training/loadout/training_player_actions.h"
#include "training/loadout/training_player_loadout_service.h"

namespace vorelix::training {
namespace {

constexpr players::PlayerIdentity kSomePlayer{2, 4, 1000};

TEST(PlayerServiceTrainingActionsTest, AServiceNotReadyHasNoLiveHumanAndNoKnifeToChange) {
    players::PlayerService players;
    TrainingPlayerLoadoutService service;
    TrainingPlayerLoadout loadout;
    TrainingEquipmentSnapshot snapshot;
    std::string error;
    bool reused = true;

    EXPECT_FALSE(service.GiveLoadout(players, kSomePlayer, "Nades", WeaponSlot::kPrimary, {},
                                     loadout, error));
    EXPECT_EQ(error, kTrainingLoadoutLiveHumanError);
    EXPECT_FALSE(service.ApplyLoadout(players, kSomePlayer, "Nades", WeaponSlot::kPrimary, {},
                                      &snapshot, loadout, reused, error));
    EXPECT_EQ(error, kTrainingLoadoutLiveHumanError);
    EXPECT_FALSE(reused);
    EXPECT_FALSE(service.ReplaceSlotWeapon(players, kSomePlayer, "Nades", WeaponSlot::kKnife,
                                           nullptr, loadout, error));
    EXPECT_EQ(error, kTrainingReplaceLiveHumanError);

    PlayerServiceTrainingActions actions(players);
    EXPECT_FALSE(actions.ChangeWeaponSubclass(kSomePlayer, 1234, "507", error));
    EXPECT_EQ(error, "Training player knife subclass requires a valid knife weapon.");
    EXPECT_EQ(players.GetStatus().weaponFailures, 0u);
}

}  // namespace
}  // namespace vorelix::training
