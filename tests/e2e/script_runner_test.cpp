// vorelix_sim's command language against the real plug-in, installed as the game finds it.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/envelope.h"
#include "bridge/plugin_bridge_config.h"
#include "e2e/installed_plugin.h"
#include "e2e/sim_process.h"
#include "os/random_source.h"
#include "os/seeded_random_source.h"
#include "os/websocket_client.h"
#include "sdk/engine_server.h"
#include "sdk/game_abi.h"
#include "sdk/game_events.h"
#include "sdk/steam_api.h"
#include "sim/desk/desk_server.h"
#include "sim/engine/sim_engine.h"
#include "sim/host/plugin_host.h"
#include "sim/host/plugin_install.h"
#include "sim/program/command_reference.h"
#include "sim/program/script_command.h"
#include "sim/program/script_runner.h"

namespace vorelix::sim::testing {
namespace {

using sim::server::ServerCallKind;

std::size_t CountLinesStartingWith(const std::string& text, std::string_view prefix) {
    std::size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        count += line.starts_with(prefix) ? 1 : 0;
    }
    return count;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Opens the link as the plug-in would from `config`; the upgrade's status in `status`.
bool DialAsThePlugin(const bridge::PluginBridgeConfig& config, os::WebSocketConnection& socket,
                     std::uint32_t& status, std::string& error) {
    os::WebSocketClient client;
    os::WebSocketEndpoint endpoint;
    os::WebSocketRequest request;
    return client.Open("VORELIX-Native/1.0", error) &&
           client.SetTimeouts(10000, 10000, 10000, 10000, error) &&
           client.Connect(config.host, config.port, endpoint, error) &&
           endpoint.OpenRequest(config.requestTarget, config.secure, request, error) &&
           request.EnableUpgrade(error) && request.Send(error) && request.ReceiveResponse(error) &&
           request.QueryStatusCode(status, error) && status == 101 &&
           request.CompleteUpgrade(socket, error);
}

// The process clock starts at zero, so that a script's time reads as it ran.
InstalledPluginOptions FromTimeZero() {
    InstalledPluginOptions options;
    options.steadyNanoseconds = 0;
    options.wallMilliseconds = 1'700'000'000'000;
    return options;
}

class ScriptRunnerTest : public InstalledPluginTest {
  protected:
    ScriptRunnerTest() : InstalledPluginTest(FromTimeZero()) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(InstalledPluginTest::SetUp());
        install_ = &Install();
        runner_ = std::make_unique<ScriptRunner>(ScriptRunner::World{*host_, engine_, install_},
                                                 out_, ScriptRunner::Pacing::kAsFastAsPossible);
    }

