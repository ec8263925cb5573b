// The position chat command on the real plug-in, driven as a person drives vorelix_sim: ".gp"
// and ".getpos" answer a live human with his pose as a "setpos ...;setang ..." line, the view
// angles stand in when the eye angles cannot be read, anybody else is told the command needs a
// live human, and lines that are not the command go on to the game's chat.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/installed_plugin.h"
#include "e2e/script_output.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

constexpr char kPoseSetUp[] =
    "load\nallplugins\nmap de_dust2\nframes 16\nconnect Ann\nteam 0 ct\nspawn 0\nframes 2\n";
constexpr char kLiveHumanOnly[] = "[VORELIX] getpos requires a live human player.";

// Runs `script` after kPoseSetUp and returns what vorelix_sim would print, without tick lines.
std::string RunPoseScript(InstalledPlugin& plugin, std::string_view script) {
    return RunScriptLines(plugin, kPoseSetUp, script, false);
}

// The lines printed after the script line "[sim] > `command`" up to the next script line.
std::vector<std::string> LinesAfter(const std::string& text, std::string_view command) {
    std::vector<std::string> found;
    const std::string marker = "[sim] > " + std::string(command) + "\n";
    std::size_t at = text.find(marker);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << command << " in\n" << text;
        return found;
    }
    at += marker.size();
    while (at < text.size() && text.compare(at, 8, "[sim] > ") != 0) {
        const std::size_t end = text.find('\n', at);
        found.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return found;
}

using Lines = std::vector<std::string>;

TEST(PositionCommand, AnswersALiveHumanWithHisPoseAndLeavesOtherLinesToTheChat) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    const std::string pose =
        "[sim] hud slot=0 dest=3: setpos 128.000000 -64.500000 32.250000;"
        "setang 10.000000 -90.000000 0.000000";
    const std::string text = RunPoseScript(plugin,
                                           "setpos 0 128 -64.5 32.25 10 -90 0\n"
                                           "say 0 .gp\n"
                                           "say 0 .GetPos\n"
                                           "setpos 0 0 0 0 0 0 0\n"
                                           "say 0 .getpos\n"
                                           "say 0 .gp x\n"
                                           "say 0 !gp\n"
                                           "say 0 /getpos\n"
                                           "say 0 gp\n"
                                           "unload\n");
    EXPECT_EQ(LinesAfter(text, "say 0 .gp"), Lines{pose}) << text;
    EXPECT_EQ(LinesAfter(text, "say 0 .GetPos"), Lines{pose}) << text;
    EXPECT_EQ(LinesAfter(text, "say 0 .getpos"),
              Lines{"[sim] hud slot=0 dest=3: setpos 0.000000 0.000000 0.000000;"
                    "setang 0.000000 0.000000 0.000000"})
        << text;
    for (const char* line : {".gp x", "!gp", "/getpos", "gp"}) {
        EXPECT_EQ(LinesAfter(text, "say 0 " + std::string(line)),
                  Lines{"[sim] chat slot=0: " + std::string(line)})
            << text;
    }
}

TEST(PositionCommand, ADeadHumanASpectatorAndABotAreToldItNeedsALiveHuman) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    const std::string text = RunPoseScript(plugin,
                                           "connect Bob\nteam 1 spec\n"
                                           "connect Botty bot\nteam 2 t\nspawn 2\n"
                                           "kill 0\nframes 2\n"
                                           "say 0 .gp\nsay 1 .gp\nsay 2 .getpos\n"
                                           "unload\n");
    for (int slot = 0; slot < 3; ++slot) {
        const std::string say = "say " + std::to_string(slot) + (slot == 2 ? " .getpos" : " .gp");
        EXPECT_EQ(LinesAfter(text, say),
                  Lines{"[sim] hud slot=" + std::to_string(slot) + " dest=3: " + kLiveHumanOnly})
            << text;
    }
}

// What the answer is when the Schema table lacks the angle fields.
TEST(PositionCommandWithoutAngleFields, TheViewAnglesStandInForTheEyeAngles) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> removed;
        const char* answer;
    };
    const Case cases[] = {
        {{{"CCSPlayerPawn", "m_angEyeAngles"}},
         "setpos 1.000000 2.000000 3.000000;setang -12.500000 45.000000 0.000000"},
        // Both readers fail: the view angles' own sentence.
        {{{"CCSPlayerPawn", "m_angEyeAngles"}, {"CBasePlayerPawn", "v_angle"}},
         "Player Pawn v_angle Schema field is unavailable."},
    };
    for (const Case& c : cases) {
        InstalledPluginOptions options;
        for (const auto& [schema_class, field] : c.removed) {
            ASSERT_TRUE(options.engine.schema.RemoveField(schema_class, field)) << field;
        }
        InstalledPlugin plugin(std::move(options));
        ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
        const std::string text =
            RunPoseScript(plugin, "setpos 0 1 2 3 -12.5 45 0\nsay 0 .gp\nunload\n");
        EXPECT_EQ(LinesAfter(text, "say 0 .gp"),
                  Lines{std::string("[sim] hud slot=0 dest=3: ") + c.answer})
            << text;
    }
}

}  // namespace
}  // namespace vorelix::sim::testing
