// The boundary and guide-line captures on the product plug-in: once the Nades training on
// de_dust2 runs, Ann's ".linestart", two shots and ".lineend" print the guide line's points 8
// units above the impacts on the server console, and ".boundstart", four shots at the corners of
// a square and ".boundend" print its boundary JSON there.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kCaptureAnnHears = "[sim] hud slot=0 dest=3: ";

class NadesCaptureTest : public TrainingLinkTest {
  protected:
    NadesCaptureTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // What Ann hears in chat while `script` runs, a frame after it.
    std::vector<std::string> AnnHears(const std::string& script) {
        out_.str("");
        Run(script + "frames 1\n");
        std::vector<std::string> heard;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(kCaptureAnnHears)) {
                heard.push_back(line.substr(kCaptureAnnHears.size()));
            }
        }
        return heard;
    }

    // The console lines from `first` to `last` (both included) after `from`.
    std::vector<std::string> ConsoleFrame(std::string_view first, std::string_view last,
                                          std::size_t from) const {
        const std::vector<std::string> lines = Lines();
        std::vector<std::string> frame;
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (frame.empty() && lines[i] != first) {
                continue;
            }
            frame.push_back(lines[i]);
            if (lines[i] == last) {
                break;
            }
        }
        return frame;
    }
};

TEST_F(NadesCaptureTest, GuideLineAndBoundaryFromShots) {
    Run("desk nades-data de_dust2.json\ndesk start-training Nades de_dust2\n");
    ASSERT_TRUE(StepUntilLine("[VORELIX] nades command wall spawned map=de_dust2 ", 0))
        << ::testing::PrintToString(Lines());

    std::size_t mark = Lines().size();
    AnnHears("say 0 .linestart\n");
    EXPECT_EQ(AnnHears("shoot 0 10 20 30\nframes 1\nshoot 0 110 20 30\n"),
              (std::vector<std::string>{" [Nades] Prefire guide point 1 saved.",
                                        " [Nades] Prefire guide point 2 saved and connected."}));
    AnnHears("say 0 .lineend\n");
    EXPECT_EQ(ConsoleFrame("[VORELIX] Nades Prefire guide line begin",
                           "[VORELIX] Nades Prefire guide line end", mark),
              (std::vector<std::string>{"[VORELIX] Nades Prefire guide line begin",
                                        "10.000 20.000 38.000", "110.000 20.000 38.000",
                                        "[VORELIX] Nades Prefire guide line end"}))
        << ::testing::PrintToString(Lines());

    mark = Lines().size();
    AnnHears("say 0 .boundstart\n");
    const std::vector<std::string> captured = AnnHears(
        "shoot 0 -100 -100 0\nframes 1\nshoot 0 100 -100 0\nframes 1\n"
        "shoot 0 100 100 0\nframes 1\nshoot 0 -100 100 0\n");
    EXPECT_EQ(std::count(captured.begin(), captured.end(), " [Nades] Boundary point 4 captured."),
              1)
        << ::testing::PrintToString(captured);
    AnnHears("say 0 .boundend\n");
    const std::vector<std::string> json = ConsoleFrame("[VORELIX] Nades boundary JSON begin",
                                                       "[VORELIX] Nades boundary JSON end", mark);
    ASSERT_EQ(json.size(), 11U) << ::testing::PrintToString(Lines());
    EXPECT_EQ(json[2], "  \"type\": \"polygon\",");
    EXPECT_EQ(json[4], "    { \"x\": -100.000, \"y\": -100.000, \"z\": 0.000 },");
    EXPECT_EQ(json.back(), "[VORELIX] Nades boundary JSON end");
}

}  // namespace
}  // namespace vorelix::sim::testing
