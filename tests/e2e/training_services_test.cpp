// The training services end to end: vorelix_mm_test_modules started from the desk, its running
// module answering the server console's vorelix_test_* commands with the services it holds, and
// what the simulated server then holds and runs, read back with vorelix_sim's `cvar` and the
// command buffer's lines.

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "installed_plugin.h"
#include "sdk/command.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

class TrainingServicesTest : public InstalledPluginTest {
  protected:
    TrainingServicesTest() : InstalledPluginTest(Options()) {}

    static InstalledPluginOptions Options() {
        InstalledPluginOptions options;
        options.plugin = VORELIX_MM_TEST_MODULES_PATH;
        return options;
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InstalledPluginTest::SetUp());
        runner_ = std::make_unique<ScriptRunner>(ScriptRunner::World{Host(), Engine(), &Install()},
                                                 out_, ScriptRunner::Pacing::kAsFastAsPossible);
        // A live human on CT, and the link up.
        Run("desk\nload\nallplugins\nmap de_dust2\nconnect Ann\nteam 0 ct\nspawn 0\n"
            "await plugin-connected\n");
    }

    void Run(const std::string& script) {
        std::istringstream in(script);
        ASSERT_TRUE(runner_->Run(in)) << out_.str();
    }
    // What `line` printed after its echo.
    std::string Printed(const std::string& line) {
        out_.str("");
        EXPECT_TRUE(runner_->RunLine(line, 1)) << out_.str();
        const std::string echo = "[sim] > " + line + "\n";
        const std::string text = out_.str();
        return text.starts_with(echo) ? text.substr(echo.size()) : text;
    }
    // The lines of `text` that hold one of `parts`.
    static std::vector<std::string> LinesWith(const std::string& text,
                                              std::initializer_list<std::string_view> parts) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            for (const std::string_view part : parts) {
                if (line.find(part) != std::string::npos) {
                    lines.push_back(line);
                    break;
                }
            }
        }
        return lines;
    }
    // What the server's command buffer ran, and the trees it loaded.
    static std::vector<std::string> ServerLines(const std::string& text) {
        return LinesWith(text, {"[sim] server command:", "[sim] bot ai tree"});
    }
    // The desk's start of `module` on de_dust2, until the plug-in answered it.
    void Start(std::string_view module) {
        ++starts_;
        Run("desk start-training " + std::string(module) + " de_dust2\nawait training-started " +
            std::to_string(starts_) + "\n");
    }
    // The server console's `command`; false with the engine's sentence when it is unknown.
    bool ServerCommand(const std::string& command, std::string& error) {
        return Engine().RunCommand(sdk::kConsoleCommandSlot, command, error);
    }

    std::ostringstream out_;
    std::unique_ptr<ScriptRunner> runner_;  // destroyed first: it unloads the plug-in
    int starts_ = 0;
};

constexpr char kNadesEnv[] = "[VORELIX] test module Nades: vorelix_test_env ";

// The preset's second apply finds every variable as the first left it; a variable that refuses
// the plug-in is set through the server's command buffer instead, and the frame runs it.
TEST_F(TrainingServicesTest, ThePresetTwiceSkipsEverySettingAndARefusingVariableFallsBack) {
    Start("Nades");
    const std::string preset = "cmd server vorelix_test_env preset demo test";
    // bot_join_team holds "any" already.
    EXPECT_EQ(Printed(preset), std::string(kNadesEnv) +
                                   "preset -> ok owner=demo reason=test changed=7 skipped=1 "
                                   "fallbacks=0\n");
    EXPECT_EQ(Printed(preset), std::string(kNadesEnv) +
                                   "preset -> ok owner=demo reason=test changed=0 skipped=8 "
                                   "fallbacks=0\n");
    EXPECT_EQ(Printed("cvar bot_quota"), "[sim] cvar bot_quota=10 type=int32\n");

    Run("cvar mp_autokick 1\ncvar mp_autokick refuse\n");
    EXPECT_EQ(Printed(preset), std::string(kNadesEnv) +
                                   "preset -> ok owner=demo reason=test changed=0 skipped=7 "
                                   "fallbacks=1\n");
    EXPECT_EQ(ServerLines(Printed("frames 1")),
              std::vector<std::string>{"[sim] server command: mp_autokick 0"});
    EXPECT_EQ(Printed("cvar mp_autokick"), "[sim] cvar mp_autokick=0 type=int32 refuses=yes\n");

    // The quota is capped at 64; in fill mode it counts Ann on CT.
    EXPECT_EQ(Printed("cmd server vorelix_test_env quota 200"),
              std::string(kNadesEnv) + "quota -> ok bot_quota=64\n");
    EXPECT_EQ(Printed("cmd server vorelix_test_env fill 9"),
              std::string(kNadesEnv) + "fill -> ok applied=10 bot_quota=10\n");
}

