// Billboard authoring on the real plug-in, driven as a person drives vorelix_sim: with developer
// diagnostics off the ".logo" lines are ordinary chat; with them on a live human marks a preview
// billboard above his feet facing him, nudges it, prints its document entry and clears it, and
// a dead player is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/installed_plugin.h"
#include "e2e/script_output.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

constexpr std::uint16_t kNoDesk = 1;
// One human on a map, standing at (10, 20, 30) and looking at yaw 90: a preview marked there
// stands at (10, 20, 84) with yaw -90. The frames let the map's own billboards settle first.
constexpr char kSetUp[] =
    "load\nallplugins\nmap de_dust2\nframes 16\nconnect Ann\nteam 0 ct\nspawn 0\n"
    "setpos 0 10 20 30 0 90 0\nframes 64\n";
constexpr std::string_view kBillboardEntity =
    " designer=prop_dynamic target=- model=models/vorelix/logo_billboard.vmdl ";

std::string Configuration(bool developer_diagnostics) {
    std::string text = BridgeConfig(kNoDesk);
    if (developer_diagnostics) {
        const std::string_view off = "\"developerDiagnostics\": false";
        const std::size_t at = text.find(off);
        EXPECT_NE(at, std::string::npos) << text;
        text.replace(at, off.size(), "\"developerDiagnostics\": true");
    }
    return text;
}

// Runs `script` after kSetUp and returns what vorelix_sim would print, without tick lines.
std::string RunScript(InstalledPlugin& plugin, std::string_view script) {
    return RunScriptLines(plugin, kSetUp, script);
}

// Each of `lines` is a whole line of `text`, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    ExpectLinesInOrder(text, lines, true);
}

// The lines printed between the `from` command and the `to` command that follows it.
std::string Between(const std::string& text, std::string_view from, std::string_view to) {
    const std::size_t begin = text.find("[sim] > " + std::string(from) + "\n");
    if (begin == std::string::npos) {
        ADD_FAILURE() << "no command " << from;
        return {};
    }
    const std::size_t end = text.find("[sim] > " + std::string(to) + "\n", begin + 1);
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The billboard entities an "entities" listing in `text` shows.
std::size_t BillboardEntities(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find(kBillboardEntity); at != std::string::npos;
         at = text.find(kBillboardEntity, at + 1)) {
        ++count;
    }
    return count;
}

// Where the game was asked to put the preview: the teleports of entities other than pawns that
// go to the marked spot's line (y 20, z 84), as position and angles.
std::vector<std::array<float, 6>> PreviewTeleports(sim::engine::SimEngine& engine) {
    std::vector<std::array<float, 6>> poses;
    for (const sim::server::EntityAction& call : engine.EntityActions().Calls()) {
        if (call.kind != sim::server::EntityActionKind::kTeleport || call.pawnImplementation ||
            !call.position || !call.angles || (*call.position)[1] != 20.0f ||
            (*call.position)[2] != 84.0f) {
            continue;
        }
        poses.push_back({(*call.position)[0], (*call.position)[1], (*call.position)[2],
                         (*call.angles)[0], (*call.angles)[1], (*call.angles)[2]});
        EXPECT_EQ(call.velocity, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    }
    return poses;
}

TEST(LogoDebugCommands, WithDiagnosticsOffTheLinesAreOrdinaryChat) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    plugin.WriteConfig(Configuration(false));
    const std::string text = RunScript(
        plugin, "say 0 .logo_mark\nsay 0 .logo clear\nframes 2\nentities prop_dynamic\nunload\n");
    ExpectInOrder(text, {"[sim] chat slot=0: .logo_mark", "[sim] chat slot=0: .logo clear"});
    EXPECT_EQ(text.find("[Logo]"), std::string::npos) << text;
    EXPECT_EQ(text.find("[VORELIX] logo billboard placed"), std::string::npos) << text;
    EXPECT_TRUE(PreviewTeleports(plugin.Engine()).empty());
    // The registration stands either way.
    EXPECT_NE(text.find("[VORELIX] branding debug commands registered: "), std::string::npos);
}

