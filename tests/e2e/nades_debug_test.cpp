// The Nades debug mode on the product plug-in: Ann (slot 0, CT, holding the Nades loadout) turns
// it on and throws a smoke standing through her own commands; the readout tells her how she
// threw it, a marker stands at the ground interaction point under her, and E there puts her back
// aimed. Her export reaches the desk as a debug sample and the desk's answer is reported. Bob's
// word changes nothing of hers; her jump throw with a flashbang is read out as one.
// Then the by-hand script.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/script_output.h"
#include "training_link.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::string_view kDebugAnnHears = "[sim] hud slot=0 dest=3: ";
constexpr std::string_view kDebugBobHears = "[sim] hud slot=1 dest=3: ";
constexpr std::string_view kDebugEnabled =
    " [Nades debug] Enabled. Throws report their mode and ground interaction point; continuous "
    "or uncertain actions use a near-throw reference. Crouching remains manual.";
constexpr std::string_view kDebugPressE =
    " [Nades debug] Press E to return to this ground interaction point and aim.";

class NadesDebugTest : public TrainingLinkTest {
  protected:
    NadesDebugTest() : TrainingLinkTest(InstalledPluginOptions{}) {}

    // Bob joins on T; the desk's de_dust2 lineups, its debug exports saved, and a Nades start,
    // until the lineup spots and spawn points stand.
    void StartNades() {
        Run("connect Bob\nteam 1 t\nspawn 1\nframes 2\n"
            "desk nades-data de_dust2.json\ndesk nades-debug saved samples/throw-1.json\n"
            "desk start-training Nades de_dust2\n");
        ASSERT_TRUE(StepUntil([&] {
            const std::vector<std::string> progress = Received("training-progress");
            return std::any_of(progress.begin(), progress.end(), [](const std::string& payload) {
                return payload.find("[Nades] Loaded 4 clusters") != std::string::npos;
            });
        })) << ::testing::PrintToString(Received("training-progress"));
        ASSERT_TRUE(StepUntil([&] {
            return TextLinesStartingWith(Printed("entities trigger_multiple"),
                                         "[sim] entity handle=")
                       .size() == 8U;
        })) << out_.str();
        Run("frames 8\n");
    }

    // What `script` (run from a cleared output) printed on lines starting with `prefix`, without
    // it.
    std::vector<std::string> PrintedBy(const std::string& script, std::string_view prefix) {
        out_.str("");
        Run(script);
        std::vector<std::string> found;
        for (const std::string& line : TextLinesStartingWith(out_.str(), prefix)) {
            found.push_back(line.substr(prefix.size()));
        }
        return found;
    }

    static bool AnyStartsWith(const std::vector<std::string>& lines, std::string_view start) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.starts_with(start); });
    }
    static std::ptrdiff_t IndexOf(const std::vector<std::string>& lines, std::string_view line) {
        const auto found = std::find(lines.begin(), lines.end(), line);
        return found == lines.end() ? -1 : found - lines.begin();
    }
};

TEST_F(NadesDebugTest, AThrowIsReadOutMarkedReturnedToAndExported) {
    ASSERT_NO_FATAL_FAILURE(StartNades());
    EXPECT_EQ(PrintedBy("say 0 .nadedebug on\n", kDebugAnnHears),
              std::vector<std::string>{std::string(kDebugEnabled)})
        << out_.str();

    // The readout after the throw, then the marker's hint on the next frame: she stands on it.
    const std::vector<std::string> heard = PrintedBy(
        "playthrow 0 weapon_smokegrenade standing\nframes 96\nframes 1\n", kDebugAnnHears);
    EXPECT_TRUE(AnyStartsWith(
        heard, " [Nades debug] Left click \xC2\xB7 In place throw; preparation stance: "))
        << out_.str();
    EXPECT_TRUE(AnyStartsWith(heard, " [Nades debug] Samples: before RunCommand; projectile "))
        << out_.str();
    const auto readout = std::find_if(heard.begin(), heard.end(), [](const std::string& line) {
        return line.starts_with(" [Nades debug] Left click ");
    });
    const std::ptrdiff_t hint = IndexOf(heard, kDebugPressE);
    EXPECT_GE(hint, 0) << out_.str();
    EXPECT_GT(hint, readout - heard.begin()) << "the hint after the readout";

    EXPECT_TRUE(AnyStartsWith(PrintedBy("press 0 use\nframes 2\n", kDebugAnnHears),
                              " [Nades debug] Returned and aimed; remain standing."))
        << out_.str();

    EXPECT_EQ(
        PrintedBy("say 0 .nadedebug export stood still\n", kDebugAnnHears),
        std::vector<std::string>{" [Nades debug] Exporting the latest throw diagnostic sample..."})
        << out_.str();
    ASSERT_TRUE(AwaitDesk("nades-debug-export-request", 1)) << out_.str();
    const std::string request = Received("nades-debug-export-request")[0];
    EXPECT_NE(request.find("vorelix.nades-debug-sample"), std::string::npos) << request;
    EXPECT_NE(request.find(R"("requestId":"native-nades-debug-export-)"), std::string::npos)
        << request;
    const std::string exported =
        std::string(kDebugAnnHears) + " [Nades debug] Exported: samples/throw-1.json";
    EXPECT_TRUE(StepUntil([&] { return out_.str().find(exported) != std::string::npos; }))
        << out_.str();
    EXPECT_TRUE(
        AwaitDeskLine("[desk] nades-debug-export-request requestId=native-nades-debug-"
                      "export-"));

    // Bob's word changes nothing of hers: he is told so, and her next throw is still read out.
    // (The training menu's welcome may reach him at any frame: only the debug lines count.)
    std::vector<std::string> bob_heard =
        PrintedBy("say 1 .nadedebug off\nframes 2\n", kDebugBobHears);
    std::erase_if(bob_heard,
                  [](const std::string& line) { return !line.starts_with(" [Nades debug]"); });
    EXPECT_EQ(bob_heard, std::vector<std::string>{" [Nades debug] Only the current debug player "
                                                  "can change this session."})
        << out_.str();
    const std::vector<std::string> jump =
        PrintedBy("playthrow 0 weapon_flashbang jump\nframes 96\n", kDebugAnnHears);
    EXPECT_TRUE(std::any_of(jump.begin(), jump.end(), [](const std::string& line) {
        return line.starts_with(" [Nades debug] Left click ") &&
               line.find("jump throw") != std::string::npos;
    })) << out_.str();
}

class NadesDebugScriptTest : public InstalledPluginTest {};

// The by-hand script: the debug mode on, the run-step throw played and thrown, its readout, and
// the export answered by the desk.
TEST_F(NadesDebugScriptTest, TheScriptShowsTheReadoutAndTheExport) {
    const std::string text = RunScriptFile(*this, VORELIX_NADES_DEBUG_SCRIPT);
    ExpectLinesInOrder(
        text,
        {
            "[sim] > say 0 .nadedebug on",
            std::string(kDebugAnnHears) + std::string(kDebugEnabled),
            "[sim] playthrow slot=0 weapon=weapon_smokegrenade kind=run-step ",
            "[sim] thrown slot=0 weapon=weapon_smokegrenade projectile=",
            std::string(kDebugAnnHears) + " [Nades debug] Left click ",
            "[desk] nades-debug-export-request requestId=native-nades-debug-"
            "export-",
            std::string(kDebugAnnHears) + " [Nades debug] Exported: samples/throw-1.json",
        },
        false);
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