// A failing row ends the list with the service's line and the module's; the rows before it stay
// applied. A value that would chain a command is refused before anything is written, even where
// the setting would have fallen back to command text.
TEST_F(TrainingServicesTest, AFailingRowIsReportedAndAnUnsafeValueWritesNothing) {
    Start("PreAim");
    EXPECT_EQ(
        Printed("cmd server vorelix_test_env apply demo rows int mp_limitteams 3 text "
                "bot_join_team ct int bot_quota 10x"),
        "[VORELIX] training environment failed event=environment-apply-failed owner=demo "
        "reason=rows setting=bot_quota error=Training environment integer setting is invalid. "
        "requested=3 changed=2 skipped=0 fallbacks=0\n"
        "[VORELIX] test module PreAim: vorelix_test_env apply -> failed: Training environment "
        "integer setting is invalid.\n");
    EXPECT_EQ(Printed("cvar mp_limitteams"), "[sim] cvar mp_limitteams=3 type=int32\n");
    EXPECT_EQ(Printed("cvar bot_join_team"), "[sim] cvar bot_join_team=ct type=string\n");
    EXPECT_EQ(Printed("cvar bot_quota"), "[sim] cvar bot_quota=0 type=int32\n");

    Run("cvar bot_quota_mode refuse\n");
    EXPECT_EQ(
        Printed("cmd server vorelix_test_env apply demo unsafe text bot_quota_mode \"0;echo x\""),
        "[VORELIX] training environment failed event=environment-apply-failed owner=demo "
        "reason=unsafe setting=bot_quota_mode error=Training environment setting is unsafe. "
        "requested=1 changed=0 skipped=0 fallbacks=0\n"
        "[VORELIX] test module PreAim: vorelix_test_env apply -> failed: Training environment "
        "setting is unsafe.\n");
    EXPECT_EQ(ServerLines(Printed("frames 2")), std::vector<std::string>{});
    EXPECT_EQ(Printed("cvar bot_quota_mode"),
              "[sim] cvar bot_quota_mode=normal type=string refuses=yes\n");
}

// The tree is loaded through the plug-in's KV3 hook from the pack; another owner's clear runs
// nothing, its owner's clears it in the game.
TEST_F(TrainingServicesTest, TheTreeIsServedFromThePackAndClearedOnlyByItsOwner) {
    Start("SniperTraining");
    constexpr char kTree[] = "scripts/ai/_v/20/nades/trees/nades_idle.kv3";
    constexpr char kBotAi[] = "[VORELIX] test module SniperTraining: vorelix_test_botai ";
    EXPECT_EQ(Printed(std::string("cmd server vorelix_test_botai apply demo ") + kTree + " test"),
              std::string(kBotAi) + "apply -> ok owner=demo tree=" + kTree + "\n");
    EXPECT_EQ(ServerLines(Printed("frames 1")),
              (std::vector<std::string>{
                  "[sim] server command: mp_bot_ai_bt_clear_cache",
                  std::string("[sim] server command: mp_bot_ai_bt \"") + kTree + "\"",
                  std::string("[sim] bot ai tree path=") + kTree + " result=true loader=memory",
                  "[sim] server command: mp_bot_ai_bt_clear_cache"}));

    EXPECT_EQ(Printed("cmd server vorelix_test_botai clear other test"),
              std::string(kBotAi) + "clear -> failed: The Bot AI tree belongs to demo.\n");
    EXPECT_EQ(ServerLines(Printed("frames 1")), std::vector<std::string>{});

    EXPECT_EQ(Printed("cmd server vorelix_test_botai clear demo test"),
              std::string(kBotAi) + "clear -> ok owner=none tree=none\n");
    EXPECT_EQ(ServerLines(Printed("frames 1")),
              (std::vector<std::string>{"[sim] server command: mp_bot_ai_bt \"\"",
                                        "[sim] bot ai tree cleared",
                                        "[sim] server command: mp_bot_ai_bt_clear_cache"}));
    EXPECT_EQ(Printed("cmd server vorelix_test_botai clear demo test"),
              std::string(kBotAi) + "clear -> failed: No Bot AI tree is loaded.\n");
}

