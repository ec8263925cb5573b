// The by-hand training sessions (sim/scripts/training_link.vsim, sim/scripts/training_bots.vsim,
// sim/scripts/training_boundary.vsim, sim/scripts/training_replay.vsim,
// sim/scripts/training_equipment.vsim) run as vorelix_sim --test-modules runs them, and
// sim/scripts/nades_start.vsim and sim/scripts/nades_chat.vsim with the product plug-in: what a
// person at the desk reads, in order.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "e2e/script_output.h"
#include "installed_plugin.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

class TrainingScriptTest : public InstalledPluginTest {
  protected:
    TrainingScriptTest() : InstalledPluginTest(Options()) {}
    explicit TrainingScriptTest(InstalledPluginOptions options)
        : InstalledPluginTest(std::move(options)) {}

    static InstalledPluginOptions Options() {
        InstalledPluginOptions options;
        options.plugin = VORELIX_MM_TEST_MODULES_PATH;
        return options;
    }

    // The script at `path` run to its end and the plug-in unloaded: everything printed.
    std::string RunScript(const char* path) { return RunScriptFile(*this, path); }
    // Each of `lines` found in `text` after the one before it.
    static void ExpectInOrder(const std::string& text, std::initializer_list<std::string> lines) {
        std::size_t at = 0;
        for (const std::string& line : lines) {
            const std::size_t found = text.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << " after offset " << at << " in\n"
                                                << text;
            at = found != std::string::npos ? found : at;
        }
    }
};

TEST_F(TrainingScriptTest, TheTrainingLinkScriptShowsEachReplyInOrder) {
    std::ostringstream out;
    {
        ScriptRunner runner({Host(), Engine(), &Install()}, out,
                            ScriptRunner::Pacing::kAsFastAsPossible);
        std::ifstream script(VORELIX_TRAINING_LINK_SCRIPT);
        ASSERT_TRUE(script.is_open());
        EXPECT_TRUE(runner.Run(script)) << out.str();
        runner.Finish();
    }
    const std::string text = out.str();
    std::size_t at = 0;
    for (const char* line : {
             "\n[desk] {\"name\":\"plugin-connected\",",
             "\n[desk] {\"name\":\"training-availability\",\"payload\":{\"requestId\":"
             "\"availability-1\",\"module\":\"PreAim\",\"state\":\"ready\",\"available\":true,",
             "\n[VORELIX] test module PreAim: start session=1 map=de_dust2\n",
             "\n[desk] {\"name\":\"training-started\",",
             "\n[VORELIX] test module PreAim: reconfigure session=2 map=de_dust2\n",
             "\n[VORELIX] test module PreAim: stop reason=module-switch\n",
             "\n[VORELIX] test module SprayControl: start session=3 map=de_dust2\n",
             "\n[VORELIX] plugin locale updated: locale=de-de\n",
             "\n[VORELIX] plugin log level updated: level=info\n",
             // The player training gets the buy hint.
             "\n[VORELIX] plugin-bridge training-hotkey-action handled: action=training.buyHint ",
             "\n[desk] {\"name\":\"client-command-executed\",\"payload\":{\"requestId\":",
             "\n[VORELIX] test module SprayControl: stop reason=app-requested\n",
             "\n[desk] {\"name\":\"training-completed\",\"payload\":{\"module\":\"SprayControl\",",
             "\n[sim] training ready=true phase=idle module=none map=de_dust2 ",
             "\n[VORELIX] native core unloaded.\n",
         }) {
        const std::size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " after offset " << at << " in\n" << text;
        at = found != std::string::npos ? found : at;
    }
    // The probe passed; the usage record that PreAim's period ended with counts two days.
    EXPECT_NE(text.find("\"success\":true,\"message\":\"Native GameFrame round trip verified.\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"days\":[{\"date\":\"2027-01-15\",\"durationMs\":"), std::string::npos);
    EXPECT_NE(text.find("},{\"date\":\"2027-01-16\",\"durationMs\":"), std::string::npos);
    EXPECT_NE(text.find("\"ended\":true,"), std::string::npos);
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"training-error\""), std::string::npos) << text;
}

