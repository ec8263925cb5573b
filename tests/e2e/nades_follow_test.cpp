// The projectile follow on the product plug-in: once the Nades training on de_dust2 runs, Ann
// throws a flashbang and holds R; a quarter of a second later her hint panel turns to the
// follow ("Following" on its root) and letting go of R hides it ("Hidden"). A followed smoke that
// bursts leaves one orbit camera ("point_camera") in the world until she lets go.

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>

#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kFollowingOn = R"(panel="NadesHintRoot" class="Following" on=1)";
constexpr std::string_view kFollowingOff = R"(panel="NadesHintRoot" class="Following" on=0)";
constexpr std::string_view kPanelHidden = R"(panel="NadesHintRoot" class="Hidden" on=1)";

class NadesFollowTest : public TrainingLinkTest {
  protected:
    NadesFollowTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TrainingLinkTest::SetUp());
        // The session runs and Ann, bound, holds the Nades loadout.
        ASSERT_NO_FATAL_FAILURE(
            Run("desk nades-data de_dust2.json\ndesk start-training Nades de_dust2\nframes 192\n"));
        // The lineup data applied (progress 15), then the loadout in her hands.
        ASSERT_TRUE(StepUntil([this] {
            for (const std::string& payload : Received("training-progress")) {
                if (payload.find(R"("progress":15)") != std::string::npos) {
                    return true;
                }
            }
            return false;
        })) << ::testing::PrintToString(Received("training-progress"));
        ASSERT_TRUE(StepUntil([this] {
            out_.str("");
            Run("pawn 0\n");
            const std::string pawn = out_.str();
            return pawn.find("weapon_flashbang") != std::string::npos &&
                   pawn.find("weapon_smokegrenade") != std::string::npos;
        })) << out_.str();
        ASSERT_NO_FATAL_FAILURE(Run("setpos 0 -200 200 0 5 45 0\nframes 2\n"));
    }

    // The hint panel's has-class lines printed since the output was last cleared that end with
    // `tail`.
    std::size_t HasClassLines(std::string_view tail) const {
        std::istringstream in(out_.str());
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);) {
            count += line.starts_with("[sim] hud-layout has-class ") && line.ends_with(tail);
        }
        return count;
    }

    // The live entities of `designer` as `entities DESIGNER` lists them.
    std::size_t EntityCount(std::string_view designer) {
        out_.str("");
        Run("entities " + std::string(designer) + "\n");
        std::istringstream in(out_.str());
        std::size_t count = 0;
        const std::string needle = " designer=" + std::string(designer) + " ";
        for (std::string line; std::getline(in, line);) {
            count += !line.starts_with("[sim] >") && line.find(needle) != std::string::npos;
        }
        return count;
    }
};

TEST_F(NadesFollowTest, HoldingRFollowsTheFlashbangAndLettingGoEndsTheFollow) {
    out_.str("");
    Run("throw 0 weapon_flashbang\nbuttons 0 0x2000\nframes 24\n");
    EXPECT_EQ(HasClassLines(kFollowingOn), 1U) << out_.str();
    EXPECT_EQ(HasClassLines(kFollowingOff), 0U) << out_.str();

    // Letting go hides the follow panel.
    out_.str("");
    Run("buttons 0 0\nframes 4\n");
    EXPECT_EQ(HasClassLines(kPanelHidden), 1U) << out_.str();
}

TEST_F(NadesFollowTest, AFollowedSmokeThatBurstsLeavesOneOrbitCameraUntilTheFollowEnds) {
    out_.str("");
    Run("throw 0 weapon_smokegrenade\nbuttons 0 0x2000\nframes 24\n");
    ASSERT_EQ(HasClassLines(kFollowingOn), 1U) << out_.str();
    EXPECT_EQ(EntityCount("point_camera"), 0U) << out_.str();

    Run("projectile last detonate\nframes 4\n");
    EXPECT_EQ(EntityCount("point_camera"), 1U) << out_.str();
    // The orbit goes on while R is held.
    Run("frames 32\n");
    EXPECT_EQ(EntityCount("point_camera"), 1U) << out_.str();

    Run("buttons 0 0\nframes 4\n");
    EXPECT_EQ(EntityCount("point_camera"), 0U) << out_.str();
}

}  // namespace
}  // namespace vorelix::sim::testing
