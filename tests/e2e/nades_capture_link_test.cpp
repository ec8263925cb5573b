// The coordinate capture and the desktop link on the product plug-in: once the desk switches the
// capture on, Ann's ".save" is the capture's command (nothing to save yet); after the link closes
// and connects anew, the capture is off and ".save" is no command of the capture.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kLinkResetAnnHears = "[sim] hud slot=0 dest=3: ";
constexpr std::string_view kLinkResetNothingToSave =
    " [Nades] Nothing to save. Select a lineup with E, throw it and wait for its effect, then send "
    ".save in chat.";

class NadesCaptureLinkTest : public TrainingLinkTest {
  protected:
    NadesCaptureLinkTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // The desk's de_dust2 lineups and a Nades start, until the lineups are loaded.
    void StartNades() {
        Run("desk nades-data de_dust2.json\ndesk start-training Nades de_dust2\n");
        ASSERT_TRUE(StepUntil([&] {
            const std::vector<std::string> progress = Received("training-progress");
            return std::any_of(progress.begin(), progress.end(), [](const std::string& payload) {
                return payload.find("[Nades] Loaded 4 clusters") != std::string::npos;
            });
        })) << ::testing::PrintToString(Received("training-progress"));
        Run("frames 8\n");
    }

    // What Ann hears from the Nades module after her ".save".
    std::vector<std::string> SaveAnswers() {
        out_.str("");
        Run("say 0 .save\nframes 2\n");
        std::vector<std::string> found;
        for (const std::string& line : TextLinesStartingWith(out_.str(), kLinkResetAnnHears)) {
            if (line.substr(kLinkResetAnnHears.size()).starts_with(" [Nades]")) {
                found.push_back(line.substr(kLinkResetAnnHears.size()));
            }
        }
        return found;
    }
};

TEST_F(NadesCaptureLinkTest, ANewLinkConnectionSwitchesTheCaptureOff) {
    ASSERT_NO_FATAL_FAILURE(StartNades());
    EXPECT_TRUE(SaveAnswers().empty()) << out_.str();
    Send("nades-coordinate-capture-config", R"({"enabled":true,"generation":7})");
    const std::vector<std::string> nothing{std::string(kLinkResetNothingToSave)};
    ASSERT_TRUE(StepUntil([&] { return SaveAnswers() == nothing; })) << out_.str();

    Run("desk close\n");
    ASSERT_TRUE(AwaitDesk("plugin-connected", 2)) << out_.str();
    Run("frames 32\n");
    EXPECT_TRUE(SaveAnswers().empty()) << out_.str();
}

}  // namespace
}  // namespace vorelix::sim::testing
