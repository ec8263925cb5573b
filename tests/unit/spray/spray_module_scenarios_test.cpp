// The Spray scenario selection and switches on the simulated server: the bots a mode selects
// from local scenes (the first F of a fixed count, both of a two-bot scene, two or three by the
// Bot AI level), the steps forward and back through the scenario order with their replies (no
// previous scene at the first position, a player not ready yet, one who is), who may step, and
// the automatic advance that only the automatic order takes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spray/spray_control_module.h"
#include "unit/spray/spray_control_module_access.h"
#include "unit/spray/spray_module_sim_fixture.h"

namespace vorelix::spray {
namespace {

using SprayScenarioAccess = SprayControlModuleAccess;

class SprayScenarioSwitchTest : public SprayModuleSimTest {
  protected:
    void StartOk(const training::StartTrainingPayload& payload, std::uint64_t session,
                 bool switched = false) {
        std::string error;
        ASSERT_TRUE(module_->Start(payload, switched, session, error)) << error;
    }
    bool Step(const players::PlayerRef& player, std::int32_t step, std::string& reply) {
        return SprayScenarioAccess::SwitchScenarioByStep(*module_, player, step, reply);
    }
    // The reply's "n/m: name" for the current scenario.
    std::string CurrentPosition() const {
        const SprayModuleStatus& status = module_->Status();
        return std::to_string(status.scenarioNumber + 1) + "/" +
               std::to_string(status.scenarioCount) + ": " + status.scenarioName;
    }
};

TEST_F(SprayScenarioSwitchTest, TheModeAndLevelDecideWhichBotsTakePart) {
    struct Case {
        std::string_view mode;
        std::string_view dataset;
        int bots;
        std::int64_t level;
        std::size_t desired;
        std::vector<std::uint64_t> exact;  // empty: drawn
    };
    const std::vector<Case> cases = {
        {"novice", "novice_beginner", 3, 3, 2, {0, 1}},  // fixed count: the first bots
        {"beginner", "novice_beginner", 3, 0, 3, {0, 1, 2}},
        {"transfer", "transfer", 2, 3, 2, {0, 1}},  // two bots: both at any level
        {"transfer", "transfer", 4, 0, 2, {}},
        {"transfer", "transfer", 4, 3, 3, {}},
    };
    std::uint64_t session = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " bots=" + std::to_string(c.bots) +
                     " level=" + std::to_string(c.level));
        std::filesystem::remove_all(scenes_);
        WriteSprayScene(scenes_, c.dataset, "scene", c.bots);
        training::StartTrainingPayload payload = LocalPayload(c.mode);
        payload.botAiDifficulty = c.level;
        StartOk(payload, ++session);
        const std::vector<std::uint64_t>& selected = SprayScenarioAccess::SelectedBots(*module_);
        EXPECT_EQ(module_->Status().desiredBots, c.desired);
        ASSERT_EQ(selected.size(), c.desired);
        if (!c.exact.empty()) {
            EXPECT_EQ(selected, c.exact);
        }
        for (std::size_t i = 0; i < selected.size(); ++i) {
            EXPECT_LT(selected[i], static_cast<std::uint64_t>(c.bots));
            if (i != 0) {
                EXPECT_LT(selected[i - 1], selected[i]);  // ascending, no repeats
            }
        }
    }
}

TEST_F(SprayScenarioSwitchTest, StepsWalkTheOrderAndTheReplySaysWhenItApplies) {
    const players::PlayerRef watcher = JoinSpectator("Watcher");
    std::string reply;
    EXPECT_FALSE(Step(watcher, 1, reply));
    EXPECT_EQ(reply, "[Spray] There are no switchable scenarios.");

    StartOk(Payload("normal"), 20);
    const std::string first = module_->Status().scenarioId;
    const std::string first_position = CurrentPosition();
    EXPECT_FALSE(Step(watcher, -1, reply));
    EXPECT_EQ(reply, "No previous training scene is available.");
    EXPECT_EQ(module_->Status().scenarioId, first);

    // A spectator may switch: the scenario waits for his team and spawn.
    ASSERT_TRUE(Step(watcher, 1, reply)) << reply;
    EXPECT_NE(module_->Status().scenarioId, first);
    EXPECT_EQ(reply, "[Spray] Player is not ready; scenario " + CurrentPosition() +
                         " will be applied after team selection or respawn.");
    EXPECT_EQ(module_->FlowState(), SprayFlowState::kPreparing);
    EXPECT_EQ(module_->AcceptedPayload().targetId, module_->Status().scenarioId);
    EXPECT_EQ(LogWith("scenario-switch: Switching scenario: ").size(), 1u);

    // With no training player bound anyone may step; back is the scenario the order began with.
    const players::PlayerRef player = JoinSpawned("Player", false);
    ASSERT_TRUE(Step(player, -1, reply)) << reply;
    EXPECT_EQ(module_->Status().scenarioId, first);
    EXPECT_EQ(reply, "[Spray] Switched to scenario " + first_position);
}

TEST_F(SprayScenarioSwitchTest, OnlyTheBoundTrainingPlayerSteps) {
    StartOk(Payload("normal"), 30);
    const players::PlayerRef player = JoinSpawned("Player", false);
    const players::PlayerRef other = JoinSpawned("Other", false);
    SprayScenarioAccess::BindTrainingPlayer(*module_, players_.CurrentIdentity(player));
    const std::string first = module_->Status().scenarioId;
    std::string reply;
    EXPECT_FALSE(Step(other, 1, reply));
    EXPECT_EQ(reply, "[Spray] Only the current training player can switch scenarios.");
    EXPECT_EQ(module_->Status().scenarioId, first);
    EXPECT_TRUE(Step(player, 1, reply)) << reply;
    EXPECT_NE(module_->Status().scenarioId, first);
}

TEST_F(SprayScenarioSwitchTest, NoStepBeforeTheEntryCountdownPicksAScenario) {
    StartOk(Payload("normal"), 40, true);
    const players::PlayerRef player = JoinSpawned("Player", false);
    std::string reply;
    EXPECT_FALSE(Step(player, 1, reply));
    EXPECT_EQ(reply, "[Spray] Current scenario is not ready yet.");
    EXPECT_EQ(module_->Status().scenarioNumber, -1);
}

TEST_F(SprayScenarioSwitchTest, OnlyTheAutomaticOrderAdvancesByItself) {
    training::StartTrainingPayload targeted = Payload("normal");
    targeted.targetId = "catwalk";
    StartOk(targeted, 50);
    SprayScenarioAccess::AdvanceToNextAutoScenario(*module_, "Next scenario");
    EXPECT_EQ(module_->Status().scenarioId, "catwalk");
    EXPECT_TRUE(LogWith("scenario-switch").empty());

    StartOk(Payload("normal"), 51);
    const std::string first = module_->Status().scenarioId;
    SprayScenarioAccess::AdvanceToNextAutoScenario(*module_, "Next scenario");
    EXPECT_NE(module_->Status().scenarioId, first);
    EXPECT_EQ(module_->FlowState(), SprayFlowState::kPreparing);
    EXPECT_EQ(LogWith("[VORELIX] Spray mode=normal scenario-switch: Next scenario: " +
                      module_->Status().scenarioName + "\n")
                  .size(),
              1u);
}

}  // namespace
}  // namespace vorelix::spray
