// The bot quota in fill mode: the humans on a playing side count towards it (bots, spectators
// and players that are not valid do not), the total is held to 64, and a variable the server
// refuses to the plug-in is set through its console command instead.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/server/console_registration.h"
#include "engine/server/engine_service.h"
#include "training/services/training_environment_service.h"
#include "unit/players/sim/player_sim_fixture.h"

namespace vorelix::training {
namespace {

class TrainingBotQuotaFillSimTest : public players::sim_fixture::PlayerServiceSimTest {
  protected:
    void SetUp() override {
        PlayerServiceSimTest::SetUp();
        service_.Bind(&interfaces_, os::CurrentThreadId());
        ASSERT_TRUE(service_.IsReady());
        engine::PublishConsoleCvar(interfaces_.Get(engine::EngineInterfaceId::kCvar));
        AddPlayer(0, {.pawnTeam = 2});
        AddPlayer(1, {.pawnTeam = 2});
        AddPlayer(2, {.pawnTeam = 1});               // a spectator
        AddPlayer(3, {.bot = true, .pawnTeam = 3});  // a bot
        AddPlayer(4, {.pawn = false});               // no pawn: not a valid player
    }
    void TearDown() override {
        engine::PublishConsoleCvar(nullptr);
        PlayerServiceSimTest::TearDown();
    }

    engine::EngineService service_;
};

TEST_F(TrainingBotQuotaFillSimTest, CountsTheHumansOnAPlayingSideAndHoldsTheQuotaTo64) {
    for (const auto& [desired, quota] :
         {std::pair<std::uint64_t, std::int32_t>{9, 11}, {0, 2}, {62, 64}, {200, 64}}) {
        std::uint64_t applied = 99;
        std::string error = "stale";
        ASSERT_TRUE(ApplyBotQuotaFill(service_, players_, desired, applied, error)) << error;
        EXPECT_EQ(applied, static_cast<std::uint64_t>(quota)) << desired;
        EXPECT_EQ(service_.GetConVarInt("bot_quota"), quota) << desired;
        EXPECT_EQ(error, "");
    }
    EXPECT_EQ(service_.GetConVarString("bot_quota_mode"), "fill");
    EXPECT_TRUE(engine_->Console().Commands().empty());
}

TEST_F(TrainingBotQuotaFillSimTest, ARefusedVariableIsSetByItsCommand) {
    ASSERT_TRUE(engine_->Console().RefuseConVar("bot_quota"));
    ASSERT_TRUE(engine_->Console().RefuseConVar("bot_quota_mode"));
    std::uint64_t applied = 0;
    std::string error;
    ASSERT_TRUE(ApplyBotQuotaFill(service_, players_, 9, applied, error)) << error;
    EXPECT_EQ(applied, 11u);
    EXPECT_EQ(engine_->Console().Commands(),
              (std::vector<std::string>{"bot_quota_mode fill\n", "bot_quota 11\n"}));
}

}  // namespace
}  // namespace vorelix::training
