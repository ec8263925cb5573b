// The captures on the product plug-in. The boundary and guide line: once the Nades training on
// de_dust2 runs, Ann's ".linestart", two shots and ".lineend" print the guide line's points 8
// units above the impacts on the server console, and ".boundstart", four shots at the corners of
// a square and ".boundend" print its boundary JSON there. The official lineup's coordinates:
// with capture turned on by the desk, E selects the target, a smoke thrown from there and burst
// is captured and ".save" reaches the desk, whose answer (or silence: three sends, then the
// failure) is told. The professional favourites: ".fav" on a professional start reaches the desk
// and its answer is told. Then the by-hand script.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kCaptureAnnHears = "[sim] hud slot=0 dest=3: ";

class NadesCaptureTest : public TrainingLinkTest {
  protected:
    NadesCaptureTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // What Nades tells Ann in chat while `script` runs, a frame after it (the training menu's
    // welcome may reach her at any frame: it is left out).
    std::vector<std::string> AnnHears(const std::string& script) {
        out_.str("");
        Run(script + "frames 1\n");
        return NadesChatTo(out_.str(), 0);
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

constexpr std::string_view kCaptureLineup = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view kProLineup = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr std::string_view kTargetSelected =
    " [Nades] Capture target selected. Throw this lineup, then send .save in chat to confirm.";
constexpr std::string_view kCaptured =
    " [Nades] Ground interaction point, aim and effect captured. Send .save to confirm; re-throw "
    "to recapture or select with E to discard.";
constexpr std::string_view kSubmitting =
    " [Nades] Submitting the captured coordinates. Wait for the save confirmation.";
constexpr std::string_view kSaved =
    " [Nades] Saved the ground interaction point, aim and effect point.";
constexpr std::string_view kSaveFailed =
    " [Nades] Coordinate save failed. Retry it from the editor.";
constexpr std::int64_t kSecond = 1'000'000'000;

class NadesLineupCaptureTest : public NadesCaptureTest {
  protected:
    // The desk's lineup file `file`, then a Nades start with `members` (each as the desk's
    // start-training takes them), until its lineup data is loaded and the spots stand.
    void StartNades(std::string_view file, std::string_view members) {
        Run("desk nades-data " + std::string(file) + "\ndesk start-training Nades de_dust2 " +
            std::string(members) + "\n");
        ASSERT_TRUE(StepUntil([&] {
            const std::vector<std::string> progress = Received("training-progress");
            return std::any_of(progress.begin(), progress.end(), [](const std::string& payload) {
                return payload.find("[Nades] Loaded ") != std::string::npos;
            });
        })) << ::testing::PrintToString(Received("training-progress"));
        Run("frames 8\n");
    }

    // Capture on, the official lineup started as the target, E pressed on it and a smoke thrown
    // from there and burst: the capture waits for ".save".
    void CaptureTheLineup() {
        ASSERT_NO_FATAL_FAILURE(StartNades("de_dust2-capture.json",
                                           R"("targetId":")" + std::string(kCaptureLineup) + "\""));
        // The link delivers in real time: the marker after the config says it was handled.
        Send("nades-coordinate-capture-config", R"({"enabled":true,"generation":7})");
        HandledLines(Lines().size());
        EXPECT_EQ(AnnHears("press 0 use\nframes 2\n"),
                  std::vector<std::string>{std::string(kTargetSelected)})
            << out_.str();
        const std::vector<std::string> thrown = AnnHears(
            "playthrow 0 weapon_smokegrenade standing\nframes 64\n"
            "projectile last detonate\nframes 2\n");
        EXPECT_NE(std::find(thrown.begin(), thrown.end(), kCaptured), thrown.end()) << out_.str();
    }

    std::int64_t Now() { return Clock().SteadyNanoseconds(); }
};

TEST_F(NadesLineupCaptureTest, AThrownLineupIsCapturedSavedAndConfirmed) {
    Run("desk nades-capture saved\n");
    ASSERT_NO_FATAL_FAILURE(CaptureTheLineup());
    // The desk may answer within the frame after the request.
    const std::vector<std::string> heard = AnnHears("say 0 .save\n");
    ASSERT_FALSE(heard.empty()) << out_.str();
    EXPECT_EQ(heard[0], kSubmitting) << out_.str();
    ASSERT_TRUE(AwaitDesk("nades-coordinate-capture-save-request", 1)) << out_.str();
    const std::vector<std::string> requests = Received("nades-coordinate-capture-save-request");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_NE(requests[0].find(R"("positionId":")" + std::string(kCaptureLineup) + "\""),
              std::string::npos)
        << requests[0];
    const std::string saved = std::string(kCaptureAnnHears) + std::string(kSaved);
    EXPECT_TRUE(StepUntil([&] { return out_.str().find(saved) != std::string::npos; }))
        << out_.str();
    Run("frames 64\n");
    EXPECT_EQ(Received("nades-coordinate-capture-save-request").size(), 1U);
}