    // Destroyed first: the runner unloads the plug-in and stops the desk, then the fixture's
    // library closes, its install goes, the engine and the clock last.
    std::ostringstream out_;
    const PluginInstall* install_ = nullptr;  // the server's
    std::unique_ptr<ScriptRunner> runner_;
};

TEST_F(ScriptRunnerTest, DemoScriptRunsTheWholeLifecycle) {
    std::ifstream script(VORELIX_DEMO_SCRIPT);
    ASSERT_TRUE(script.is_open());
    EXPECT_TRUE(runner_->Run(script));
    // The desk's thread prints until it stops.
    runner_->Finish();
    const std::string text = out_.str();
    const std::string loaded =
        "\n[VORELIX] native core loaded: version=0.2.2 build=7b1c5a90e2f6-dirty "
        "s2binlib=ready swiftlyHooks=1.5.0-beta.25\n";
    const std::size_t desk_at = text.find("[sim] desk listening on ws://127.0.0.1:");
    const std::size_t loaded_at = text.find(loaded);
    const std::size_t unloaded_at = text.find("\n[VORELIX] native core unloaded.\n");
    ASSERT_NE(desk_at, std::string::npos) << text;
    ASSERT_NE(loaded_at, std::string::npos) << text;
    ASSERT_NE(unloaded_at, std::string::npos) << text;
    EXPECT_LT(desk_at, loaded_at);
    EXPECT_LT(loaded_at, unloaded_at);
    // The boot, the probe over the first simulated second, the map started inside StartupServer
    // (the start-up hook's refresh finds it), its end, and a clean unload, in this order. The
    // link's own lines depend on how fast it connects in real time and are not asserted here.
    std::size_t at = loaded_at;
    for (const char* line : {
             "\n[VORELIX] native core ready.\n",
             "\n[VORELIX] map lifecycle started: map=de_dust2 generation=1 starts=1.\n",
             "\n[sim] server started on de_dust2\n",
             "\n[VORELIX] scheduler probe passed on the Metamod load thread after 64 GameFrame "
             "callbacks.\n",
             "\n[VORELIX] client disconnected slot=1 reason=2 menuBinding=cleared\n",
             "\n[VORELIX] client disconnected slot=0 reason=2 menuBinding=cleared\n",
             "\n[VORELIX] map training resources released: timers=0 hooks=0 menus=0.\n",
             "\n[VORELIX] map lifecycle ended: generation=2 shutdowns=1.\n",
             "\n[VORELIX] unload training resources released: phase=idle module=none "
             "beforeTimers=0 beforeHooks=0 beforeMenus=0 afterTimers=0 afterHooks=0 "
             "afterMenus=0.\n",
             "\n[VORELIX] native core unloaded.\n",
         }) {
        const std::size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " after offset " << at << " in\n" << text;
        at = found != std::string::npos ? found : at;
    }
    EXPECT_EQ(text.find("startup refresh failed"), std::string::npos) << text;
    EXPECT_EQ(text.find("probe failed"), std::string::npos) << text;
    EXPECT_NE(text.find("[sim] client Player connected: slot=0 userid=1 steamid=765611"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[sim] bot Bot01 connected: slot=1 userid=2 steamid=0\n"),
              std::string::npos);
    EXPECT_NE(text.find("[sim] tick 384\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[sim] status word 0 = 0x564f52454c495831\n"), std::string::npos);
    EXPECT_EQ(CountLinesStartingWith(text, "[sim] status word "), 16u);
    EXPECT_EQ(CountLinesStartingWith(text, "[sim] capability name="), 21u);
    EXPECT_EQ(CountLinesStartingWith(text, "[sim] error"), 0u);
    EXPECT_TRUE(runner_->QuitRequested());
    EXPECT_FALSE(host_->IsLoaded());
    // Six seconds of game time, on the simulated clock.
    EXPECT_EQ(engine_.GameServer().tick, 384);
    EXPECT_EQ(clock_.SteadyNanoseconds(), 6'000'000'000);
    EXPECT_EQ(engine_.Server().ClientCount(), 0u);
    EXPECT_EQ(runner_->Desk(), nullptr);
    // Whatever the desk printed of the link, the session token is not in it.
    bridge::PluginBridgeConfig config;
    std::string error;
    ASSERT_TRUE(bridge::PluginBridgeConfig::Load(install_->ConfigPath(), config, error)) << error;
    EXPECT_EQ(text.find(config.sessionToken), std::string::npos) << text;
}

TEST_F(ScriptRunnerTest, ScriptErrorsNameTheLineAndFailTheRun) {
    const struct {
        std::string line;
        const char* message;
    } rows[] = {
        {"bogus", "unknown command \"bogus\" (see --help)."},
        {"Load", "unknown command \"Load\" (see --help)."},
        {"frames", "usage: frames N."},
        {"frames 1 2", "usage: frames N."},
        {"frames many", "frames needs a whole number of frames, not \"many\"."},
        {"frames -3", "frames needs a whole number of frames, not \"-3\"."},
        {"frames 12x", "frames needs a whole number of frames, not \"12x\"."},
        {"frames 99999999999999999999", "frames needs a whole number of frames"},
        {"frames 230401",
         "frames runs at most 230400 frames (one hour of game time) at a time, not 230401."},
        {"frames 18446744073709551615", "frames runs at most 230400 frames"},
        {"map", "usage: map NAME."},
        {"endmap now", "usage: endmap."},
        {"load now", "load takes nothing or \"late\", not \"now\"."},
        {"load late twice", "usage: load [late]."},
        {"unload", "unload needs a loaded plug-in."},
        {"allplugins", "allplugins needs a loaded plug-in."},
        {"startup now", "usage: startup."},
        {"map de_dust2 now", "usage: map NAME."},
        {"desk 8080", "desk 8080 needs the running desk: start it with desk alone first."},
        {"desk set-locale en", "desk set-locale needs the running desk"},
        {"await", "usage: await NAME [COUNT]."},
        {"await heartbeat 0", "await needs a count of at least 1, not \"0\"."},
        {"await heartbeat two", "await needs a count of at least 1, not \"two\"."},
        {"await heartbeat", "await needs the running desk: start it with desk first."},
        {"sleep", "usage: sleep MS."},
        {"sleep soon", "sleep needs a whole number of milliseconds up to 60000, not \"soon\"."},
        {"sleep 60001", "sleep needs a whole number of milliseconds up to 60000"},
        {"wallclock -1", "wallclock needs Unix milliseconds (a whole number from 0), not \"-1\"."},
        {"wallclock 1.5", "wallclock needs Unix milliseconds"},
        {"seed", "usage: seed N."},
        {"seed 7 8", "usage: seed N."},
        {"seed -1",
         "seed needs a whole decimal number from 0 to 18446744073709551615, not \"-1\"."},
        {"seed 18446744073709551616", "seed needs a whole decimal number from 0 to"},
        {"seed 0x10", "seed needs a whole decimal number from 0 to"},
        {"seed +7", "seed needs a whole decimal number from 0 to"},
        {"framethread", "usage: framethread on|off."},
        {"framethread yes", "framethread takes \"on\" or \"off\", not \"yes\"."},
        {"connect", "usage: connect NAME [bot]."},
        {"connect Ann bot now", "usage: connect NAME [bot]."},
        {"connect Ann robot", "connect takes a name and nothing or \"bot\", not \"robot\"."},
        {"disconnect", "usage: disconnect SLOT."},
        {"disconnect first", "disconnect needs a slot number, not \"first\"."},
        {"disconnect 0", "no client is in slot 0."},
        {"disconnect 64", "no client is in slot 64."},
        {"disconnect -1", "no client is in slot -1."},
        {"say", "usage: say SLOT TEXT."},
        {"say 0", "usage: say SLOT TEXT."},
        {"say first hi", "say needs a slot number, not \"first\"."},
        {"say 0 hi", "no client is in slot 0."},
        {"sayteam 64 hi", "slot 64 is out of range (0 to 63)."},
        {"sayteam -1 hi", "slot -1 is out of range (0 to 63)."},
        {"cmd", "usage: cmd SLOT|server COMMAND [ARGS]."},
        {"cmd server", "usage: cmd SLOT|server COMMAND [ARGS]."},
        {"cmd console say hi", "cmd takes a slot number or \"server\", not \"console\"."},
        {"cmd 3 say hi", "no client is in slot 3."},
        {"cmd server no_such_command 1", "cmd ran nothing: Unknown command: no_such_command."},
        {"cmd server say " + std::string(520, 'x'),
         "cmd ran nothing: The command line overflows the console's buffer."},
        {"event", "usage: event NAME [KEY=VALUE ...]."},
        {"event player_death userid",
         "event takes KEY=VALUE pairs after the name, not \"userid\"."},
        {"event player_death =3", "event takes KEY=VALUE pairs after the name, not \"=3\"."},
        {"event player_death userid=1 UserId=2", "event was given the key \"UserId\" twice."},
        {"buttons 0", "usage: buttons SLOT MASK."},
        {"buttons 0 20", "no client is in slot 0."},
        {"usercmd 0", "usage: usercmd SLOT normal|unnumbered|null|foreign-header|none|repeat N."},
        {"usercmd 0 repeat 1 2",
         "usage: usercmd SLOT normal|unnumbered|null|foreign-header|none|repeat N."},
        {"usercmd 64 null", "slot 64 is out of range (0 to 63)."},
    };
    for (const auto& row : rows) {
        out_.str("");
        EXPECT_FALSE(runner_->RunLine(row.line, 7)) << row.line;
        EXPECT_NE(out_.str().find(std::string("[sim] error: line 7: ") + row.message),
                  std::string::npos)
            << row.line << " printed: " << out_.str();
    }
    EXPECT_FALSE(host_->IsLoaded());
    EXPECT_TRUE(engine_.Server().Calls().empty());
    // A refused line says nothing and fires nothing.
    EXPECT_TRUE(engine_.Chat().Lines().empty());
    EXPECT_TRUE(engine_.GameEvents().Fired().empty());

    // The run goes on after an error, and reports it at the end.
    std::istringstream script("load\nframes lots\nunload\n");
    out_.str("");
    EXPECT_FALSE(runner_->Run(script));
    EXPECT_NE(out_.str().find("[sim] error: line 2: "), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("[VORELIX] native core unloaded."), std::string::npos);
}

// Control characters in a script line reach the output escaped, in the echo, in the error that
// quotes them and in the lines that carry a name the script gave; a backslash is doubled so that
// a literal escape cannot pass for one.
TEST_F(ScriptRunnerTest, ControlCharactersOfTheScriptArePrintedEscaped) {
    using namespace std::string_literals;
    const struct {
        std::string line;
        bool ok;
        std::string printed;
    } rows[] = {
        {"bogus\x1b[2J", false,
         "[sim] > bogus\\x1B[2J\n"
         "[sim] error: line 4: unknown command \"bogus\\x1B[2J\" (see --help).\n"},
        {"frames 1\x00"s, false,
         "[sim] > frames 1\\x00\n"
         "[sim] error: line 4: frames needs a whole number of frames, not \"1\\x00\".\n"},
        {"connect Ann\x7F\x1b]0;owned\x07", true,
         "[sim] > connect Ann\\x7F\\x1B]0;owned\\x07\n"
         "[sim] client Ann\\x7F\\x1B]0;owned\\x07 connected: slot=0 "},
        {"disconnect 0", true, "[sim] Ann\\x7F\\x1B]0;owned\\x07 disconnected: slot=0 "},
        {"map de_\x0e\x1f", true, "[sim] server started on de_\\x0E\\x1F\n"},
        {"bogus\\x0A\x0b[VORELIX] forged", false,
         "[sim] > bogus\\\\x0A [VORELIX] forged\n"
         "[sim] error: line 4: unknown command \"bogus\\\\x0A\" (see --help).\n"},
    };
    for (const auto& row : rows) {
        out_.str("");
        EXPECT_EQ(runner_->RunLine(row.line, 4), row.ok) << row.printed;
        const std::string text = out_.str();
        EXPECT_NE(text.find(row.printed), std::string::npos) << text;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7F)) << text;
        }
    }
}

