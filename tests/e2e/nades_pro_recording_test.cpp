// The desk's own professional recording on the product plug-in: kept with "nades-replays add",
// it is what a load of its name brings, and the plug-in reads it as a recording of the player's
// own: the load is told and a replay bot is asked for, with no refusal.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace pro_recording {
namespace {

class NadesProRecordingTest : public TrainingLinkTest {
  protected:
    NadesProRecordingTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    std::vector<std::string> Heard() const { return NadesChatTo(out_.str(), 0); }
};

TEST_F(NadesProRecordingTest, TheDesksProfessionalRecordingLoadsAsAPlayersOwn) {
    Run("desk nades-data de_dust2.json\ndesk nades-replays add pro-smoke-1 pro-smoke-1.json\n"
        "desk start-training Nades de_dust2\n");
    ASSERT_TRUE(StepUntil([&] {
        const std::vector<std::string> progress = Received("training-progress");
        return std::any_of(progress.begin(), progress.end(), [](const std::string& payload) {
            return payload.find("[Nades] Loaded ") != std::string::npos;
        });
    })) << ::testing::PrintToString(Received("training-progress"));
    Run("frames 8\n");
    out_.str("");
    Run("say 0 .replay pro-smoke-1\n");
    ASSERT_TRUE(AwaitDesk("nades-replay-load-request", 1)) << out_.str();
    EXPECT_NE(Received("nades-replay-load-request")[0].find(R"("name":"pro-smoke-1")"),
              std::string::npos);
    ASSERT_TRUE(StepUntil([&] {
        const std::vector<std::string> heard = Heard();
        return std::find(heard.begin(), heard.end(), " [Nades] Preparing a replay bot...") !=
               heard.end();
    })) << out_.str();
    const std::vector<std::string> heard = Heard();
    ASSERT_GE(heard.size(), 2U) << out_.str();
    EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 2),
              (std::vector<std::string>{" [Nades] Loading local recording: pro-smoke-1...",
                                        " [Nades] Preparing a replay bot..."}));
}

}  // namespace
}  // namespace pro_recording
}  // namespace vorelix::sim::testing