TEST_F(NadesLineupCaptureTest, AnUnansweredSaveIsSentThreeTimesThenFails) {
    Run("desk nades-capture silent\n");
    ASSERT_NO_FATAL_FAILURE(CaptureTheLineup());
    out_.str("");
    const std::int64_t asked = Now();
    Run("say 0 .save\n");
    // Three sends by 31 s, well before the failure.
    Run("frames 1984\n");
    ASSERT_TRUE(AwaitDesk("nades-coordinate-capture-save-request", 3)) << out_.str();
    EXPECT_LT(Now() - asked, 44 * kSecond);
    const std::string failed = std::string(kCaptureAnnHears) + std::string(kSaveFailed);
    EXPECT_EQ(out_.str().find(failed), std::string::npos) << "not failed before 44 s";
    // Frame by frame until the failure, at most to 48 s.
    while (out_.str().find(failed) == std::string::npos && Now() - asked < 48 * kSecond) {
        Frames(1);
    }
    const std::int64_t failed_after = Now() - asked;
    EXPECT_NE(out_.str().find(failed), std::string::npos) << out_.str();
    EXPECT_GE(failed_after, 44 * kSecond);
    EXPECT_LE(failed_after, 47 * kSecond);
    EXPECT_EQ(Received("nades-coordinate-capture-save-request").size(), 3U);
}

TEST_F(NadesLineupCaptureTest, AProfessionalLineupIsAddedToTheFavourites) {
    Run("desk nades-bookmark ok\n");
    ASSERT_NO_FATAL_FAILURE(StartNades(
        "de_dust2-pro.json",
        R"("source":"pro" "matchMapId":"match-1" "targetId":")" + std::string(kProLineup) + "\""));
    const std::vector<std::string> heard = AnnHears("say 0 .fav\n");
    ASSERT_FALSE(heard.empty()) << out_.str();
    EXPECT_EQ(heard[0], " [Nades] Updating your favorites...") << out_.str();
    ASSERT_TRUE(AwaitDesk("nades-pro-bookmark-request", 1)) << out_.str();
    const std::string request = Received("nades-pro-bookmark-request")[0];
    std::smatch id;
    ASSERT_TRUE(std::regex_search(request, id, std::regex(R"re("requestId":"([^"]*)")re")))
        << request;
    EXPECT_TRUE(std::regex_match(id[1].str(), std::regex("pro-fav-[0-9a-f]{32}-[0-9]+")))
        << request;
    EXPECT_NE(request.find(R"("action":"favorite")"), std::string::npos) << request;
    const std::string added =
        std::string(kCaptureAnnHears) + " [Nades] Professional lineup added to favorites.";
    EXPECT_TRUE(StepUntil([&] { return out_.str().find(added) != std::string::npos; }))
        << out_.str();
}

class NadesCaptureScriptTest : public InstalledPluginTest {};

// The by-hand script: capture turned on, the target selected, the smoke thrown and burst, and
// ".save" answered by the desk.
TEST_F(NadesCaptureScriptTest, TheScriptShowsTheCaptureAndItsSave) {
    const std::string text = RunScriptFile(*this, VORELIX_NADES_CAPTURE_SCRIPT);
    ExpectLinesInOrder(text,
                       {
                           "[sim] > press 0 use",
                           std::string(kCaptureAnnHears) + std::string(kTargetSelected),
                           "[sim] thrown slot=0 weapon=weapon_smokegrenade projectile=",
                           std::string(kCaptureAnnHears) + std::string(kCaptured),
                           "[sim] > say 0 .save",
                           std::string(kCaptureAnnHears) + std::string(kSubmitting),
                           std::string(kCaptureAnnHears) + std::string(kSaved),
                       },
                       false);
    // The desk prints the request from its own thread, possibly before the chat reply.
    ExpectLinesInOrder(
        text, {"[sim] > say 0 .save", "[desk] nades-coordinate-capture-save-request requestId="},
        false);
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