// Queued operations run one a frame in the order queued; the one that throws is counted and the
// next still runs.
TEST_F(TrainingServicesTest, QueuedOperationsRunOnePerPassInOrderAndAThrowIsCounted) {
    Start("PreAim");
    constexpr char kQueue[] = "[VORELIX] test module PreAim: vorelix_test_queue ";
    EXPECT_EQ(Printed("cmd server vorelix_test_queue 3 throw 2"),
              std::string(kQueue) + "3 -> ok queued=3 pending=3 run=0 threw=0 drains=0\n");
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(LinesWith(Printed("frames 1"), {"queue ran"}),
                  std::vector<std::string>{"[VORELIX] test module PreAim: queue ran " +
                                           std::to_string(i)});
    }
    EXPECT_EQ(LinesWith(Printed("frames 1"), {"queue ran"}), std::vector<std::string>{});
    EXPECT_EQ(Printed("cmd server vorelix_test_queue 0"),
              std::string(kQueue) + "0 -> ok queued=0 pending=0 run=3 threw=1 drains=3\n");
}

// A module started after another waits half a second before its first bot: the refused request
// hands nothing to the server. Then the bot joins once the frame has ended, and the second
// instance waits out the shared 250 ms. The bot changes team, respawns, takes a weapon in hand
// and moves; a kick of a human fails with the service's line; the kicks leave no bot.
TEST_F(TrainingServicesTest, BotsWaitForTheSettleThenJoinAndAreSwitchedEquippedPlacedAndKicked) {
    Start("PreAim");
    Start("Nades");
    constexpr char kBot[] = "[VORELIX] test module Nades: vorelix_test_bot ";
    constexpr char kBot2[] = "[VORELIX] test module Nades: vorelix_test_bot2 ";
    const std::string waiting =
        "ok=no kind=request-bot value=-1 error=Training bot request is waiting for the bot world "
        "to settle.\n";
    EXPECT_EQ(Printed("cmd server vorelix_test_bot request t demo"),
              std::string(kBot) + "request -> " + waiting);
    EXPECT_EQ(ServerLines(Printed("frames 1")), std::vector<std::string>{});
    EXPECT_EQ(Printed("cmd server vorelix_test_bot request t \"two words\"")
                  .find(std::string(kBot) + "request -> failed: Usage: vorelix_test_bot "),
              0U);

    // 32 frames more make half a second since the start.
    Run("frames 32\n");
    EXPECT_EQ(Printed("cmd server vorelix_test_bot request t demo"),
              std::string(kBot) + "request -> ok=yes kind=request-bot value=-1 error=none\n");
    EXPECT_EQ(Printed("cmd server vorelix_test_bot2 request ct demo"),
              std::string(kBot2) + "request -> " + waiting);
    EXPECT_EQ(ServerLines(Printed("frames 1")),
              (std::vector<std::string>{"[sim] server command: bot_join_team T",
                                        "[sim] server command: bot_add"}));
    EXPECT_EQ(LinesWith(Printed("players"), {"name=Bot"}),
              std::vector<std::string>{
                  "[sim] player slot=1 userId=2 session=1002 bot=yes auth=no team=2 alive=yes "
                  "name=Bot1"});

    // 17 frames after the first bot's request are more than 250 ms.
    Run("frames 16\n");
    EXPECT_EQ(Printed("cmd server vorelix_test_bot2 request ct demo"),
              std::string(kBot2) + "request -> ok=yes kind=request-bot value=-1 error=none\n");
    EXPECT_EQ(ServerLines(Printed("frames 1")),
              (std::vector<std::string>{"[sim] server command: bot_join_team CT",
                                        "[sim] server command: bot_add"}));

    EXPECT_EQ(Printed("cmd server vorelix_test_bot team 1 ct"),
              std::string(kBot) + "team -> ok=yes kind=switch-team value=-1 error=none\n");
    EXPECT_EQ(Printed("cmd server vorelix_test_bot respawn 1"),
              std::string(kBot) + "respawn -> ok=yes kind=respawn value=-1 error=none\n");
    const std::string equipped = Printed("cmd server vorelix_test_bot equip 1 weapon_awp");
    EXPECT_TRUE(equipped.starts_with(std::string(kBot) + "equip -> ok=yes kind=none value="))
        << equipped;
    EXPECT_TRUE(equipped.ends_with(" error=none\n")) << equipped;
    EXPECT_EQ(equipped.find("value=-1"), std::string::npos) << "the weapon's handle";
    EXPECT_EQ(Printed("cmd server vorelix_test_bot place 1 100 200 30 0 90 0"),
              std::string(kBot) + "place -> ok=yes kind=none value=-1 error=none\n");
    EXPECT_EQ(LinesWith(Printed("players"), {"slot=1 "}),
              (std::vector<std::string>{
                  "[sim] player slot=1 userId=2 session=1002 bot=yes auth=no team=3 alive=yes "
                  "name=Bot1",
                  "[sim] player slot=1 pos=100.00,200.00,30.00 view=0.00,0.00,0.00 "
                  "velocity=0.00,0.00,0.00 crouched=no weapon=weapon_awp observer=?"}));

    EXPECT_EQ(Printed("cmd server vorelix_test_bot kick 0"),
              "[VORELIX] bot provisioning failed event=bot-provision-kick-failed owner=Nades "
              "reason=kick-bot slot=0 userId=1 session=1000\n" +
                  std::string(kBot) +
                  "kick -> ok=no kind=kick-bot value=-1 error=Kicking a training Bot requires a "
                  "current Bot identity.\n");
    EXPECT_EQ(LinesWith(Printed("cmd server vorelix_test_bot kick 1"), {"test module"}),
              std::vector<std::string>{std::string(kBot) +
                                       "kick -> ok=yes kind=kick-bot value=-1 error=none"});
    EXPECT_EQ(Printed("cmd server vorelix_test_bot kickall"),
              std::string(kBot) + "kickall -> ok=yes kind=kick-all-bots value=-1 error=none\n");
    EXPECT_EQ(ServerLines(Printed("frames 1")),
              std::vector<std::string>{"[sim] server command: bot_kick all"});
    EXPECT_TRUE(Printed("players").starts_with("[sim] players ready=yes listed=1 bots=0 "));
}