TEST(LogoDebugCommands, ALiveHumanMarksNudgesPrintsAndClearsThePreview) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    plugin.WriteConfig(Configuration(true));
    const std::string text = RunScript(plugin,
                                       "say 0 .logo_output\n"
                                       "say 0 .logo_x+16\n"
                                       "say 0 .logo_mark\nframes 2\n"
                                       "entities prop_dynamic\n"
                                       "say 0 !LOGO_X+16\n"
                                       "setpos 0 10 20 30 0 -10 0\n"
                                       "say 0 .logo\nframes 2\n"
                                       "say 0 .logo_yaw+20\nframes 2\n"
                                       "entities prop_dynamic\n"
                                       "say 0 .logo out\n"
                                       "say 0 .lg\n"
                                       "say 0 .logo clear\nframes 2\n"
                                       "entities prop_dynamic\n"
                                       "say 0 .logo_clear\n"
                                       "say 0 .lg out\n"
                                       "unload\n");
    const std::string config =
        "{\"type\":\"billboard\",\"model\":\"models/vorelix/logo_billboard.vmdl\",\"material\":"
        "\"materials/vorelix/logo_billboard/vorelix_logo_billboard.vmat\",\"origin\":[10.00,20.00,"
        "84.00],\"angles\":[0.00,-170.00,0.00]}";
    // The plug-in's console lines of a command come before the chat texts the game sends with
    // it.
    ExpectInOrder(
        text,
        {
            "[sim] > say 0 .logo_output",
            "[sim] hud slot=0 dest=3: [Logo] place a billboard with .logo_mark before output.",
            "[sim] > say 0 .logo_x+16",
            "[sim] hud slot=0 dest=3: [Logo] place a billboard with .logo_mark before nudging.",
            "[sim] > say 0 .logo_mark",
            "[VORELIX] logo billboard clear reason=replace-preview before=0 deleted=0 error=none.",
            "[VORELIX] logo billboard placed: map=de_dust2 slot=0 "
            "model=models/vorelix/logo_billboard.vmdl "
            "material=materials/vorelix/logo_billboard/vorelix_logo_billboard.vmat "
            "origin=(10.00 20.00 84.00) angles=(0.00 -90.00 0.00) playerOrigin=(10.00 20.00 "
            "30.00) playerAngles=(0.00 90.00 0.00) active=1.",
            "[VORELIX] logo billboard config: {\"map\":\"de_dust2\",\"type\":\"billboard\","
            "\"model\":\"models/vorelix/logo_billboard.vmdl\",\"material\":"
            "\"materials/vorelix/logo_billboard/vorelix_logo_billboard.vmat\",\"origin\":[10.00,"
            "20.00,84.00],\"angles\":[0.00,-90.00,0.00],\"playerOrigin\":[10.00,20.00,30.00],"
            "\"playerAngles\":[0.00,90.00,0.00]}",
            "[sim] hud slot=0 dest=3: [Logo] billboard placed 10.00 20.00 84.00 | yaw -90.00",
            "[sim] hud slot=0 dest=3: [Logo] use .logo_output to copy the config object",
            "[sim] > say 0 !LOGO_X+16",
            "[VORELIX] logo billboard nudged: map=de_dust2 slot=0 axis=x delta=16.00 "
            "origin=(26.00 20.00 84.00) angles=(0.00 -90.00 0.00).",
            "[VORELIX] logo billboard config: {\"map\":\"de_dust2\",\"type\":\"billboard\","
            "\"model\":\"models/vorelix/logo_billboard.vmdl\",\"material\":"
            "\"materials/vorelix/logo_billboard/vorelix_logo_billboard.vmat\",\"origin\":[26.00,"
            "20.00,84.00],\"angles\":[0.00,-90.00,0.00]}",
            "[sim] hud slot=0 dest=3: [Logo] billboard nudged x+16.00 -> 26.00 20.00 84.00 | "
            "yaw -90.00.",
            // A new mark replaces the old preview: facing a player who looks at yaw -10.
            "[sim] > say 0 .logo",
            "[VORELIX] logo billboard clear reason=replace-preview before=1 deleted=1 error=none.",
            "[sim] hud slot=0 dest=3: [Logo] billboard placed 10.00 20.00 84.00 | yaw 170.00",
            "[sim] > say 0 .logo_yaw+20",
            "[sim] hud slot=0 dest=3: [Logo] billboard nudged yaw+20.00 -> 10.00 20.00 84.00 | "
            "yaw -170.00.",
            "[sim] > say 0 .logo out",
            "[VORELIX] logo billboard output: " + config,
            "[sim] hud slot=0 dest=3: " + config,
            // The short form alone is chat.
            "[sim] chat slot=0: .lg",
            "[sim] > say 0 .logo clear",
            "[VORELIX] logo billboard clear reason=chat-command before=1 deleted=1 error=none.",
            "[sim] hud slot=0 dest=3: [Logo] billboard cleared (1)",
            "[sim] > say 0 .logo_clear",
            "[VORELIX] logo billboard clear reason=chat-command before=0 deleted=0 error=none.",
            "[sim] hud slot=0 dest=3: [Logo] no billboard to clear",
            "[sim] > say 0 .lg out",
            "[sim] hud slot=0 dest=3: [Logo] place a billboard with .logo_mark before output.",
            // Unload takes the framework down with the preview already gone.
            "[VORELIX] logo billboard clear reason=framework-reset before=0 deleted=0 error=none.",
        });
    // Each mark made one billboard entity with the model and put it above the player's feet,
    // facing him; each nudge moved it; the clear removed the last one.
    const std::size_t marked =
        BillboardEntities(Between(text, "entities prop_dynamic", "say 0 !LOGO_X+16"));
    EXPECT_GE(marked, 1u) << text;
    EXPECT_EQ(BillboardEntities(Between(text, "say 0 .logo_yaw+20", "say 0 .logo out")), marked);
    EXPECT_EQ(BillboardEntities(Between(text, "say 0 .logo clear", "say 0 .logo_clear")),
              marked - 1)
        << text;
    EXPECT_EQ(PreviewTeleports(plugin.Engine()),
              (std::vector<std::array<float, 6>>{{10.0f, 20.0f, 84.0f, 0.0f, -90.0f, 0.0f},
                                                 {26.0f, 20.0f, 84.0f, 0.0f, -90.0f, 0.0f},
                                                 {10.0f, 20.0f, 84.0f, 0.0f, 170.0f, 0.0f},
                                                 {10.0f, 20.0f, 84.0f, 0.0f, -170.0f, 0.0f}}));
    // Consumed lines never reach the game's chat.
    EXPECT_EQ(text.find("[sim] chat slot=0: .logo"), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] chat slot=0: !LOGO"), std::string::npos) << text;
}

TEST(LogoDebugCommands, ADeadPlayerCannotMark) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    plugin.WriteConfig(Configuration(true));
    const std::string text =
        RunScript(plugin,
                  "kill 0\nframes 2\nsay 0 .logo_mark\nframes 2\nentities prop_dynamic\n"
                  "unload\n");
    ExpectInOrder(text, {"[sim] > say 0 .logo_mark",
                         "[sim] hud slot=0 dest=3: [Logo] mark requires a live human player"});
    EXPECT_EQ(text.find("[VORELIX] logo billboard placed"), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] chat slot=0: .logo_mark"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
