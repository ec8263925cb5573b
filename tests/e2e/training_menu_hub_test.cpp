// The training menu hub on the real plug-in, driven as a person drives vorelix_sim: ".menu" in
// chat and the movement keys open, move through, go back in and close the centre training menu;
// a bot is refused; a module picked from the menu starts on the current map (the test modules,
// and the product's Recoil training), and while a session runs only its training player may
// switch module; a running module's own menu takes the keys.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/installed_plugin.h"
#include "e2e/script_output.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

// The start of each page's centre panel, and the root page with its cursor on "page:modules".
constexpr char kRootPanel[] =
    "[sim] center slot=0: <font class='fontSize-m' color='#FFFFFF'>Training</font>";
constexpr char kSwitchPanel[] =
    "[sim] center slot=0: <font class='fontSize-m' color='#FFFFFF'>Switch training</font>";
constexpr char kCursorOnModules[] = "➤ </font><font class='fontSize-m'>Switch training</font>";
// A map with two humans (Ann in slot 0 trains first) and the desk the availability check needs.
constexpr char kSetUp[] =
    "desk\nload\nallplugins\nmap de_dust2\nframes 16\nconnect Ann\nteam 0 ct\nspawn 0\n"
    "connect Bob\nteam 1 t\nspawn 1\nawait plugin-connected\nframes 20\n";

// Runs `script` after kSetUp and returns what vorelix_sim would print, without tick lines.
std::string RunScript(InstalledPlugin& plugin, std::string_view script) {
    return RunScriptLines(plugin, kSetUp, script);
}

// Each of `lines` starts a line of `text`, in this order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    ExpectLinesInOrder(text, lines, false);
}

// The first centre panel of slot 0 printed after `command` ran.
std::string PanelAfter(const std::string& text, std::string_view command) {
    const std::size_t ran = text.find("[sim] > " + std::string(command) + "\n");
    const std::size_t at = ran == std::string::npos ? ran : text.find("[sim] center slot=0: ", ran);
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

TEST(TrainingMenuHub, ChatAndKeysOpenMoveGoBackAndCloseTheMenuAndAPickedModuleStarts) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    const std::string text = RunScript(plugin,
                                       "say 0 .menu\nframes 2\n"      // the root page
                                       "press 0 use\nframes 2\n"      // the switch page
                                       "press 0 inspect\nframes 2\n"  // its next row
                                       "press 0 duck\nframes 2\n"     // back to the root
                                       "say 0 .menu\nframes 2\n"      // closed
                                       "say 0 !MENU now\nframes 2\n"  // the root again
                                       "press 0 use\nframes 2\n"      // the switch page
                                       "press 0 inspect\nframes 2\n"  // Nades
                                       "press 0 inspect\nframes 2\n"  // Spray Control
                                       "press 0 use\nframes 4\n"      // Spray Control picked
                                       "say 0 ..menu\nsay 0 .menus\nframes 2\nunload\n");
    ExpectInOrder(text, {
                            "[sim] > say 0 .menu",
                            kRootPanel,
                            "[sim] > press 0 use",
                            kSwitchPanel,
                            "[sim] > press 0 inspect",
                            kSwitchPanel,
                            "[sim] > press 0 duck",
                            kRootPanel,
                            "[sim] > say 0 .menu",
                            "[sim] center slot=0: none",
                            "[sim] > say 0 !MENU now",
                            kRootPanel,
                            "[sim] > press 0 use",
                            kSwitchPanel,
                            "[sim] > press 0 use",
                            "[VORELIX] SprayControl started active=yes map=de_dust2 ",
                            "[sim] hud slot=0 dest=3: Starting Recoil training on de_dust2.",
                            "[sim] hud slot=0 dest=4: Starting Recoil training on de_dust2...",
                            "[sim] center slot=0: none",
                            // Two prefixes and a longer word are the game's chat.
                            "[sim] chat slot=0: ..menu",
                            "[sim] chat slot=0: .menus",
                        });
    // "back" put the cursor where the player left the root page.
    EXPECT_NE(PanelAfter(text, "press 0 duck").find(kCursorOnModules), std::string::npos) << text;
    // The consumed lines never reached the game's chat.
    EXPECT_EQ(text.find("[sim] chat slot=0: .menu\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] chat slot=0: !MENU now"), std::string::npos) << text;
}

TEST(TrainingMenuHub, ABotIsToldTheMenuIsForPlayersAndItsLineIsConsumed) {
    InstalledPlugin plugin;
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    const std::string text =
        RunScript(plugin, "connect Botty bot\nframes 2\nsay 2 .menu\nframes 2\nunload\n");
    ExpectInOrder(text, {"[sim] > say 2 .menu",
                         "[sim] hud slot=2 dest=3: Only a player in the game can use the "
                         "training menu."});
    EXPECT_EQ(text.find("[sim] center slot=2:"), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] chat slot=2: .menu"), std::string::npos) << text;
}

