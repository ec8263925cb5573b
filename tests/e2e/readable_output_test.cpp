// What vorelix_sim prints for a person on the real plug-in, in the forms the program asks for:
// the centre training menu as text lines (title, rows with the cursor, footer), the colour bytes
// of chat and HUD text by name, the status block decoded beside its words, and a warning for a
// desk text that is no envelope (which is still sent, for the plug-in to refuse); and the
// program with --realtime runs frames while it waits for a piped line.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/installed_plugin.h"
#include "e2e/script_output.h"
#include "e2e/sim_process.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

// A map with Ann in slot 0, welcomed, and the desk linked.
constexpr char kSetUp[] =
    "desk\nload\nallplugins\nmap de_dust2\nframes 16\nconnect Ann\nteam 0 ct\nspawn 0\n"
    "await plugin-connected\nframes 80\n";

// Runs kSetUp and `script` with the program's readable forms; what it printed, tick lines left
// out.
std::string RunReadable(InstalledPlugin& plugin, std::string_view script) {
    std::ostringstream out;
    {
        ScriptRunner runner({plugin.Host(), plugin.Engine(), &plugin.Install()}, out,
                            ScriptRunner::Pacing::kAsFastAsPossible,
                            ScriptRunner::Records::kKeepAll,
                            {.panelsAsText = true, .colourNames = true});
        std::istringstream in{std::string(kSetUp) + std::string(script)};
        EXPECT_TRUE(runner.Run(in)) << out.str();
        runner.Finish();
    }
    std::string text;
    for (const std::string& line : TextLinesStartingWith(out.str(), "")) {
        if (!line.starts_with("[sim] tick ")) {
            text += line + "\n";
        }
    }
    return text;
}

TEST(ReadableOutput, TheMenuReadsAsLinesAndColoursByName) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    const std::string text = RunReadable(plugin,
                                         "say 0 .menu\nframes 2\n"      // the root page
                                         "press 0 use\nframes 2\n"      // the switch page
                                         "press 0 inspect\nframes 2\n"  // its next row
                                         "say 0 .menu\nframes 2\n");    // closed
    const std::string footer = "[sim] center slot=0:   footer: Move: F/R | Use: E | Close: TAB";
    ExpectLinesInOrder(text,
                       {
                           "[sim] hud slot=0 dest=3:  {green}Welcome to Vorelix training.{default}",
                           "[sim] hud slot=0 dest=3: Type {green}.menu{default} in chat to open "
                           "the training menu.",
                           "[sim] > say 0 .menu",
                           "[sim] center slot=0: Training",
                           "[sim] center slot=0:     No training is running (disabled)",
                           "[sim] center slot=0:   > Switch training",
                           footer,
                           "[sim] > press 0 use",
                           "[sim] center slot=0: Switch training",
                           "[sim] center slot=0:   > Prefire training",
                           "[sim] center slot=0:     Utility training",
                           "[sim] center slot=0:     Recoil training",
                           "[sim] center slot=0:     Sniper training",
                           "[sim] center slot=0:     Back [Ctrl]",
                           footer,
                           "[sim] > press 0 inspect",
                           "[sim] center slot=0: Switch training",
                           "[sim] center slot=0:     Prefire training",
                           "[sim] center slot=0:   > Utility training",
                           "[sim] > say 0 .menu",
                           "[sim] center slot=0: none",
                       },
                       true);
    EXPECT_EQ(text.find("<font"), std::string::npos) << text;
    EXPECT_EQ(text.find("\\x04"), std::string::npos) << text;
}

// The decoded line follows the sixteen words and agrees with them.
TEST(ReadableOutput, StatusDecodesTheBlockBesideItsWords) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    const std::string text = RunReadable(plugin, "status\n");
    const std::regex block(
        "\n\\[sim\\] status word 3 = (0x[0-9a-f]{16})\n(?:\\[sim\\] status word [0-9]+ = "
        "0x[0-9a-f]{16}\n){11}\\[sim\\] status word 15 = 0x[0-9a-f]{16}\n"
        "\\[sim\\] status block magic=VORELIX1 layout=1 state=ready build=(0x[0-9a-f]{16}) "
        "operation=none thread=none code=0 sequence=[0-9]*[02468]\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, block)) << text;
    EXPECT_EQ(match[1], match[2]);
}

TEST(ReadableOutput, ADeskTextThatIsNoEnvelopeIsSentWithAWarning) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    const std::string text = RunReadable(plugin,
                                         "desk send start-training PreAim de_dust2\n"
                                         "desk send {\"name\":\"desk-line\",\"payload\":{}}\n"
                                         "desk send {\"name\":\"x\"\n"
                                         // Answered after the link has read the texts sent before.
                                         "desk get-training-availability PreAim r-1\n"
                                         "await training-availability\n");
    const std::string advice =
        " An envelope is a JSON object with a non-empty string member \"name\": desk send "
        "{\"name\":\"NAME\",\"payload\":{...}}; desk start-training MODULE MAP and the desk's "
        "other message commands build one.";
    ExpectLinesInOrder(text,
                       {
                           "[sim] > desk send start-training PreAim de_dust2",
                           "[sim] warning: desk send: not an envelope, the plug-in will refuse "
                           "it: PluginBridge Envelope name is missing." +
                               advice,
                           "[sim] > desk send {\"name\":\"desk-line\",\"payload\":{}}",
                           "[sim] > desk send {\"name\":\"x\"",
                           "[sim] warning: desk send: not an envelope, the plug-in will refuse "
                           "it: PluginBridge Envelope is not a well-formed JSON object." +
                               advice,
                       },
                       true);
    EXPECT_EQ(TextLinesStartingWith(text, "[sim] warning:").size(), 2u) << text;
    // Sent all the same: the plug-in refuses the first, which the desk's lines show.
    EXPECT_NE(text.find("[VORELIX] plugin-bridge rejected malformed Envelope: PluginBridge "
                        "Envelope name is missing.\n"),
              std::string::npos)
        << text;
}

// The welcome comes 1.2 s of game time after joining: only frames run while the program waits
// for the next line bring it, and it shows in the program's own form, its colours by name.
TEST(ReadableOutput, WithRealtimeFramesRunWhileTheProgramWaitsForALine) {
    const PrivateTemporary temporary;
    SimProcess sim({"--realtime"}, temporary.Path());
    ASSERT_TRUE(sim.Started());
    sim.Write("load\nallplugins\nmap de_dust2\nconnect Ann\n");
    // Were no frames to run, the output would never end: stop the run after a long while.
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::jthread watchdog([&](std::stop_token stop) {
        std::unique_lock lock(mutex);
        stopped.wait_for(lock, stop, std::chrono::minutes(2), [] { return false; });
        if (!stop.stop_requested()) {
            ::kill(sim.Pid(), SIGTERM);
        }
    });
    EXPECT_TRUE(
        sim.ReadUntil("[sim] hud slot=0 dest=3:  {green}Welcome to Vorelix training.{default}\n"))
        << sim.Output();
    watchdog.request_stop();
    watchdog.join();
    sim.Write("quit 7\n");
    const int status = sim.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status << sim.Output();
}

}  // namespace
}  // namespace vorelix::sim::testing