TEST_F(ScriptRunnerTest, StateErrorsAndRefusals) {
    ASSERT_TRUE(runner_->RunLine("load", 1));
    out_.str("");
    EXPECT_FALSE(runner_->RunLine("load", 2));
    EXPECT_NE(out_.str().find("[sim] error: line 2: the plug-in is already loaded."),
              std::string::npos);
    ASSERT_TRUE(runner_->RunLine("unload", 3));

    // A refused Load is the plug-in's answer, not a fault in the script.
    out_.str("");
    EXPECT_TRUE(runner_->RunLine("load late", 4));
    EXPECT_NE(out_.str().find("[sim] load failed: VORELIX does not support late load or hot "
                              "reload.\n"),
              std::string::npos)
        << out_.str();
    EXPECT_FALSE(host_->IsLoaded());

    // So is the game's refusal of a client.
    engine_.Server().SetAcceptConnections(false);
    out_.str("");
    EXPECT_TRUE(runner_->RunLine("connect Ann", 5));
    EXPECT_EQ(out_.str(),
              "[sim] > connect Ann\n[sim] connect failed: The game refused the connection.\n");
    EXPECT_EQ(engine_.Server().ClientCount(), 0u);
}

TEST_F(ScriptRunnerTest, CommentsBlankLinesAndQuit) {
    for (const char* line : {"", "   ", "\t\r", "# load", "   # frames x"}) {
        out_.str("");
        EXPECT_TRUE(runner_->RunLine(line, 1)) << line;
        EXPECT_EQ(out_.str(), "") << line;
    }
    EXPECT_TRUE(runner_->RunLine("  frames   3  # three frames", 1));
    EXPECT_EQ(host_->Loop().Tick(), 3u);

    std::istringstream script("quit\nbogus\n");
    EXPECT_TRUE(runner_->Run(script));
    EXPECT_EQ(out_.str().find("bogus"), std::string::npos);
}

// What a client sends: its held buttons in hexadecimal and the kind of command; a word that is
// neither changes nothing.
TEST_F(ScriptRunnerTest, ButtonsAndUserCmdSetWhatAClientSends) {
    ASSERT_TRUE(runner_->RunLine("connect Ann", 1)) << out_.str();
    const sim::server::SimUserCommands& commands = engine_.Server().UserCommands();
    const struct {
        const char* line;
        const char* error;  // null: accepted
        std::uint64_t held;
        sim::server::UserCmdMode mode;
    } rows[] = {
        {"buttons 0 2020", nullptr, 0x2020, sim::server::UserCmdMode::kNormal},
        {"buttons 0 0xA00000004", nullptr, 0xA00000004, sim::server::UserCmdMode::kNormal},
        {"buttons 0 zz", "buttons needs a hexadecimal button mask, not \"zz\".", 0xA00000004,
         sim::server::UserCmdMode::kNormal},
        {"buttons 0 0x", "buttons needs a hexadecimal button mask, not \"0x\".", 0xA00000004,
         sim::server::UserCmdMode::kNormal},
        {"buttons 0 -1", "buttons needs a hexadecimal button mask, not \"-1\".", 0xA00000004,
         sim::server::UserCmdMode::kNormal},
        {"usercmd 0 null", nullptr, 0xA00000004, sim::server::UserCmdMode::kNull},
        {"usercmd 0 foreign-header", nullptr, 0xA00000004,
         sim::server::UserCmdMode::kForeignHeader},
        {"usercmd 0 broken",
         "usercmd takes normal, unnumbered, null, foreign-header, none or repeat N, not "
         "\"broken\".",
         0xA00000004, sim::server::UserCmdMode::kForeignHeader},
        {"usercmd 0 unnumbered", nullptr, 0xA00000004, sim::server::UserCmdMode::kUnnumbered},
        {"usercmd 0 none", nullptr, 0xA00000004, sim::server::UserCmdMode::kNone},
        {"buttons 0 0", nullptr, 0, sim::server::UserCmdMode::kNone},
        {"usercmd 0 normal", nullptr, 0, sim::server::UserCmdMode::kNormal},
    };
    for (const auto& row : rows) {
        out_.str("");
        EXPECT_EQ(runner_->RunLine(row.line, 3), row.error == nullptr) << row.line;
        if (row.error != nullptr) {
            EXPECT_NE(out_.str().find(std::string("[sim] error: line 3: ") + row.error),
                      std::string::npos)
                << row.line << " printed: " << out_.str();
        }
        EXPECT_EQ(commands.HeldButtons(0), row.held) << row.line;
        EXPECT_EQ(commands.Mode(0), row.mode) << row.line;
    }
}

// repeat N sets how many numbered commands keep the last number; a count is a whole number and
// only follows repeat.
TEST_F(ScriptRunnerTest, UserCmdRepeatSetsTheRepeatsOfAClient) {
    ASSERT_TRUE(runner_->RunLine("connect Ann", 1)) << out_.str();
    const sim::server::SimUserCommands& commands = engine_.Server().UserCommands();
    const struct {
        const char* line;
        const char* printed;  // the line's output, or its error after "line 3: "
        bool accepted;
        std::uint32_t repeats;
    } rows[] = {
        {"usercmd 0 repeat 3", "[sim] usercmd slot=0 repeats=3\n", true, 3},
        {"usercmd 0 repeat", "usercmd repeat needs a whole number of commands.", false, 3},
        {"usercmd 0 repeat -1", "usercmd repeat needs a whole number of commands, not \"-1\".",
         false, 3},
        {"usercmd 0 repeat x2", "usercmd repeat needs a whole number of commands, not \"x2\".",
         false, 3},
        {"usercmd 0 normal 2", "usercmd takes a count only after repeat, not after \"normal\".",
         false, 3},
        {"usercmd 0 repeat 0", "[sim] usercmd slot=0 repeats=0\n", true, 0},
    };
    for (const auto& row : rows) {
        out_.str("");
        EXPECT_EQ(runner_->RunLine(row.line, 3), row.accepted) << row.line;
        const std::string expected =
            row.accepted ? row.printed : std::string("[sim] error: line 3: ") + row.printed;
        EXPECT_NE(out_.str().find(expected), std::string::npos)
            << row.line << " printed: " << out_.str();
        EXPECT_EQ(commands.PendingRepeats(0), row.repeats) << row.line;
    }
}

