// The Nades training player on the product plug-in: a start with a target lineup respawns the
// bound player once, teleports him onto the lineup when he is usable (the client's own setpos and
// setang) and tells the desk; E at the spot teleports him again; death and a team change publish
// what the module waits for, and E then does nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installed_plugin.h"
#include "sim/server/server_call.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kSetPos = "[sim] client command slot=0: setpos 100 0 20";
constexpr std::string_view kSetAng = "[sim] client command slot=0: setang -10 90 0";

class NadesTrainingPlayerTest : public TrainingLinkTest {
  protected:
    NadesTrainingPlayerTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // The number of times `line` was printed since the output was last cleared.
    std::size_t Count(std::string_view line) const {
        const std::string text = out_.str();
        std::size_t count = 0;
        for (std::size_t at = text.find(line); at != std::string::npos;
             at = text.find(line, at + line.size())) {
            ++count;
        }
        return count;
    }

    // The game's respawns of slot 0 so far.
    std::size_t Respawns() {
        std::size_t count = 0;
        for (const server::ServerCall& call : Engine().Server().Calls()) {
            count += call.kind == server::ServerCallKind::kRespawn && call.slot == 0 ? 1 : 0;
        }
        return count;
    }

    bool AwaitProgress(std::string_view progress) {
        return StepUntil([&] {
            for (const std::string& payload : Received("training-progress")) {
                if (payload == progress) {
                    return true;
                }
            }
            return false;
        });
    }
};

TEST_F(NadesTrainingPlayerTest, TheTargetLineupIsReachedAndTheKeysAndWaitsFollowThePlayer) {
    out_.str("");
    Run("desk nades-data de_dust2.json\n"
        "desk start-training Nades de_dust2 \"targetId\":\"d2-a-smoke\"\n");
    ASSERT_TRUE(AwaitProgress(R"({"progress":12,"message":"[Nades] Waiting for player spawn."})"))
        << ::testing::PrintToString(Received("training-progress"));
    ASSERT_TRUE(AwaitProgress(R"({"progress":25,"message":"[Nades] Located lineup: A smoke"})"))
        << ::testing::PrintToString(Received("training-progress")) << out_.str();
    Frames(4);
    const std::string started = out_.str();
    EXPECT_EQ(Count(kSetPos), 1U) << started;
    EXPECT_EQ(Count(kSetAng), 1U) << started;
    EXPECT_LT(started.find(kSetPos), started.find(kSetAng));
    EXPECT_EQ(Respawns(), 1U);

    // E at the spot: the same two commands again.
    out_.str("");
    Run("press 0 use\nframes 8\n");
    EXPECT_EQ(Respawns(), 1U);
    EXPECT_EQ(Count(kSetPos), 1U) << out_.str();
    EXPECT_EQ(Count(kSetAng), 1U) << out_.str();

    Run("kill 0\n");
    EXPECT_TRUE(AwaitProgress(
        R"({"progress":12,"message":"[Nades] Bound to player Ann; waiting for spawn..."})"))
        << ::testing::PrintToString(Received("training-progress"));
    Run("spawn 0\nframes 8\nteam 0 spec\n");
    EXPECT_TRUE(AwaitProgress(
        R"({"progress":10,"message":"[Nades] Bound to player Ann; waiting for team selection..."})"))
        << ::testing::PrintToString(Received("training-progress"));

    out_.str("");
    Run("press 0 use\nframes 8\n");
    EXPECT_EQ(Count("[sim] client command slot=0:"), 0U) << out_.str();
}

// Once usable he holds the Nades loadout, and a pick on the equipment panel reaches the module,
// which puts the weapon in his hand.
TEST_F(NadesTrainingPlayerTest, TheUsablePlayerIsArmedAndTheEquipmentPanelsPickIsHis) {
    Run("desk nades-data de_dust2.json\n"
        "desk start-training Nades de_dust2 \"targetId\":\"d2-a-smoke\"\n");
    ASSERT_TRUE(AwaitProgress(R"({"progress":25,"message":"[Nades] Located lineup: A smoke"})"))
        << ::testing::PrintToString(Received("training-progress")) << out_.str();
    std::vector<std::string> given;
    for (const server::ServerCall& call : Engine().Server().Calls()) {
        if (call.kind == server::ServerCallKind::kGiveNamedItem) {
            given.push_back(call.name);
        }
    }
    ASSERT_GE(given.size(), 6U);
    EXPECT_EQ(
        std::vector<std::string>(given.end() - 6, given.end()),
        (std::vector<std::string>{"item_assaultsuit", "weapon_smokegrenade", "weapon_flashbang",
                                  "weapon_hegrenade", "weapon_molotov", "weapon_incgrenade"}));

    const std::size_t from = Lines().size();
    Run("desk training-hotkey-action training.equipmentMenuToggle\n");
    static_cast<void>(HandledLines(from));
    const std::size_t clicked = Lines().size();
    Run("hudclick 0 latest equipment_primary_1\nframes 1\n");
    std::vector<std::string> equipment;
    const std::vector<std::string> all = Lines();
    for (std::size_t i = clicked; i < all.size(); ++i) {
        if (all[i].starts_with("[VORELIX] equipment-hud ")) {
            equipment.push_back(all[i]);
        }
    }
    EXPECT_EQ(equipment, std::vector<std::string>{
                             "[VORELIX] equipment-hud equipped slot=0 weapon=weapon_m4a1"});
}

}  // namespace
}  // namespace vorelix::sim::testing
