/*
 * Checks who may stop or switch a training, given whether one runs, its bound player and the
 * acting player.
 */
#include "plugin/menu/training_player_ownership.h"

#include <gtest/gtest.h>

namespace vorelix::plugin::menu {
namespace {

// An actor must match both slot and session: for slot 3 with session 41, {3, 44} and {5, 41} each
// fail on one of them. A bound player without a session counts as nobody, so anyone may act.
TEST(TrainingPlayerOwnershipTest, OnlyTheBoundPlayerChangesARunningSession) {
    const players::PlayerIdentity kAnn{3, 7, 41};
    const players::PlayerIdentity kNobody{};
    const struct {
        const char* name;
        bool running;
        players::PlayerIdentity trainingPlayer;
        players::PlayerRef actor;
        bool allowed;
    } cases[] = {
        {"the training player", true, kAnn, {3, 41}, true},
        {"another player", true, kAnn, {4, 42}, false},
        {"a later connection of the same slot", true, kAnn, {3, 44}, false},
        {"another slot with the same session id", true, kAnn, {5, 41}, false},
        {"an incomplete actor", true, kAnn, {-1, 0}, false},
        {"anyone while no player is bound", true, kNobody, {4, 42}, true},
        {"anyone while the player has no session id", true, {3, 7, 0}, {4, 42}, true},
        {"anyone with no session running", false, kAnn, {4, 42}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MayChangeTraining(c.running, c.trainingPlayer, c.actor), c.allowed) << c.name;
    }
}

}  // namespace
}  // namespace vorelix::plugin::menu
