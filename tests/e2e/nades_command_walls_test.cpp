// The command walls on the product plug-in: once the Nades training on de_dust2 runs, the walls
// the packed content places there stand in the world; Ann's ".s" hides them, and her
// ".wall_mark" and ".wall_output" print the map's entry with a wall where she stands, to her chat
// and the server console.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kWallsAnnHears = "[sim] hud slot=0 dest=3: ";

class NadesCommandWallsTest : public TrainingLinkTest {
  protected:
    NadesCommandWallsTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // What Ann hears in chat when she says `text`, a frame later.
    std::vector<std::string> AnnSays(std::string_view text) {
        out_.str("");
        Run("say 0 " + std::string(text) + "\nframes 1\n");
        std::vector<std::string> heard;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(kWallsAnnHears)) {
                heard.push_back(line.substr(kWallsAnnHears.size()));
            }
        }
        return heard;
    }
};

TEST_F(NadesCommandWallsTest, TheWallsStandHideAndPrintTheMapsEntry) {
    Run("desk nades-data de_dust2.json\ndesk start-training Nades de_dust2\n");
    ASSERT_TRUE(StepUntilLine("[VORELIX] nades command wall spawned map=de_dust2 ", 0))
        << ::testing::PrintToString(Lines());

    std::size_t mark = Lines().size();
    EXPECT_EQ(AnnSays(".s"), std::vector<std::string>{" [Nades] Command wall is now hidden."});
    EXPECT_EQ(LinesStartingWith("[VORELIX] nades command wall cleared ", mark).size(), 1U)
        << ::testing::PrintToString(Lines());

    mark = Lines().size();
    AnnSays(".wall_mark");
    const std::vector<std::string> output = AnnSays(".wall_output");
    ASSERT_FALSE(output.empty());
    EXPECT_TRUE(output.front().starts_with(" [Nades] Command wall config output "))
        << output.front();
    EXPECT_EQ(
        LinesStartingWith("[VORELIX] nades command wall output begin map=de_dust2", mark).size(),
        1U)
        << ::testing::PrintToString(Lines());
    EXPECT_EQ(LinesStartingWith("[VORELIX] nades command wall output end", mark).size(), 1U);
}

}  // namespace
}  // namespace vorelix::sim::testing
