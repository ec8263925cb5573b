#pragma once
// SniperLinkTest: the product plug-in on de_mirage with one human (slot 0) on the spectators,
// driven from the desk as a person at the desk drives Sniper: the desk's start of
// connector_cross, its stop, and readers of what the module, the player's pawn, his place and
// weapons and the world's entities show. Waits run game frames one at a time until a condition
// holds, or wait in real time for the desk without frames.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "installed_plugin.h"
#include "preaim_text.h"
#include "training_link.h"

namespace vorelix::sim::testing {

using SniperLines = std::vector<std::string>;
using SniperWords = std::map<std::string, std::string>;

// The plug-in's line when it took a desk start up.
inline constexpr std::string_view kSniperStartAccepted = "[VORELIX] Native start-training accepted";
inline constexpr char kSniperStart[] =
    R"(desk start-training SniperTraining de_mirage "scenarioId":"connector_cross")";
// More frames than any wait of the Sniper cases needs (the entry counts three seconds, a bot
// request waits at most three, the freeze two).
inline constexpr int kSniperFrameLimit = 2048;

class SniperLinkTest : public TrainingLinkTest {
  protected:
    SniperLinkTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // The human (slot 0) on the spectators of de_mirage.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SetUpWorld(
            "desk\nload\nallplugins\nmap de_mirage\nframes 128\nconnect Ann\nteam 0 spec\n"
            "frames 2\n"));
    }

    // The desk's start of connector_cross (or `start_line`), until both of its "training-started"
    // arrived (the module's state, then the coordinator's echo); what the commands printed. Frames
    // run only until the plug-in took the start up; its answers are then awaited in real time, so
    // that a slow link does not carry the session on before the test reads it. The plug-in's
    // console lines and the desk's progress from here on start at `consoleFrom_` and
    // `progressFrom_`.
    std::string Start(std::string_view start_line = kSniperStart) {
        const std::size_t count = Received("training-started").size() + 2;
        consoleFrom_ = Lines().size();
        progressFrom_ = Received("training-progress").size();
        out_.str("");
        Run(std::string(start_line) + "\n");
        EXPECT_TRUE(StepUntilLine(kSniperStartAccepted, consoleFrom_));
        EXPECT_TRUE(
            WaitWithoutFrames([&] { return Received("training-started").size() >= count; }));
        return out_.str();
    }
    void Stop() {
        Run("desk stop-training\nawait training-completed " +
            std::to_string(Received("training-completed").size() + 1) + "\nframes 2\n");
    }

    // One frame at a time until `done` holds for what the frames printed so far (kept in
    // `printed`); false after kSniperFrameLimit frames.
    template <class Done>
    bool FramesUntil(std::string& printed, Done done) {
        for (int frame = 0; frame < kSniperFrameLimit; ++frame) {
            if (done(printed)) {
                return true;
            }
            printed += Printed("frames 1");
        }
        return done(printed);
    }

    // How often the desk heard `progress` with a message that begins with `message` since the
    // last Start.
    std::size_t ProgressCount(std::string_view progress, std::string_view message) {
        const std::vector<std::string> payloads = Received("training-progress");
        const std::string wanted =
            "\"progress\":" + std::string(progress) + ",\"message\":\"" + std::string(message);
        return static_cast<std::size_t>(std::count_if(
            payloads.begin() +
                static_cast<std::ptrdiff_t>(std::min(progressFrom_, payloads.size())),
            payloads.end(),
            [&](const std::string& payload) { return payload.find(wanted) != std::string::npos; }));
    }
    // Whether the desk heard `progress` with `message` since the last Start.
    bool ProgressSaid(std::string_view progress, std::string_view message) {
        return ProgressCount(progress, std::string(message) + "\"") > 0;
    }
    bool AwaitProgress(std::string& printed, std::string_view progress, std::string_view message) {
        return FramesUntil(printed,
                           [&](const std::string&) { return ProgressSaid(progress, message); });
    }

    SniperWords Module() {
        const SniperLines lines =
            PreAimLinesAfter(Printed("module SniperTraining"), "[sim] module SniperTraining ");
        return lines.size() == 1 ? PreAimStatusWords(lines.front()) : SniperWords{};
    }
    SniperWords Pawn(int slot = 0) {
        const std::string name = std::to_string(slot);
        const SniperLines lines =
            PreAimLinesAfter(Printed("pawn " + name), "[sim] pawn slot=" + name + " ");
        return lines.empty() ? SniperWords{} : PreAimStatusWords(lines.front());
    }
    // The designer names of slot 0's weapons, as `weapons 0` lists them, sorted.
    std::vector<std::string> Weapons() {
        std::vector<std::string> classes;
        for (const std::string& line :
             PreAimLinesAfter(Printed("weapons 0"), "[sim] weapon slot=0 ")) {
            classes.push_back(PreAimStatusWords(line)["class"]);
        }
        std::sort(classes.begin(), classes.end());
        return classes;
    }
    // The second `players` line of `slot`: where he stands and looks.
    SniperWords Place(int slot = 0) {
        const SniperLines lines =
            PreAimLinesAfter(Printed("players"), "[sim] player slot=" + std::to_string(slot) + " ");
        return lines.size() == 2 ? PreAimStatusWords(lines[1]) : SniperWords{};
    }
    std::size_t Count(const std::string& designer) {
        return PreAimLinesAfter(Printed("entities " + designer), "[sim] entity ").size();
    }

    std::size_t consoleFrom_ = 0;
    std::size_t progressFrom_ = 0;
};

}  // namespace vorelix::sim::testing