TEST(TrainingMenuHub, APickedModuleStartsForItsPlayerAndOnlyThatPlayerMaySwitchIt) {
    InstalledPluginOptions options;
    options.plugin = VORELIX_MM_TEST_MODULES_PATH;
    InstalledPlugin plugin(std::move(options));
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    const std::string text =
        RunScript(plugin,
                  // Bob's switch page is open before Ann starts training.
                  "say 1 .menu\nframes 2\npress 1 use\nframes 2\n"
                  "say 0 .menu\nframes 2\npress 0 use\nframes 2\npress 0 use\nframes 4\n"
                  // Bob picks Utility while Ann trains Prefire.
                  "press 1 inspect\nframes 2\npress 1 use\nframes 2\nunload\n");
    ExpectInOrder(text,
                  {
                      "[sim] > press 0 use",
                      "[VORELIX] test module PreAim: start session=1 map=de_dust2",
                      "[VORELIX] training menu input refresh reason=menu-switch bound=2 "
                      "failed=0 mapGeneration=1",
                      "[sim] hud slot=0 dest=3: Starting Prefire training on de_dust2.",
                      "[sim] hud slot=0 dest=4: Starting Prefire training on de_dust2...",
                      "[sim] center slot=0: none",
                      "[sim] > press 1 use",
                      "[sim] hud slot=1 dest=3: Only the training player can do that.",
                      "[sim] center slot=1: none",
                      "[VORELIX] unload training resources released: phase=active module=PreAim",
                  });
    EXPECT_EQ(text.find("test module Nades: start"), std::string::npos) << text;
    EXPECT_EQ(text.find("training menu switch failed"), std::string::npos) << text;
}

// With a training running, the menu keys reach the module's own page (the test modules answer
// them as a module with a menu does): its training player opens it by chat and by the scoreboard
// key and closes it with back and its "back" row; another player's key fails with the module's
// reason, on the console and in that player's chat.
TEST(TrainingMenuHub, TheRunningModulesMenuOpensForItsPlayerAndAnyoneElseIsToldWhy) {
    InstalledPluginOptions options;
    options.plugin = VORELIX_MM_TEST_MODULES_PATH;
    InstalledPlugin plugin(std::move(options));
    ASSERT_TRUE(plugin.Opened()) << plugin.OpenError();
    const std::string text = RunScript(plugin,
                                       "desk start-training PreAim de_dust2\n"
                                       "await training-started\nframes 4\n"
                                       "say 0 .menu\nframes 2\n"
                                       "press 0 duck\nframes 2\n"
                                       "press 0 scoreboard\nframes 2\n"
                                       "press 0 use\nframes 2\n"
                                       "press 1 scoreboard\nframes 2\n"
                                       "say 1 .menu\nframes 2\nunload\n");
    constexpr char kModulePanel[] =
        "[sim] center slot=0: <font class='fontSize-m' color='#FFFFFF'>Prefire training</font>";
    constexpr char kRefusal[] = "Test module PreAim opens its menu only for its training player.";
    ExpectInOrder(
        text, {
                  "[sim] > say 0 .menu",
                  "[VORELIX] test module PreAim: menu open slot=0",
                  kModulePanel,
                  "[sim] > press 0 duck",
                  "[VORELIX] test module PreAim: menu close slot=0",
                  "[sim] center slot=0: none",
                  "[sim] > press 0 scoreboard",
                  "[VORELIX] test module PreAim: menu open slot=0",
                  kModulePanel,
                  "[sim] > press 0 use",
                  "[VORELIX] test module PreAim: menu close slot=0",
                  "[sim] center slot=0: none",
                  "[sim] > press 1 scoreboard",
                  std::string("[VORELIX] interactive menu input failed for slot=1: ") + kRefusal,
                  "[sim] > say 1 .menu",
                  std::string("[VORELIX] training menu command failed slot=1 error=") + kRefusal,
                  std::string("[sim] hud slot=1 dest=3: ") + kRefusal,
              });
    // The page shows the session and its map, with the cursor on its one row to pick.
    const std::string panel = PanelAfter(text, "say 0 .menu");
    EXPECT_NE(panel.find("Session 1 on de_dust2"), std::string::npos) << panel;
    EXPECT_NE(panel.find("➤ </font><font class='fontSize-m'>Back [Ctrl]</font>"), std::string::npos)
        << panel;
    EXPECT_EQ(text.find("[sim] center slot=1: <"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