// A map start is StartupServer with the level init inside it, the Steam notice only on the
// server's first start; a map change ends the running map first. `startup` starts the map the
// server already has.
TEST_F(ScriptRunnerTest, ServerCommandsCallTheGame) {
    std::istringstream script(
        "load\nstartup\nconnect Ann\nconnect Bot01 bot\ndisconnect 0\nconnect Cy\n"
        "disconnect 1\nmap de_mirage\nendmap\n");
    ASSERT_TRUE(runner_->Run(script)) << out_.str();
    using Kind = ServerCallKind;
    std::vector<std::pair<Kind, std::int32_t>> calls;
    for (const sim::server::ServerCall& call : engine_.Server().Calls()) {
        calls.emplace_back(call.kind, call.slot);
    }
    EXPECT_EQ(calls, (std::vector<std::pair<Kind, std::int32_t>>{
                         {Kind::kStartupServer, -1},
                         {Kind::kGameServerSteamAPIActivated, -1},
                         {Kind::kClientConnect, 0},
                         {Kind::kClientConnected, 0},
                         {Kind::kClientPutInServer, 0},
                         {Kind::kClientConnect, 1},
                         {Kind::kClientConnected, 1},
                         {Kind::kClientPutInServer, 1},
                         {Kind::kClientDisconnect, 0},
                         {Kind::kClientConnect, 0},
                         {Kind::kClientConnected, 0},
                         {Kind::kClientPutInServer, 0},
                         {Kind::kClientDisconnect, 1},
                         {Kind::kStartupServer, -1},
                     }));
    EXPECT_EQ(engine_.Server().Calls().front().name, "de_dust2");
    EXPECT_EQ(engine_.Server().Calls().back().name, "de_mirage");
    EXPECT_FALSE(engine_.Server().MapRunning());
    const std::string text = out_.str();
    EXPECT_NE(text.find("[VORELIX] map lifecycle started: map=de_dust2 generation=1 starts=1.\n" +
                        ManifestBuildLine(engine_, 1) + "\n[sim] server started on de_dust2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[sim] > map de_mirage\n"
                        "[VORELIX] map training resources released: timers=0 hooks=0 menus=0.\n"
                        "[VORELIX] map lifecycle ended: generation=2 shutdowns=1.\n"
                        "[VORELIX] map lifecycle started: map=de_mirage generation=3 starts=2.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[sim] > endmap\n[VORELIX] map training resources released: timers=0 "
                        "hooks=0 menus=0.\n[VORELIX] map lifecycle ended: generation=4 "
                        "shutdowns=2.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("startup refresh failed"), std::string::npos) << text;
    EXPECT_NE(text.find("[sim] Ann disconnected: slot=0 reason=2\n"), std::string::npos);
    EXPECT_NE(text.find("[sim] client Cy connected: slot=0 userid=3 "), std::string::npos);
    EXPECT_NE(text.find("[sim] Bot01 disconnected: slot=1 reason=2\n"), std::string::npos);
}

// Chat and console commands run as a client runs them, through the console's dispatch with the
// plug-in loaded; the chat the game's say ran is printed, its text as typed between the slot and
// the end (a comment cut; a '#' inside a word is the word's). Events are fired through the manager
// with their values as text.
TEST_F(ScriptRunnerTest, ChatConsoleCommandsAndEventsReachTheGame) {
    std::istringstream script(
        "load\nmap de_dust2\nconnect Ann\nconnect Bob\n"
        "say 0 hello   \"world\"\x1b[2J # a comment\n"
        "sayteam 1 gg#2 #a comment\n"
        "cmd server say from the console\n"
        "cmd 1 say_team \"quoted\"\n"
        "event player_death userid=1 attacker=0 weapon=ak47 headshot=1\n");
    ASSERT_TRUE(runner_->Run(script)) << out_.str();
    const std::string text = out_.str();
    std::size_t at = 0;
    for (const char* line : {
             "[sim] > say 0 hello \"world\"\\x1B[2J\n",
             "[sim] chat slot=0: hello   \"world\"\\x1B[2J\n",
             "[sim] > sayteam 1 gg#2\n",
             "[sim] teamchat slot=1: gg#2\n",
             "[sim] chat slot=-1: from the console\n",
             "[sim] teamchat slot=1: quoted\n",
             "[sim] > event player_death userid=1 attacker=0 weapon=ak47 headshot=1\n"
             "[sim] event player_death fired\n",
         }) {
        const std::size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " after offset " << at << " in\n" << text;
        at = found != std::string::npos ? found : at;
    }
    const std::vector<sim::server::RecordedGameEvent>& fired = engine_.GameEvents().Fired();
    ASSERT_FALSE(fired.empty());
    EXPECT_EQ(fired.back().name, "player_death");
    EXPECT_EQ(fired.back().values,
              (sim::server::GameEventValues{
                  {"userid", "1"}, {"attacker", "0"}, {"weapon", "ak47"}, {"headshot", "1"}}));
}

// A centre panel handed to a slot's listener by hand is printed at the end of the frame after,
// and "none" at the end of the first frame that did not send it again, whichever thread runs
// the frames.
TEST_F(ScriptRunnerTest, ACentrePanelIsPrintedThenEndsWithTheFirstFrameWithoutIt) {
    for (const bool frame_thread : {false, true}) {
        SCOPED_TRACE(frame_thread);
        ASSERT_TRUE(runner_->RunLine(frame_thread ? "framethread on" : "framethread off", 1));
        ASSERT_TRUE(runner_->RunLine("connect Ann", 2));
        void* manager = engine_.GameEvents().Manager();
        void* event = sdk::CallVirtual<void*>(manager, sdk::game_event_manager_slot::kCreateEvent,
                                              "show_survival_respawn_status", true,
                                              static_cast<std::int32_t*>(nullptr));
        ASSERT_NE(event, nullptr);
        const sdk::GameEventKeySymbol key{sim::server::SimGameEvents::KeyHash("loc_token"),
                                          "loc_token"};
        sdk::CallVirtual<void>(event, sdk::game_event_slot::kSetString, &key,
                               "<font color='red'>Menu</font>");
        void* listener = engine_.GameEvents().ClientListener(0);
        sdk::VirtualSlot<sdk::GameEventFireFn>(
            listener, sdk::game_event_listener_slot::kFireGameEvent)(listener, event);
        sdk::CallVirtual<void>(manager, sdk::game_event_manager_slot::kFreeEvent, event);

        const struct {
            const char* line;
            const char* printed;
        } steps[] = {
            {"frames 1", "[sim] center slot=0: <font color='red'>Menu</font>\n"},
            {"frames 3", "[sim] center slot=0: none\n"},
        };
        for (const auto& step : steps) {
            out_.str("");
            ASSERT_TRUE(runner_->RunLine(step.line, 3));
            const std::string tick = std::to_string(host_->Loop().Tick());
            EXPECT_EQ(out_.str(), "[sim] > " + std::string(step.line) + "\n" + step.printed +
                                      "[sim] tick " + tick + "\n");
        }
        ASSERT_TRUE(runner_->RunLine("disconnect 0", 5));
    }
    ASSERT_TRUE(runner_->RunLine("framethread off", 6));
}

TEST_F(ScriptRunnerTest, FramesMoveTheSimulatedClockOnTheChosenThread) {
    const ReportOffThreadCalls report;
    ASSERT_TRUE(runner_->RunLine("load", 1));
    ASSERT_TRUE(runner_->RunLine("frames 64", 2));
    EXPECT_EQ(clock_.SteadyNanoseconds(), 1'000'000'000);
    EXPECT_EQ(engine_.Server().FrameCount(), 64u);
    EXPECT_EQ(engine_.GameServer().tick, 64);
    EXPECT_EQ(engine_.Server().LastFrame().thread, std::this_thread::get_id());

    out_.str("");
    ASSERT_TRUE(runner_->RunLine("framethread on", 3));
    EXPECT_EQ(out_.str(),
              "[sim] > framethread on\n[sim] game frames run on a dedicated frame thread\n");
    ASSERT_TRUE(runner_->RunLine("frames 64", 4));
    EXPECT_EQ(engine_.Server().FrameCount(), 128u);
    EXPECT_NE(engine_.Server().LastFrame().thread, std::this_thread::get_id());
    EXPECT_EQ(engine_.Server().LastFrame().thread, host_->Loop().FrameThreadId());
    EXPECT_EQ(clock_.SteadyNanoseconds(), 2'000'000'000);

    ASSERT_TRUE(runner_->RunLine("framethread off", 5));
    ASSERT_TRUE(runner_->RunLine("frames 1", 6));
    EXPECT_EQ(engine_.Server().LastFrame().thread, std::this_thread::get_id());
    EXPECT_NE(out_.str().find("[sim] tick 129\n"), std::string::npos) << out_.str();
}

// seed makes its stream the random source of the whole process, the plug-in's draws included
// (os is one library for both), from its beginning each time; a bad seed changes nothing; the
// system source is back once the runner has gone.
TEST_F(ScriptRunnerTest, SeedInstallsItsStreamAsTheProcessRandomSource) {
    const auto draw = [] {
        std::array<std::uint8_t, 16> bytes{};
        EXPECT_TRUE(os::FillRandomBytes(bytes));
        return bytes;
    };
    os::SeededRandomSource expected(7);
    std::array<std::uint8_t, 16> first{};
    std::array<std::uint8_t, 16> second{};
    ASSERT_TRUE(expected.Fill(first));
    ASSERT_TRUE(expected.Fill(second));

    ASSERT_TRUE(runner_->RunLine("seed 7", 1));
    EXPECT_EQ(out_.str(), "[sim] > seed 7\n[sim] seed 7\n");
    EXPECT_EQ(draw(), first);
    EXPECT_FALSE(runner_->RunLine("seed 7x", 2));
    EXPECT_EQ(draw(), second);
    ASSERT_TRUE(runner_->RunLine("seed 18446744073709551615", 3));
    EXPECT_NE(draw(), first);
    ASSERT_TRUE(runner_->RunLine("seed 7", 4));
    EXPECT_EQ(draw(), first);
    runner_.reset();
    EXPECT_NE(dynamic_cast<os::SystemRandomSource*>(&os::ProcessRandomSource()), nullptr);
}

// desk COMMAND runs a line of the desk's language on the running desk, await runs frames until
// the desk has heard enough (its line says nothing of timing), wallclock sets the virtual wall
// time that frames move on, and a changelevel handed to the command buffer starts its map after
// the frame, with its line.
TEST_F(ScriptRunnerTest, DeskLinesAwaitWallClockAndChangeLevelDriveTheServer) {
    for (const char* line : {"desk", "load", "allplugins", "map de_dust2"}) {
        ASSERT_TRUE(runner_->RunLine(line, 1)) << line << out_.str();
    }
    out_.str("");
    ASSERT_TRUE(runner_->RunLine("await plugin-connected", 2)) << out_.str();
    EXPECT_NE(out_.str().find("\n[sim] desk received 1 plugin-connected\n"), std::string::npos)
        << out_.str();

    // The desk's text as typed, blanks and all, reaches the plug-in's dispatch.
    ASSERT_TRUE(runner_->RunLine(R"(desk send {"name":"desk-line  test"})", 3)) << out_.str();
    ASSERT_TRUE(runner_->RunLine("desk autoack on", 4)) << out_.str();
    const std::string dispatched =
        "[VORELIX] plugin-bridge message is not migrated yet: desk-line  test\n";
    // The link's thread receives in real time; frames hand what it took to the dispatch.
    for (int i = 0; i < 5000 && out_.str().find(dispatched) == std::string::npos; ++i) {
        ASSERT_TRUE(runner_->RunLine("frames 1", 5));
        ASSERT_TRUE(runner_->RunLine("sleep 1", 5));
    }
    EXPECT_NE(out_.str().find(dispatched), std::string::npos) << out_.str();

    out_.str("");
    ASSERT_TRUE(runner_->RunLine("wallclock 1800000000000", 6));
    EXPECT_EQ(out_.str(),
              "[sim] > wallclock 1800000000000\n"
              "[sim] wall clock set to 1800000000000 ms\n");
    EXPECT_EQ(clock_.WallUnixMilliseconds(), 1'800'000'000'000);
    ASSERT_TRUE(runner_->RunLine("frames 64", 7));
    EXPECT_EQ(clock_.WallUnixMilliseconds(), 1'800'000'001'000);

    // What the plug-in's engine service does for a level change: a line in the command buffer.
    void* engine_server = engine_.Interface("Source2EngineToServer001");
    ASSERT_NE(engine_server, nullptr);
    using ServerCommandFn = void(VORELIX_GAME_CALL*)(void* self, const char* command);
    sdk::VirtualSlot<ServerCommandFn>(engine_server, sdk::engine_server_slot::kServerCommand)(
        engine_server, "changelevel de_nuke\n");
    EXPECT_EQ(engine_.GameServer().mapName, "de_dust2");
    out_.str("");
    ASSERT_TRUE(runner_->RunLine("frames 1", 8));
    const std::string text = out_.str();
    const std::size_t change_at = text.find("\n[sim] changelevel de_nuke\n");
    const std::size_t started_at = text.find("\n[VORELIX] map lifecycle started: map=de_nuke ");
    ASSERT_NE(change_at, std::string::npos) << text;
    ASSERT_NE(started_at, std::string::npos) << text;
    EXPECT_LT(change_at, started_at);
    EXPECT_EQ(engine_.GameServer().mapName, "de_nuke");
}

// A run that keeps its records bounded, as vorelix_sim's does, prints what the clients were shown
// as any run does, and then the engine no longer holds it; of the Steam user-data updates it keeps
// the newest, and `steam` first says how many went. `memory` shows the process's memory.
TEST_F(ScriptRunnerTest, ABoundedRunForgetsWhatItPrintedAndShowsItsMemory) {
    runner_.reset();
    runner_ = std::make_unique<ScriptRunner>(ScriptRunner::World{*host_, engine_, install_}, out_,
                                             ScriptRunner::Pacing::kAsFastAsPossible,
                                             ScriptRunner::Records::kBounded);
    std::istringstream script("load\nmap de_dust2\nconnect Ann\nsay 0 hello\nframes 2\n");
    ASSERT_TRUE(runner_->Run(script)) << out_.str();
    EXPECT_NE(out_.str().find("\n[sim] chat slot=0: hello\n"), std::string::npos) << out_.str();
    EXPECT_TRUE(engine_.Chat().Lines().empty());

    void* steam = engine_.SteamGameServer().Object();
    engine_.SteamGameServer().TakeUserDataCalls();
    for (std::uint64_t id = 1; id <= program::kKeptUserDataCalls + 2; ++id) {
        sdk::CallVirtual<bool>(steam, sdk::steam_game_server_slot::kUpdateUserData, id, "Ann",
                               std::uint32_t{3});
    }
    out_.str("");
    ASSERT_TRUE(runner_->RunLine("steam", 6));
    const std::string text = out_.str();
    EXPECT_TRUE(
        text.starts_with("[sim] > steam\n"
                         "[sim] steam user data: 2 older updates were not kept\n"
                         "[sim] steam user data steamId=3 name=Ann score=3 result=true\n"))
        << text.substr(0, 400);
    EXPECT_EQ(CountLinesStartingWith(text, "[sim] steam user data steamId="),
              program::kKeptUserDataCalls);

    out_.str("");
    ASSERT_TRUE(runner_->RunLine("memory", 7));
    std::smatch memory;
    const std::string printed = out_.str();
    ASSERT_TRUE(std::regex_match(
        printed, memory,
        std::regex("\\[sim\\] > memory\n\\[sim\\] memory rss=([0-9]+) kB peak=([0-9]+) kB\n")))
        << printed;
    EXPECT_GT(std::stoull(memory[1].str()), 0u);
    EXPECT_GE(std::stoull(memory[2].str()), std::stoull(memory[1].str()));
}

TEST_F(ScriptRunnerTest, DeskWritesAConfigurationThePluginAcceptsAndTheDeskHonours) {
    ASSERT_TRUE(runner_->RunLine("desk", 1)) << out_.str();
    ASSERT_NE(runner_->Desk(), nullptr);
    const std::filesystem::path path = install_->ConfigPath();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // The plug-in's own reader accepts it, with every switch at its default.
    bridge::PluginBridgeConfig config;
    std::string error;
    ASSERT_TRUE(bridge::PluginBridgeConfig::Load(path, config, error)) << error;
    sim::desk::DeskServer& desk = runner_->Desk()->Desk();
    EXPECT_EQ(config.endpoint, "ws://127.0.0.1:" + std::to_string(desk.Port()) + "/bridge");
    EXPECT_EQ(config.host, "127.0.0.1");
    EXPECT_EQ(config.port, desk.Port());
    EXPECT_FALSE(config.secure);
    EXPECT_EQ(config.process, "plugin");
    EXPECT_EQ(config.sessionToken.size(), 64u);
    EXPECT_FALSE(config.developerDiagnostics || config.sceneEditorEnabled ||
                 config.sceneEditorProjectToolsEnabled || config.compatibilityAudit);
    EXPECT_TRUE(config.sceneDataDir.empty());

    // A client presenting that configuration is let in, and what it sends is printed as the
    // desk prints it. The plug-in's announcement carries the token: the printed line masks it,
    // the desk's record keeps it for tests, and the token is printed nowhere.
    os::WebSocketConnection socket;
    std::uint32_t status = 0;
    ASSERT_TRUE(DialAsThePlugin(config, socket, status, error)) << status << " " << error;
    const std::string announcement = bridge::BuildPluginConnectedEnvelope(config);
    ASSERT_TRUE(socket.Send(announcement, error)) << error;
    ASSERT_TRUE(desk.WaitForCount(sim::desk::DeskEventKind::kText, 1));
    const std::string text = out_.str();
    EXPECT_NE(text.find("\n[desk] {\"name\":\"plugin-connected\",\"payload\":{"), std::string::npos)
        << text;
    EXPECT_NE(text.find(",\"sessionToken\":\"<redacted>\"},\"uuid\":\"native-connected-"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(config.sessionToken), std::string::npos);
    EXPECT_EQ(desk.Events().back().text, announcement);
    socket.Abort();

    // A second desk, and a desk with no install to write into, are refused.
    EXPECT_FALSE(runner_->RunLine("desk", 2));
    EXPECT_NE(out_.str().find("[sim] error: line 2: the desk is already running."),
              std::string::npos);
    const std::string first_config = ReadFile(path);
    std::ostringstream other_out;
    {
        ScriptRunner other({*host_, engine_, nullptr}, other_out,
                           ScriptRunner::Pacing::kAsFastAsPossible);
        EXPECT_FALSE(other.RunLine("desk", 3));
    }
    EXPECT_NE(other_out.str().find("desk needs an installed plug-in"), std::string::npos);
    EXPECT_EQ(ReadFile(path), first_config);
}

// The help lists every command of the table once, its help text in one column beside the
// synopsis or, for a synopsis too wide for its column, on the lines under it; no line runs past
// 96 characters.
// `scenes` lists the files below the folder that `config sceneDataDir` named, `scenefile`
// prints one; a path out of the folder, through a link, or to no file is an error.
TEST_F(ScriptRunnerTest, ScenesListTheSceneFolderAndScenefilePrintsOneOfItsFiles) {
    EXPECT_FALSE(runner_->RunLine("scenes", 1));
    EXPECT_NE(
        out_.str().find("[sim] error: line 1: scenes needs sceneDataDir of vorelix-bridge.json "
                        "set to an absolute folder (config).\n"),
        std::string::npos)
        << out_.str();

    const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                       ("vorelix-sim-scenes-" + std::to_string(::getpid()));
    const std::filesystem::path folder = base / "scenes";
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(folder / "de_dust2" / "prefire");
    std::ofstream(folder / "de_dust2" / "prefire" / "b.txt") << "one\ntwo";
    std::ofstream(folder / "a.json") << "{}\n";
    std::ofstream(base / "outside.txt") << "secret\n";
    std::filesystem::create_symlink(base / "outside.txt", folder / "link.txt");
    std::filesystem::create_directory_symlink(base, folder / "up");

    ASSERT_TRUE(runner_->RunLine("config sceneDataDir " + folder.string(), 2)) << out_.str();
    out_.str("");
    EXPECT_TRUE(runner_->RunLine("scenes", 3));
    EXPECT_TRUE(runner_->RunLine("scenefile de_dust2/prefire/b.txt", 4));
    EXPECT_EQ(out_.str(),
              "[sim] > scenes\n"
              "[sim] scene a.json bytes=3\n"
              "[sim] scene de_dust2/prefire/b.txt bytes=7\n"
              "[sim] > scenefile de_dust2/prefire/b.txt\n"
              "[sim] scenefile de_dust2/prefire/b.txt: one\n"
              "[sim] scenefile de_dust2/prefire/b.txt: two\n");

    const std::string refusals[] = {"../outside.txt", "up/outside.txt", base / "outside.txt",
                                    "de_dust2/../../outside.txt"};
    for (const std::string& path : refusals) {
        out_.str("");
        EXPECT_FALSE(runner_->RunLine("scenefile " + path, 5));
        EXPECT_NE(out_.str().find("[sim] error: line 5: scenefile takes a path below the scene "
                                  "folder, not "),
                  std::string::npos)
            << out_.str();
        EXPECT_EQ(out_.str().find("secret"), std::string::npos) << out_.str();
    }
    for (const std::string path : {"link.txt", "missing.txt", "de_dust2"}) {
        out_.str("");
        EXPECT_FALSE(runner_->RunLine("scenefile " + path, 6));
        EXPECT_NE(out_.str().find("[sim] error: line 6: scenefile found no file " + path +
                                  " below the scene folder.\n"),
                  std::string::npos)
            << out_.str();
    }
    std::filesystem::remove_all(base);
}

TEST(ScriptRunnerHelp, EveryCommandOnceWithItsHelpInOneColumn) {
    std::ostringstream out;
    ScriptRunner::PrintCommands(out);
    const std::string indent(22, ' ');
    std::vector<std::string> synopses;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 96u) << line;
        if (line.starts_with(indent)) {
            EXPECT_NE(line[indent.size()], ' ') << line;
            continue;
        }
        ASSERT_TRUE(line.starts_with("  ")) << line;
        // The synopsis ends where two spaces start the help's column, or with the line.
        const std::size_t end = std::min(line.find("  ", 2), line.size());
        synopses.push_back(line.substr(2, end - 2));
        EXPECT_TRUE(end == line.size() || (end < indent.size() && line[indent.size()] != ' '))
            << line;
    }
    std::vector<std::string> expected;
    for (const ScriptCommand& command : ScriptCommands()) {
        expected.push_back(command.usage.empty()
                               ? std::string(command.name)
                               : std::string(command.name) + " " + std::string(command.usage));
    }
    EXPECT_EQ(synopses, expected);
    EXPECT_NE(out.str().find("\n  team SLOT none|spec|t|ct\n" + indent + "The player in SLOT "),
              std::string::npos)
        << out.str();
}

// Each line of `text` as the script's output shows a "[sim]" line of it.
std::string AsSimLines(const std::string& text) {
    std::string lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines += "[sim] " + line + "\n";
    }
    return lines;
}

// Inside a script, `help` prints the help's columns as "[sim]" lines, every command of the table
// among them; `help COMMAND` that command's entry alone, also one too wide for its column; a
// name the table does not hold is a script error and prints no entry.
TEST_F(ScriptRunnerTest, HelpListsEveryCommandOrTheOneNamed) {
    std::ostringstream columns;
    ScriptRunner::PrintCommands(columns);
    std::size_t start = out_.str().size();
    EXPECT_TRUE(runner_->RunLine("help", 1));
    const std::string all = out_.str().substr(start);
    EXPECT_EQ(all, "[sim] > help\n" + AsSimLines(columns.str()));
    for (const ScriptCommand& command : ScriptCommands()) {
        const std::string synopsis = "\n[sim]   " + CommandSynopsis(command);
        EXPECT_TRUE(all.find(synopsis + " ") != std::string::npos ||
                    all.find(synopsis + "\n") != std::string::npos)
            << command.name;
    }

    for (const std::string_view name : {"say", "hudclick", "help"}) {
        SCOPED_TRACE(name);
        const ScriptCommand* command = FindScriptCommand(name);
        ASSERT_NE(command, nullptr);
        std::ostringstream entry;
        WriteCommandColumns(entry, {command, 1});
        start = out_.str().size();
        EXPECT_TRUE(runner_->RunLine("help " + std::string(name), 2));
        EXPECT_EQ(out_.str().substr(start),
                  "[sim] > help " + std::string(name) + "\n" + AsSimLines(entry.str()));
    }

    start = out_.str().size();
    EXPECT_FALSE(runner_->RunLine("help sa", 3));
    EXPECT_EQ(out_.str().substr(start),
              "[sim] > help sa\n[sim] error: line 3: unknown command \"sa\" (see help).\n");
}

// A pid that no process has: a child that has ended and been reaped.
pid_t DeadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// Stopped by SIGINT or SIGTERM, vorelix_sim removes its install (with the link configuration
// and its token) and its game folder, then dies of that signal as it would have unhandled.
TEST(VorelixSimProgram, SigintAndSigtermLeaveNoTemporaryFolderBehind) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const PrivateTemporary temporary;
        SimProcess sim({}, temporary.Path());
        ASSERT_TRUE(sim.Started());
        sim.Write("desk\nload\nframes 3\n");
        ASSERT_TRUE(sim.ReadUntil("[sim] tick 3\n")) << sim.Output();
        const std::filesystem::path config =
            temporary.Path() / ("vorelix-install-" + std::to_string(sim.Pid()) + "-1") /
            "addons/vorelix/config/vorelix-bridge.json";
        ASSERT_TRUE(std::filesystem::exists(config)) << sim.Output();
        EXPECT_EQ(temporary.Entries().size(), 2u);

        ASSERT_EQ(::kill(sim.Pid(), signal), 0);
        const int status = sim.Wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(temporary.Entries(), std::set<std::string>{}) << sim.Output();
    }
}