// The bots by hand: a request held back until the bot world settles, then the bot on T; the
// preset twice; a glow of two proxies on the bot's pawn, kept by the same command; its owner's
// glows gone with the module's stop.
TEST_F(TrainingScriptTest, TheTrainingBotsScriptShowsTheBotItsSettingsAndItsGlowInOrder) {
    const std::string text = RunScript(VORELIX_TRAINING_BOTS_SCRIPT);
    const std::string bot = "\n[VORELIX] test module Nades: vorelix_test_bot request -> ";
    const std::string refused = bot +
                                "ok=no kind=request-bot value=-1 error=Training bot request is "
                                "waiting for the bot world to settle.\n";
    const std::string granted = bot + "ok=yes kind=request-bot value=-1 error=none\n";
    const std::string preset =
        "\n[VORELIX] test module Nades: vorelix_test_env preset -> ok owner=demo reason=by-hand ";
    const std::string glow =
        "\n[VORELIX] test module PreAim: vorelix_test_glow 1 -> ok owner=demo "
        "glows=1 pawn=";
    ExpectInOrder(text, {
                            refused,
                            granted,
                            "\n[sim] server command: bot_join_team T\n",
                            "\n[sim] server command: bot_add\n",
                            " bot=yes auth=no team=2 alive=yes name=Bot1\n",
                            preset + "changed=8 skipped=0 fallbacks=0\n",
                            preset + "changed=0 skipped=8 fallbacks=0\n",
                            "\n[VORELIX] test module PreAim: start session=2 map=de_dust2\n",
                            glow,
                            " designer=basemodelentity target=- model=characters/models/tm_phoenix/"
                            "tm_phoenix.vmdl origin=0 0 0 angles=0 0 0 parent=",
                            " designer=basemodelentity ",
                            " m_Glow.m_glowColorOverride=0 255 0 255\n",
                            " m_Glow.m_bGlowing=1\n",
                            glow,
                            "\n[sim] cvar bot_quota=10 type=int32\n",
                            "\n[VORELIX] test module PreAim: stop reason=app-requested\n",
                            "\n[sim] > entities basemodelentity\n[sim] end of script",
                        });
    // Nothing reached the server while the request was held back.
    const std::size_t held = text.find(refused);
    ASSERT_NE(held, std::string::npos);
    EXPECT_EQ(text.substr(held, text.find(granted, held) - held).find("server command:"),
              std::string::npos);
    // The same glow again is the same pair: two proxies in all.
    const std::size_t first = text.find(glow);
    ASSERT_NE(first, std::string::npos);
    const std::size_t again = text.find(glow, first + 1);
    ASSERT_NE(again, std::string::npos);
    EXPECT_EQ(text.substr(first, text.find('\n', first + 1) - first),
              text.substr(again, text.find('\n', again + 1) - again));
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

// The fence by hand: a box of four beams and four walls, a player placed outside pushed back to
// its limit, walking into it held there, and nothing left after the map's end.
TEST_F(TrainingScriptTest, TheTrainingBoundaryScriptShowsTheFenceHoldingItsPlayer) {
    const std::string text = RunScript(VORELIX_TRAINING_BOUNDARY_SCRIPT);
    const std::string at346 = " pos=346.00,0.00,0.00 view=0.00,0.00,0.00 velocity=0.00,0.00,0.00 ";
    ExpectInOrder(text,
                  {
                      "\n[VORELIX] test module SniperTraining: start session=1 map=de_dust2\n",
                      "\n[VORELIX] test module SniperTraining: vorelix_test_boundary box -> "
                      "ok beams=4 blockers=4\n",
                      " designer=entity_blocker target=- model=- origin=34 0 0 angles=0 0 0 "
                      "collision-rules-changed=1\n",
                      " designer=entity_blocker target=- model=- origin=200 166 0 angles=0 "
                      "0 0 collision-rules-changed=1\n",
                      " m_Collision.m_collisionAttribute.m_nCollisionFunctionMask=0x3\n",
                      "\n[sim] setpos slot=0 origin=400.00,0.00,0.00\n",
                      at346,
                      "\n[sim] buttons slot=0 held=0x8\n",
                      at346,
                      "\n[VORELIX] test module SniperTraining: stop reason=map-change\n",
                      "\n[sim] > entities beam\n[sim] end of script",
                  });
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

// A replay by hand: the official replay started on a bot of the group, named, armed with the
// recording's weapons holding the AK-47, walked by its own commands along the recording to the
// end, where it completes; then walked toward a point too far for its time and frozen.
TEST_F(TrainingScriptTest, TheTrainingReplayScriptShowsABotWalkingARecordingToItsEnd) {
    const std::string text = RunScript(VORELIX_TRAINING_REPLAY_SCRIPT);
    const std::string module = "\n[VORELIX] test module SprayControl: ";
    const std::string bot = "\n[sim] player slot=1 pos=";
    ExpectInOrder(text,
                  {
                      module + "start session=1 map=de_dust2\n",
                      module + "vorelix_test_bot request -> ok=yes ",
                      module + "replay diag severity=2 code=replay-playback-start message=demo\n",
                      module + "vorelix_test_replay start -> ok active=1\n",
                      "\n[sim] server command: bot_stop 0\n",
                      bot + "-1363.88,915.69,-42.00 ",
                      bot + "-1489.61,1090.29,-42.00 ",
                      bot + "-1453.17,1337.62,-42.00 ",
                      module + "replay stopped reason=complete bot=1 generation=3 frames=265 "
                               "cursor=265\n",
                      module + "replay completed generation=3\n",
                      bot + "-1439.79,1428.43,-42.00 view=2.00,144.64,0.00 "
                            "velocity=0.00,0.00,0.00 crouched=no weapon=weapon_ak47 ",
                      module + "vorelix_test_path 1 -> ok active=yes\n",
                      module + "path completed outcome=timed-out path=demo\n",
                      bot + "-873.95,963.84,-42.00 view=2.00,144.64,0.00 velocity=0.00,0.00,0.00 ",
                  });
    EXPECT_EQ(text.find("replay input failed"), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

// The equipment panel by hand: opened by the toggle with its texts, the knives tab and back, the
// M4A4 picked and given on the next frame, the weapon in the player's hands, the toggle closing.
TEST_F(TrainingScriptTest, TheTrainingEquipmentScriptShowsAWeaponPickedOnThePanel) {
    const std::string text = RunScript(VORELIX_TRAINING_EQUIPMENT_SCRIPT);
    const std::string layout = "\n[sim] hud-layout ";
    ExpectInOrder(text,
                  {
                      "\n[VORELIX] test module Nades: start session=1 map=de_dust2\n",
                      layout + "dialog-variable entity=",
                      " panel=\"EquipmentTitle\" name=\"text\" value=\"Equipment\"\n",
                      layout + "input-capture entity=",
                      " slot=0 on=1\n",
                      "\n[VORELIX] equipment-hud opened slot=0 handle=",
                      " module=Nades layout=training_equipment\n",
                      " panel=\"equipment_tab_knives\" class=\"Selected\" on=1\n",
                      " panel=\"equipment_tab_weapons\" class=\"Selected\" on=1\n",
                      "\n[VORELIX] test module Nades: equip kind=0 weapon=weapon_m4a1 -> ok\n",
                      " panel=\"EquipmentFeedback\" name=\"text\" value=\"Equipped M4A4.\"\n",
                      "\n[VORELIX] equipment-hud equipped slot=0 weapon=weapon_m4a1\n",
                      "\n[sim] weapons slot=0 count=3 active=weapon_m4a1 ",
                      " reason=B-toggle\n",
                  });
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

// The scripts that run with the product plug-in.
class ProductScriptTest : public TrainingScriptTest {
  protected:
    ProductScriptTest() : TrainingScriptTest(InstalledPluginOptions{}) {}
};

// The Nades start by hand: the quota guard's read-back (printed as the start runs, before the
// server's command buffer runs what the start queued), the practice server's commands from the
// first row to the last, the behaviour tree, the desk told the data are asked for and then that the
// desk's lineups are loaded, the hint panel at the lineup, every lineup spot's markers in the
// world, the equipment panel's pick, the models in the manifest, the AFK bomb drop time at the
// largest float, and the stop, after which no marker is left.
TEST_F(ProductScriptTest, TheNadesStartScriptShowsThePracticeServerAndTheTrainingPlayer) {
    const std::string text = RunScript(VORELIX_NADES_START_SCRIPT);
    const std::string command = "\n[sim] server command: ";
    ExpectInOrder(text,
                  {
                      "\n[VORELIX] nades bot quota guard applied bot_quota=10 "
                      "bot_quota_mode=fill ",
                      command + "tv_enable 0\n",
                      command + "bot_prefix \"\"\n",
                      command + "mp_warmup_end\n",
                      command + "mp_bot_ai_bt \"scripts/ai/_v/20/nades/trees/nades_idle.kv3\"\n",

                      "\n[sim] desk received 1 training-progress\n",
                      "\n[sim] client command slot=0: setpos 100 0 20\n",
                      "\n[sim] client command slot=0: setang -10 90 0\n",
                      "[Nades] Located lineup: A smoke",
                      "\n[sim] desk received 4 training-progress\n",
                      " origin=100.00,0.00,20.00 view=-10.00,90.00,0.00 ",
                      "\n[sim] > entities trigger_multiple\n",
                      " designer=trigger_multiple target=- model=- origin=100 0 0 angles=0 0 0\n",
                      " designer=trigger_multiple target=- model=- origin=1600 0 0 angles=0 0 0\n",
                      "\n[sim] > entities prop_dynamic\n",
                      " model=weapons/models/grenade/smokegrenade/weapon_smokegrenade.vmdl "
                      "origin=100 0 20 angles=0 90 0\n",
                      " model=weapons/models/grenade/flashbang/weapon_flashbang.vmdl "
                      "origin=1605 0 34 angles=0 90 0\n",
                      "\n[sim] > fields trigger_multiple\n",
                      " m_Collision.m_vCapsuleCenter2=0.00 0.00 26.00\n",
                      " m_Collision.m_flCapsuleRadius=8.00\n",
                      "\n[VORELIX] equipment-hud equipped slot=0 weapon=weapon_m4a1\n",
                      "\n[sim] weapons slot=0 count=8 active=weapon_m4a1 ",
                      "\n[sim] press slot=0 buttons=0x20\n",
                      "\n[sim] client command slot=0: setpos 100 0 20\n",
                      "\n[sim] client command slot=0: setang -10 90 0\n",
                      "\n[sim] kill slot=0\n",
                      "[Nades] Bound to player A; waiting for spawn...",
                      "\n[sim] team slot=0 team=spec\n",
                      "[Nades] Bound to player A; waiting for team selection...",
                      "\n[sim] press slot=0 buttons=0x20\n",
                      "\n[sim] manifest resource=models/vorelix/command_wall_panel.vmdl\n",
                      "\n[sim] manifest resource=weapons/models/grenade/incendiary/"
                      "weapon_incendiarygrenade.vmdl\n",
                      "\n[sim] cvar sv_spawn_afk_bomb_drop_time=3.4028235e+38 type=float32\n",
                      "\n[VORELIX] Native stop-training completed on GameFrame: ",
                  });
    // The desk prints what it hears on its own thread: the data's progress, sent in the frame
    // that then puts the usable player onto the lineup, may come before, between or after his
    // two commands.
    EXPECT_NE(text.find("[Nades] Loaded 4 clusters with 7 throw options."), std::string::npos)
        << text;
    // The training player's respawn for the module, heard while the start runs.
    EXPECT_NE(text.find(R"("progress":12,"message":"[Nades] Waiting for player spawn.")"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
    // E off the teams sends nothing: the last client command is the one E sent at the lineup.
    EXPECT_LT(text.rfind("[sim] client command slot=0:"), text.find("team=spec")) << text;

    // The hint panel comes once the player stands at the lineup.
    ExpectInOrder(text, {
                            "\n[sim] client command slot=0: setang -10 90 0\n",
                            R"( panel="NadesHintTitle" name="text" value="A smoke")",
                            R"( panel="NadesHintUseText" name="text" value="Teleport & aim")",
                            "\n[sim] > entities trigger_multiple\n",
                        });
    // What each `entities` printed: 8 triggers (the 4 spots' and the map's 4 spawn points') and 9
    // grenade models while he trains, none of either after the stop (the map's logo billboards
    // are props too).
    const auto listed = [&text](std::size_t from, std::string_view designer,
                                std::string_view shown) {
        const std::size_t start = text.find("\n[sim] > entities " + std::string(designer), from);
        const std::size_t end = text.find("\n[sim] > ", start + 1);
        std::size_t count = 0;
        for (std::size_t at = text.find(shown, start); at < end;
             at = text.find(shown, at + shown.size())) {
            ++count;
        }
        return start != std::string::npos ? count : std::string::npos;
    };
    constexpr std::string_view kGrenadeModel = " model=weapons/models/grenade/";
    EXPECT_EQ(listed(0, "trigger_multiple", " designer=trigger_multiple "), 8U);
    EXPECT_EQ(listed(0, "prop_dynamic", kGrenadeModel), 9U);
    const std::size_t stopped = text.find("\n[sim] > desk stop-training\n");
    ASSERT_NE(stopped, std::string::npos);
    EXPECT_EQ(listed(stopped, "trigger_multiple", " designer=trigger_multiple "), 0U);
    EXPECT_EQ(listed(stopped, "prop_dynamic", kGrenadeModel), 0U);
    EXPECT_EQ(listed(stopped, "prop_dynamic", " model=models/vorelix/logo_billboard.vmdl "), 3U);
}

// The Nades chat commands by hand: the main page and the maps page on the centre screen, the
// status lines, the markers hidden and shown again with the triggers listed after each, and the
// switch to his own lineups with the desk's second request; none of his words shows as chat.
TEST_F(ProductScriptTest, TheNadesChatScriptShowsThePagesTheStatusAndTheToggles) {
    const std::string text = RunScript(VORELIX_NADES_CHAT_SCRIPT);
    const std::string hears = "\n[sim] hud slot=0 dest=3:  [Nades] ";
    ExpectInOrder(text, {
                            "\n[sim] > say 0 .nades\n",
                            "\n[sim] > say 0 .nades map\n",
                            "\n[sim] > say 0 .nades status\n",
                            hears + "Status: running | Map=Dust2 | Source=official\n",
                            hears + "Data: ready | Clusters=4 | Markers=",
                            "\n[sim] > say 0 .n\n",
                            hears + "All grenade points are now hidden.\n",
                            "\n[sim] > entities trigger_multiple\n",
                            "\n[sim] > say 0 .n\n",
                            hears + "All grenade points are now visible.\n",
                            "\n[sim] > entities trigger_multiple\n",
                            "\n[sim] > say 0 .m\n",
                            hears + "Switching to mine; updating nade data.\n",
                            "\n[sim] desk received 2 nades-data-request\n",
                        });
    // The page each word opened: the first centre line after it, before the next words said,
    // holds its title and a row.
    const auto page_after = [&text](std::string_view said) {
        const std::size_t at = text.find("\n[sim] > say 0 " + std::string(said) + "\n");
        const std::size_t line = text.find("\n[sim] center slot=0: ", at);
        return at == std::string::npos || line == std::string::npos ||
                       line > text.find("\n[sim] > say ", at + 1)
                   ? std::string()
                   : text.substr(line + 1, text.find('\n', line + 1) - line - 1);
    };
    for (const auto& [said, title, row] :
         std::initializer_list<std::tuple<std::string_view, std::string_view, std::string_view>>{
             {".nades", "Nades Control", "Switch map"}, {".nades map", "Nades Maps", "Dust2"}}) {
        const std::string page = page_after(said);
        EXPECT_NE(page.find(title), std::string::npos) << said << ": " << page;
        EXPECT_NE(page.find(row), std::string::npos) << said << ": " << page;
    }
    // What each `entities trigger_multiple` listed: the map's 4 spawn points' while hidden, the
    // 4 spots' beside them once shown.
    std::vector<std::size_t> listed;
    for (std::size_t at = text.find("\n[sim] > entities trigger_multiple\n");
         at != std::string::npos; at = text.find("\n[sim] > entities trigger_multiple\n", at + 1)) {
        const std::size_t end = text.find("\n[sim] > ", at + 1);
        std::size_t count = 0;
        for (std::size_t line = text.find(" designer=trigger_multiple ", at); line < end;
             line = text.find(" designer=trigger_multiple ", line + 1)) {
            ++count;
        }
        listed.push_back(count);
    }
    EXPECT_EQ(listed, (std::vector<std::size_t>{4, 8})) << text;
    // The desk prints what it hears on its own thread: the request's place among the lines is not
    // fixed, only that it came.
    EXPECT_NE(text.find(R"("source":"mine")"), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] chat slot=0:"), std::string::npos) << text;
    EXPECT_EQ(text.find("[sim] error"), std::string::npos) << text;
}

}  // namespace
}  // namespace vorelix::sim::testing