// Only SprayControl holds the hide positions; a map's letters may come in any case.
TEST_F(TrainingServicesTest, HidePosesAreFoundByMapInAnyCase) {
    Start("SprayControl");
    for (const std::string map : {"de_dust2", "DE_DUST2", "De_Dust2"}) {
        EXPECT_EQ(Printed("cmd server vorelix_test_hidepos " + map),
                  "[VORELIX] test module SprayControl: vorelix_test_hidepos " + map +
                      " -> ok position=-1938.00 2938.00 32.00 angles=0.00 -90.00 0.00\n");
    }
    EXPECT_EQ(Printed("cmd server vorelix_test_hidepos de_cache"),
              "[VORELIX] test module SprayControl: vorelix_test_hidepos de_cache -> failed: No "
              "global Bot hide position exists for this map.\n");
}

// The running module registers the commands of what it holds, and only the server console runs
// them; its stop removes them and drops what it had queued, so that the next session's queue
// starts empty and drains.
TEST_F(TrainingServicesTest, TheRunningModuleAnswersForWhatItHoldsUntilItStops) {
    const std::vector<std::string> kCommands = {"vorelix_test_env",   "vorelix_test_botai",
                                                "vorelix_test_queue", "vorelix_test_hidepos",
                                                "vorelix_test_bot",   "vorelix_test_bot2"};
    struct Case {
        const char* module;
        std::vector<bool> registered;  // in the order of kCommands
    };
    const Case cases[] = {
        {"PreAim", {true, true, true, false, true, false}},
        {"Nades", {true, true, false, false, true, true}},
        {"SprayControl", {true, true, true, true, true, false}},
        {"SniperTraining", {true, true, true, false, true, false}},
        {"DevBotPool", {true, true, false, false, false, false}},
        {"DevSceneEditor", {false, false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        Start(c.module);
        for (std::size_t i = 0; i < kCommands.size(); ++i) {
            std::string error;
            EXPECT_EQ(ServerCommand(kCommands[i] + " usage", error), c.registered[i])
                << kCommands[i] << ": " << error;
        }
    }

    Start("SprayControl");
    EXPECT_EQ(Printed("cmd 0 vorelix_test_queue 1"),
              "[VORELIX] test module SprayControl: vorelix_test_queue 1 -> failed: Test module "
              "commands run only from the server console.\n");
    Run("cmd server vorelix_test_queue 64\ndesk stop-training\nawait training-completed 1\n");
    const std::size_t stopped = Lines().size();
    ASSERT_TRUE(HasLine("[VORELIX] test module SprayControl: stop reason=app-requested"));
    Run("frames 4\n");
    EXPECT_EQ(LinesStartingWith("[VORELIX] test module SprayControl: queue ran", stopped),
              std::vector<std::string>{});
    for (const std::string& command : kCommands) {
        std::string error;
        EXPECT_FALSE(ServerCommand(command, error)) << command;
        EXPECT_EQ(error, "Unknown command: " + command);
    }

    // The next session's queue starts empty and drains.
    Start("SprayControl");
    EXPECT_TRUE(Printed("cmd server vorelix_test_queue 1")
                    .starts_with("[VORELIX] test module SprayControl: vorelix_test_queue 1 -> ok "
                                 "queued=1 pending=1 "));
    EXPECT_EQ(LinesWith(Printed("frames 1"), {"queue ran"}),
              std::vector<std::string>{"[VORELIX] test module SprayControl: queue ran 1"});
}

}  // namespace
}  // namespace vorelix::sim::testing