// A start removes the folders that runs which ended without cleaning up (killed, crashed) left
// in the temporary directory, and keeps those of processes that still run.
TEST(VorelixSimProgram, AStartRemovesFoldersOfEndedRunsAndKeepsThoseOfLiveOnes) {
    const PrivateTemporary temporary;
    const std::string dead = std::to_string(DeadPid());
    const std::string live = std::to_string(::getpid());
    const std::filesystem::path& root = temporary.Path();
    const std::filesystem::path dead_config =
        root / ("vorelix-install-" + dead + "-1") / "addons/vorelix/config";
    std::filesystem::create_directories(dead_config);
    std::ofstream(dead_config / "vorelix-bridge.json") << R"({"sessionToken":"left behind"})";
    std::filesystem::create_directories(root / ("vorelix-sim-engine-" + dead + "-1") / "game");
    std::filesystem::create_directories(root / ("vorelix-install-" + live + "-7"));
    std::filesystem::create_directories(root / ("vorelix-sim-engine-" + live + "-7"));

    SimProcess sim({}, root);
    ASSERT_TRUE(sim.Started());
    sim.Write("quit\n");
    const int status = sim.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << sim.Output();
    EXPECT_NE(sim.Output().find("[sim] removed 2 temporary folder(s) that ended runs left in " +
                                root.string() + "\n"),
              std::string::npos)
        << sim.Output();
    EXPECT_EQ(temporary.Entries(), (std::set<std::string>{"vorelix-install-" + live + "-7",
                                                          "vorelix-sim-engine-" + live + "-7"}));
}

