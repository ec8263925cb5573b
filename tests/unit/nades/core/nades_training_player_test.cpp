// The Nades training player on the simulated server, on a driven clock: who is bound, his
// resolution and input binding, the availability checks with their schedules and the progress
// they publish, the module-entry respawn, the marker toggle and the client and player slots.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "players/player_identity.h"
#include "unit/nades/core/nades_data_flow_fixture.h"

namespace vorelix::nades::player_binding {
namespace {

using data_flow::Access;
using data_flow::Lines;

class NadesTrainingPlayerTest : public data_flow::NadesDataFlowSimTest {
  protected:
    const NadesTrainingPlayerBinding& Binding() const { return Access::TrainingPlayer(*module_); }

    // The address of the player's movement services, as the user-command observer passes it.
    std::uint64_t MovementServicesKey(const players::PlayerRef& player) {
        void* services = nullptr;
        std::string error;
        EXPECT_TRUE(players_.GetMovementServices(player, services, error)) << error;
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(services));
    }
};

TEST_F(NadesTrainingPlayerTest, TheFirstValidHumanIsBoundResolvedAndHisInputBound) {
    JoinSpawned("Bot", true);
    const players::PlayerRef human = JoinSpawned("Trainee", false);
    JoinSpawned("Second", false);
    StartSession();
    ASSERT_TRUE(Binding().bound);
    EXPECT_EQ(Binding().identity->slot, human.slot);
    EXPECT_EQ(Binding().identity->sessionId, human.sessionId);
    EXPECT_EQ(Binding().identity->userId, -1);

    std::string error;
    const std::optional<players::PlayerRef> resolved = module_->ResolveTrainingPlayer(error);
    ASSERT_TRUE(resolved.has_value()) << error;
    EXPECT_EQ(*resolved, human);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(Status().trainingPlayerBound);
    EXPECT_TRUE(Status().trainingPlayerReady);
    EXPECT_EQ(Status().trainingPlayerName, "Trainee");
    EXPECT_TRUE(Status().inputBound);
    EXPECT_NE(Binding().pawn, 0U);
    EXPECT_EQ(Binding().pawn, MovementServicesKey(human));
    EXPECT_EQ(Binding().inputSlot, human.slot);
}

}  // namespace
}  // namespace vorelix::nades::player_binding
