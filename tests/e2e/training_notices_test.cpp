// The training chat notices on the real plug-in: a human is welcomed 1.2 s after joining, once
// per session (a bot never); and, with a training running (--test-modules), the desktop's buy
// hint reaches each human at most once a second.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "installed_plugin.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

// The en texts as the sim prints them: the colour bytes in the console-safe form.
constexpr char kWelcomeLine[] = "[sim] hud slot=0 dest=3:  \\x04Welcome to Vorelix training.\\x01";
constexpr char kOpenHintLine[] =
    "[sim] hud slot=0 dest=3: Type \\x04.menu\\x01 in chat to open the training menu.";
constexpr char kBuyHintLine[] =
    "[sim] hud slot=0 dest=3: Buying is off during training: choose your weapons in the "
    "training menu (\\x04.menu\\x01).";

// The lines of `text` that are chat or centre texts, marks or hotkey lines, in order.
std::vector<std::string> HudAndMarks(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("[sim] hud ") || line.starts_with("[mark] ") ||
            line.starts_with("[VORELIX] plugin-bridge training-hotkey-action ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Runs the script's lines in order; a line "[mark] ..." is written into the output as it
// stands, between what the lines before and after it printed.
std::string RunScript(InstalledPluginTest& test, const std::string& script) {
    std::ostringstream out;
    ScriptRunner runner({test.Host(), test.Engine(), &test.Install()}, out,
                        ScriptRunner::Pacing::kAsFastAsPossible);
    std::istringstream in(script);
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.starts_with("[mark] ")) {
            out << line << '\n';
        } else {
            EXPECT_TRUE(runner.RunLine(line, number)) << line << '\n' << out.str();
        }
    }
    runner.Finish();
    return out.str();
}

class TrainingNoticesTest : public InstalledPluginTest {};

TEST_F(TrainingNoticesTest, AHumanIsWelcomedOncePerSessionAndABotNever) {
    // 64 frames are a second; 70 frames after joining are short of 1.2 s, 80 past it.
    const std::string text = RunScript(*this,
                                       "load\n"
                                       "map de_dust2\n"
                                       "frames 64\n"
                                       "connect Ann\n"
                                       "connect Bob bot\n"
                                       "frames 70\n"
                                       "[mark] 1.09 s\n"
                                       "frames 10\n"
                                       "[mark] 1.25 s\n"
                                       "frames 320\n"
                                       "endmap\n"
                                       "map de_mirage\n"
                                       "frames 128\n"
                                       "[mark] later and on another map\n"
                                       "disconnect 0\n"
                                       "connect Ann\n"
                                       "frames 80\n"
                                       "[mark] reconnected\n"
                                       "unload\n");
    const std::vector<std::string> expected = {
        "[mark] 1.09 s",
        kWelcomeLine,
        kOpenHintLine,
        "[mark] 1.25 s",
        "[mark] later and on another map",
        kWelcomeLine,
        kOpenHintLine,
        "[mark] reconnected",
    };
    EXPECT_EQ(HudAndMarks(text), expected) << text;
}

class TrainingNoticesWithTestModulesTest : public InstalledPluginTest {
  protected:
    TrainingNoticesWithTestModulesTest() : InstalledPluginTest(Options()) {}

    static InstalledPluginOptions Options() {
        InstalledPluginOptions options;
        options.plugin = VORELIX_MM_TEST_MODULES_PATH;
        return options;
    }
};

TEST_F(TrainingNoticesWithTestModulesTest, TheBuyHintReachesAHumanAtMostOnceASecond) {
    // The link delivers in real time; a probe sent after the presses comes back only once they
    // were handled. The two presses arrive together, well within one second of game time.
    const std::string text = RunScript(*this,
                                       "desk\n"
                                       "load\n"
                                       "allplugins\n"
                                       "map de_dust2\n"
                                       "connect Ann\n"
                                       "connect Bob bot\n"
                                       "frames 128\n"
                                       "await plugin-connected\n"
                                       "[mark] no training\n"
                                       "desk training-hotkey-action training.buyHint\n"
                                       "desk execute-client-command probe\n"
                                       "await client-command-executed 1\n"
                                       "frames 1\n"
                                       "desk start-training PreAim de_dust2\n"
                                       "await training-started\n"
                                       "[mark] training, two presses\n"
                                       "desk training-hotkey-action training.buyHint\n"
                                       "desk training-hotkey-action training.buyHint\n"
                                       "desk execute-client-command probe\n"
                                       "await client-command-executed 2\n"
                                       "frames 1\n"
                                       "[mark] a second later\n"
                                       "frames 64\n"
                                       "desk training-hotkey-action training.buyHint\n"
                                       "desk execute-client-command probe\n"
                                       "await client-command-executed 3\n"
                                       "frames 1\n"
                                       "[mark] end\n"
                                       "unload\n");
    const std::string handled =
        "[VORELIX] plugin-bridge training-hotkey-action handled: action=training.buyHint "
        "shortcut=unknown shortcutId=0 source=desk";
    const std::string ignored =
        "[VORELIX] plugin-bridge training-hotkey-action ignored: action=training.buyHint "
        "shortcut=unknown shortcutId=0 source=desk";
    // Between two marks the order of the console and chat lines follows the frames the
    // presses landed in; what each stretch holds is sorted.
    std::vector<std::vector<std::string>> stretches;
    for (const std::string& line : HudAndMarks(text)) {
        if (line.starts_with("[mark] ")) {
            stretches.emplace_back();
        } else if (!stretches.empty() && line != kWelcomeLine && line != kOpenHintLine) {
            stretches.back().push_back(line);
        }
    }
    for (std::vector<std::string>& stretch : stretches) {
        std::sort(stretch.begin(), stretch.end());
    }
    const std::vector<std::vector<std::string>> expected = {
        {ignored},                         // no training: nothing sent
        {handled, ignored, kBuyHintLine},  // one text to the human, none to the bot
        {handled, kBuyHintLine},           // the cooldown has passed
        {},
    };
    EXPECT_EQ(stretches, expected) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