// What a careless command line gets: a sentence and a non-zero exit, never a crash or a silent
// clean run; and the options that fail Load on purpose show the plug-in's text.
TEST(VorelixSimProgram, CarelessCommandLinesAndLoadFailureOptions) {
    const PrivateTemporary temporary;
    const std::filesystem::path folder = temporary.Path() / "scripts";
    std::filesystem::create_directories(folder);
    const std::filesystem::path cut = temporary.Path() / "cut" / "vorelix_mm.so";
    std::filesystem::create_directories(cut.parent_path());
    std::filesystem::copy_file(VORELIX_MM_PATH, cut);
    // Short of its loaded segments, so that dlopen would fault on it.
    std::filesystem::resize_file(cut, 64 * 1024);
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string printed;
    } rows[] = {
        {{folder.string()},
         1,
         "[sim] error: the script " + folder.string() + " is a directory, not a file\n"},
        {{"--plugin", cut.string()},
         2,
         "[sim] error: The plug-in library " + cut.string() + " is truncated or damaged: "},
        {{"--null-factory", "tier0"}, 2, "--null-factory takes \"engine\" or \"server\""},
        {{"--fail-allocations", "0"}, 2, "--fail-allocations needs a size in bytes"},
        {{"--bogus\x1b[2J"}, 2, "bad command line argument \"--bogus\\x1B[2J\""},
        {{"--without-pattern", "server.NoSuch\x1b"},
         2,
         "[sim] error: unknown audited pattern \"server.NoSuch\\x1B\"\n"},
        {{"--duplicate-pattern"}, 2, "bad command line argument \"--duplicate-pattern\""},
        {{"--seed", "-7"},
         2,
         "[sim] error: --seed needs a whole decimal number from 0 to 18446744073709551615, not "
         "\"-7\"\n"},
        {{"--seed"}, 2, "bad command line argument \"--seed\""},
        // Its line before any line of the script's.
        {{"--seed", "7"}, 0, "[sim] seed 7\n[sim] > load\n"},
        // The game libraries' variants start the engine; the plug-in answers them as it does.
        {{"--without-pattern", "core.game_event_manager.global"}, 0, kLoadedLine},
        {{"--duplicate-pattern", "core.game_event_manager.global"}, 0, kLoadedLine},
        {{"--unaudited-build"}, 0, kLoadedLine},
        // The same plug-in with the recording test modules.
        {{"--test-modules"}, 0, kLoadedLine},
        {{"--null-factory", "engine"},
         0,
         "[sim] load failed: Metamod returned a null Engine or Server interface factory.\n"},
        {{"--null-factory", "server"},
         0,
         "[sim] load failed: Metamod returned a null Engine or Server interface factory.\n"},
        {{"--without-server-scope"},
         0,
         "[sim] load failed: SchemaSystem_001 did not expose a Server type scope.\n"},
        {{"--fail-allocations", "1280"},
         0,
         "[sim] load failed: VORELIX failed to register required core capabilities.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.front());
        SimProcess sim(row.arguments, temporary.Path());
        ASSERT_TRUE(sim.Started());
        sim.Write("load\n");
        const int status = sim.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.exitCode) << status << "\n"
                                                                              << sim.Output();
        EXPECT_NE(sim.Output().find(row.printed), std::string::npos) << sim.Output();
    }
    // Nothing of the runs stays.
    EXPECT_EQ(temporary.Entries(), (std::set<std::string>{"cut", "scripts"}));
}

