// The Prefire practice flow's settings and routes on the simulated server in the test process:
// a route switch (and its refusal), a change of the target mode (refused outside its range, a
// restart only when it changes, a failing restart published with its code), and a change of the
// Bot AI difficulty (refused outside its range or without a playing player, a restart a second
// later that a newer change replaces, a failing restart published and shown to the player).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "ui/hud_service.h"
#include "unit/preaim/pre_aim_module_flow_fixture.h"

namespace vorelix::preaim {
namespace {

using PreAimPracticeFlowTest = PreAimFlowTest;

TEST_F(PreAimPracticeFlowTest, ARouteSwitchPlansTheOtherPracticeAndRefusesOneOutOfRange) {
    StartWithPlayer(FlowPayload("bravo"));
    const std::uint64_t generation = PreAimModuleAccess::CycleGeneration(*module_);
    std::string error;

    EXPECT_FALSE(PreAimModuleAccess::SwitchRoute(*module_, 4, "", error));
    EXPECT_EQ(error, "Prefire route switch requires an active practice route.");
    EXPECT_EQ(Word("targetId"), "2");

    ASSERT_TRUE(PreAimModuleAccess::SwitchRoute(*module_, 0, "", error)) << error;
    EXPECT_EQ(Word("targetId"), "1");
    EXPECT_EQ(Word("targets"), "0/4");
    EXPECT_EQ(PreAimModuleAccess::CycleGeneration(*module_), generation + 1);
    EXPECT_EQ(EventsWith(R"("message":"Prefire switched practice route.")").size(), 1U);

    ASSERT_TRUE(PreAimModuleAccess::SwitchRoute(*module_, 2, "Next one.", error)) << error;
    EXPECT_EQ(Word("practice"), "charlie");
    EXPECT_EQ(EventsWith(R"("message":"Next one.")").size(), 1U);

    module_->Stop(training::TrainingStopReason::kAppRequested);
    EXPECT_FALSE(PreAimModuleAccess::SwitchRoute(*module_, 0, "", error));
    EXPECT_EQ(error, "Prefire route switch requires an active practice route.");
}

TEST_F(PreAimPracticeFlowTest, ATargetModeChangeRestartsOnlyWhenItChanges) {
    StartWithPlayer(FlowPayload("alpha"));
    const std::uint64_t generation = PreAimModuleAccess::CycleGeneration(*module_);
    std::string error;

    EXPECT_FALSE(PreAimModuleAccess::SetTargetMode(*module_, 2, error));
    EXPECT_EQ(error, "Prefire target mode is outside the supported range.");
    EXPECT_EQ(Word("trainingMode"), "1");

    EXPECT_TRUE(PreAimModuleAccess::SetTargetMode(*module_, 1, error)) << error;
    EXPECT_EQ(PreAimModuleAccess::CycleGeneration(*module_), generation) << "no restart";

    EXPECT_TRUE(PreAimModuleAccess::SetTargetMode(*module_, 0, error)) << error;
    EXPECT_EQ(Word("trainingMode"), "0");
    EXPECT_EQ(Word("targets"), "0/2") << "half of alpha's targets";
    EXPECT_EQ(PreAimModuleAccess::CycleGeneration(*module_), generation + 1);
    EXPECT_EQ(EventsWith("Prefire target mode updated; restarting.").size(), 1U);
    EXPECT_EQ(EventsWith(R"("message":"Prefire target mode updated.")").size(), 1U);

    // A restart the plan refuses: published with its code, the error kept.
    PreAimModuleAccess::SetPracticeBots(*module_, 1000);
    EXPECT_FALSE(PreAimModuleAccess::SetTargetMode(*module_, 1, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(module_->RuntimeStatus().lastError, error);
    const PreAimSimLines failed = EventsWith("PREAIM_TRAINING_MODE_RESTART_FAILED");
    ASSERT_EQ(failed.size(), 1U);
    EXPECT_NE(failed[0].find(error), std::string::npos) << failed[0];
}

TEST_F(PreAimPracticeFlowTest, ABotAiChangeRestartsASecondLaterWithTheNewTree) {
    std::string error;
    // Refused outside the range; the value stays as asked.
    ASSERT_TRUE(module_->Reconfigure(FlowPayload("bravo"), 5, error)) << error;
    EXPECT_FALSE(PreAimModuleAccess::ChangeBotAi(*module_, 4, error));
    EXPECT_FALSE(error.empty());

    // A spectator has no side for the bots.
    std::int32_t slot = -1;
    ASSERT_TRUE(engine_->Server().Connect("Pia", false, &slot, error)) << error;
    ASSERT_TRUE(engine_->Server().SetTeam(slot, 1, error)) << error;
    const players::PlayerRef player{
        slot, players_.BeginSession(slot, engine_->Server().Client(slot)->steamId, false)};
    EXPECT_FALSE(PreAimModuleAccess::ChangeBotAi(*module_, 2, error));
    EXPECT_EQ(error, "Prefire Bot AI restart requires a playable player team.");
    EXPECT_EQ(Word("botAi"), "2") << "applied before the team check";

    // On CT: the bots go, and a second later the practice restarts with bots on T.
    ASSERT_TRUE(engine_->Server().SetTeam(player.slot, 3, error)) << error;
    ASSERT_TRUE(engine_->Server().Spawn(player.slot, error)) << error;
    Tick();
    const std::uint64_t generation = PreAimModuleAccess::CycleGeneration(*module_);
    const std::size_t mark = CommandMark();
    ASSERT_TRUE(PreAimModuleAccess::ChangeBotAi(*module_, 3, error)) << error;
    EXPECT_EQ(EventsWith("Prefire Bot AI updated; restarting.").size(), 1U);
    const PreAimSimLines kicked = CommandsSince(mark);
    EXPECT_NE(std::find(kicked.begin(), kicked.end(), "bot_kick all"), kicked.end());
    // A newer change within the second replaces the first.
    Wall(500);
    ASSERT_TRUE(PreAimModuleAccess::ChangeBotAi(*module_, 1, error)) << error;
    Wall(700);
    EXPECT_EQ(PreAimModuleAccess::CycleGeneration(*module_), generation) << "the first dropped";
    Wall(400);
    EXPECT_EQ(PreAimModuleAccess::CycleGeneration(*module_), generation + 1);
    EXPECT_EQ(EventsWith(R"("message":"Prefire Bot AI updated.")").size(), 1U);
    EXPECT_EQ(engineService_.GetConVarString("bot_join_team").value_or(""), "T");

    // A restart the plan refuses: published with its code and shown to the player.
    PreAimModuleAccess::SetPracticeBots(*module_, 1000);
    ASSERT_TRUE(PreAimModuleAccess::ChangeBotAi(*module_, 2, error)) << error;
    Wall(1100);
    const PreAimSimLines failed = EventsWith("PREAIM_BOT_AI_RESTART_FAILED");
    ASSERT_EQ(failed.size(), 1U);
    const std::string last = module_->RuntimeStatus().lastError;
    EXPECT_FALSE(last.empty());
    bool shown = false;
    for (const auto& message : engine_->NetworkMessages().TextMessages()) {
        shown = shown || (message.dest == ui::HudService::kChatChannel &&
                          message.slot == player.slot && message.text == last);
    }
    EXPECT_TRUE(shown) << last;
}

}  // namespace
}  // namespace vorelix::preaim
