// A training player's grenade on the product plug-in: Ann (slot 0, CT) trains Nades on de_dust2,
// throws a smoke from where she stands, it bounces once and bursts, and she reads in chat how
// long it flew and how often it bounced. Only her own flight is reported, and only once.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kThrowerHears = "[sim] hud slot=0 dest=3: ";

class NadesFlightTest : public TrainingLinkTest {
  protected:
    NadesFlightTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // The desk's de_dust2 lineups and a Nades start, until Ann (bound as the first human) is
    // usable and holds the module's grenades.
    void StartNades() {
        Run("desk nades-data de_dust2.json\ndesk start-training Nades de_dust2\n");
        ASSERT_TRUE(StepUntil([&] {
            const std::vector<std::string> progress = Received("training-progress");
            return std::any_of(progress.begin(), progress.end(), [](const std::string& payload) {
                return payload.find("[Nades] Loaded 4 clusters") != std::string::npos;
            });
        })) << ::testing::PrintToString(Received("training-progress"));
        ASSERT_TRUE(StepUntil([&] {
            return Printed("weapons 0").find("smokegrenade") != std::string::npos;
        })) << out_.str();
    }

    // Ann's chat lines in everything printed since the output was last cleared.
    std::vector<std::string> AnnHeard() const {
        std::vector<std::string> found;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(kThrowerHears)) {
                found.push_back(line.substr(kThrowerHears.size()));
            }
        }
        return found;
    }

    std::vector<std::string> FlightLines() const {
        std::vector<std::string> lines = AnnHeard();
        std::erase_if(lines, [](const std::string& line) {
            return line.find(" flew for ") == std::string::npos;
        });
        return lines;
    }
};

TEST_F(NadesFlightTest, ABouncedSmokeIsReportedWithItsBounces) {
    ASSERT_NO_FATAL_FAILURE(StartNades());
    out_.str("");
    Run("setpos 0 -200 200 0 5 45 0\nthrow 0 weapon_smokegrenade\nframes 2\n"
        "projectile last bounce\nprojectile last detonate\n");
    ASSERT_TRUE(StepUntil([&] { return !FlightLines().empty(); })) << out_.str();
    const std::vector<std::string> lines = FlightLines();
    ASSERT_EQ(lines.size(), 1U) << out_.str();
    EXPECT_TRUE(lines[0].starts_with(" [Nades] Smoke flew for \\x06")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("bounced \\x091\\x01 times.")) << lines[0];

    // Reported once: more frames add no line.
    Run("frames 16\n");
    EXPECT_EQ(FlightLines().size(), 1U) << out_.str();
}

}  // namespace
}  // namespace vorelix::sim::testing