// The desk masks the session token's value in whatever it prints, wherever it stands.
TEST(DeskOutput, SessionTokensAreMasked) {
    const std::string token = "0123abcd";
    const struct {
        std::string message;
        std::string printed;
    } rows[] = {
        {R"({"sessionToken":"0123abcd"})", R"({"sessionToken":"<redacted>"})"},
        {R"({"sessionToken" : "ffff", "x":1})", R"({"sessionToken" : "<redacted>", "x":1})"},
        {R"({"sessionToken":"a\"b","n":"sessionToken"})",
         R"({"sessionToken":"<redacted>","n":"sessionToken"})"},
        {R"({"other":"x0123abcdx"})", R"({"other":"x<redacted>x"})"},
        {R"({"sessionToken":"cut sh)", R"({"sessionToken":"<redacted>)"},
        {R"({"sessionToken":7})", R"({"sessionToken":7})"},
        {"no token", "no token"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(sim::desk::RedactSessionToken(row.message, token), row.printed) << row.message;
    }
    EXPECT_EQ(sim::desk::RedactSessionToken(R"({"a":"0123abcd"})", ""), R"({"a":"0123abcd"})");
}

// Tokens are fresh for every desk.
TEST(DeskStandIn, EveryStartDrawsANewToken) {
    std::string error;
    auto install = PluginInstall::CreateTemporary(VORELIX_MM_PATH, error);
    ASSERT_NE(install, nullptr) << error;
    std::string tokens[2];
    for (std::string& token : tokens) {
        auto desk = DeskStandIn::Start(*install, nullptr, error);
        ASSERT_NE(desk, nullptr) << error;
        bridge::PluginBridgeConfig config;
        ASSERT_TRUE(bridge::PluginBridgeConfig::Load(install->ConfigPath(), config, error))
            << error;
        token = config.sessionToken;
    }
    EXPECT_NE(tokens[0], tokens[1]);
}

}  // namespace
}  // namespace vorelix::sim::testing
